// The last few utterances of a session, each as a WAV file of its own in memory, numbered in the
// order they were spoken (from 1), so that a served page can play what the host said.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/speech_output.h"

namespace speech {

// A whole mono 16-bit PCM WAV file: RIFF header, fmt and data chunks.
std::string wav_file(std::span<const std::int16_t> samples, int sample_rate);

class SpokenClips {
public:
    SpokenClips(int sample_rate, std::size_t kept);

    // From the speech sink's thread: the next utterance's samples.
    void add(std::span<const std::int16_t> samples);
    // No more utterances will come.
    void close();

    // Utterance `number` as a WAV file, waiting at most `wait` for it to be synthesised; none when it
    // is older than the kept ones, not spoken by then, or the session ended before it came.
    std::optional<std::string> wav(std::uint64_t number, std::chrono::milliseconds wait) const;

private:
    const int sample_rate_;
    const std::size_t kept_;
    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::deque<std::string> clips_; // the last kept_ utterances, as WAV files
    std::uint64_t count_ = 0; // utterances added so far
    bool closed_ = false;
};

// Hands each utterance to a SpokenClips, whole: a clip is not cut by the next one.
class ClipOutput final : public SpeechOutput {
public:
    explicit ClipOutput(std::shared_ptr<SpokenClips> clips);
    void begin(dispatch::Duration at, std::vector<std::int16_t> samples, std::string_view text) override;
    support::Status finish(dispatch::Duration end) override;

private:
    std::shared_ptr<SpokenClips> clips_;
};

} // namespace speech
