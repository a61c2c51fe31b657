// One mono 16-bit PCM WAV track, written as the session goes: silence up to each utterance's start,
// then the utterance until it ends or the next one starts. An utterance still sounding when the next
// is placed is cut there, so every utterance starts at its own sample and none overlaps another.
//
// The track ends with a cue list: a cue at each utterance's start, labelled with its text, and a cue
// labelled "cut" wherever one was cut. Memory holds only the utterance still sounding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/replace_file.h"
#include "support/status.h"

namespace speech {

class WavTrack {
    struct Key { };

public:
    // Checks the file as support/replace_file.h does (a folder, device, FIFO or dangling link is
    // refused, and a file that is not a WAV track unless forced) and writes a header, to a temporary
    // file beside it that finish() renames over it.
    static support::Result<std::unique_ptr<WavTrack>> create(
        const std::filesystem::path& path, int sample_rate, bool force = false);
    // Discards the track if finish() has not run: the file is as it was.
    ~WavTrack();
    WavTrack(Key, std::FILE* file, support::FileReplacement replacement, int sample_rate);
    WavTrack(const WavTrack&) = delete;
    WavTrack& operator=(const WavTrack&) = delete;

    int sample_rate() const { return sample_rate_; }

    // Starts an utterance at sample `start` (at the previous start when earlier than that), cutting the
    // one still sounding there.
    void place(std::int64_t start, std::span<const std::int16_t> samples, std::string_view label);
    // Writes the last utterance whole and silence up to sample `end`, then the cue list, and completes
    // the header, then puts the track in place of the file. Answers the first failure of any write, after
    // which the file is as it was.
    support::Status finish(std::int64_t end);
    // Leaves the file as it was, for a session that will not make a track after all.
    void discard();

    // The most samples one track holds: the RIFF sizes are 32 bits wide.
    static constexpr std::int64_t max_samples = 0xF000'0000 / 2;

private:
    void write_samples(std::span<const std::int16_t> samples);
    void write_silence_to(std::int64_t sample);
    void write_bytes(const void* data, std::size_t size);
    void write_cues();
    void write_header(std::uint32_t riff_size, std::uint32_t data_size);
    std::string why_not() const;

    struct Cue {
        std::int64_t at;
        std::string label;
    };

    std::FILE* file_;
    support::FileReplacement replacement_;
    int sample_rate_;
    std::int64_t written_ = 0; // samples in the file's data chunk
    std::int64_t sounding_start_ = 0;
    std::vector<std::int16_t> sounding_;
    std::vector<Cue> cues_;
    std::string error_;
    bool finished_ = false;
};

} // namespace speech
