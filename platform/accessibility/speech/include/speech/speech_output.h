// Where synthesised utterances go: a WAV track timed on the host's clock, or the audio device.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "dispatch/clock.h"
#include "speech/wav_track.h"
#include "support/status.h"

namespace speech {

// Called by the speech sink's own thread only.
class SpeechOutput {
public:
    virtual ~SpeechOutput() = default;
    // An utterance due at `at` (since the session's start); whatever still sounds stops there.
    virtual void begin(dispatch::Duration at, std::vector<std::int16_t> samples, std::string_view text) = 0;
    // The session ended at `end`: lets the last utterance finish (waiting for it to play, for the
    // audio output) and answers the first failure.
    virtual support::Status finish(dispatch::Duration end) = 0;
};

// Places each utterance in a WAV track at the sample of its time, whenever it was synthesised.
class TrackOutput final : public SpeechOutput {
public:
    explicit TrackOutput(std::unique_ptr<WavTrack> track);
    void begin(dispatch::Duration at, std::vector<std::int16_t> samples, std::string_view text) override;
    support::Status finish(dispatch::Duration end) override;

private:
    std::int64_t sample_at(dispatch::Duration at) const;
    std::unique_ptr<WavTrack> track_;
};

// A sound device that plays 16-bit mono samples, opened and used by one thread.
class PcmDevice {
public:
    virtual ~PcmDevice() = default;
    virtual support::Status open(int sample_rate) = 0;
    // Blocks until the device has taken the samples.
    virtual support::Status write(std::span<const std::int16_t> samples) = 0;
    // Throws away what the device holds and has not played yet.
    virtual void drop() = 0;
    // Waits until what it holds has played.
    virtual void drain() = 0;
};

// The machine's default ALSA output.
std::unique_ptr<PcmDevice> make_alsa_device();

// Plays each utterance at its moment: the first at once, each later one as long after it as on the
// host's clock, timed on `clock` (the steady clock, so that a session run on the virtual clock is
// heard at its own pace once it ran). A thread of its own feeds the device 5 ms at a time, so the
// next utterance cuts the one playing within that time and drops what the device still holds of it.
class AudioOutput final : public SpeechOutput {
    class Player;
    struct Key { };

public:
    // Fails when the device cannot be opened.
    static support::Result<std::unique_ptr<AudioOutput>> open(
        std::unique_ptr<PcmDevice> device, int sample_rate, dispatch::Clock& clock);
    AudioOutput(Key, std::unique_ptr<Player> player);
    ~AudioOutput() override;
    void begin(dispatch::Duration at, std::vector<std::int16_t> samples, std::string_view text) override;
    support::Status finish(dispatch::Duration end) override;

private:
    std::unique_ptr<Player> player_;
};

} // namespace speech
