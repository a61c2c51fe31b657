/*
 * Keeps the latest utterances as WAV files in memory for readers on other threads. ClipOutput
 * passes each utterance to add(), which drops the oldest clip beyond kept_ and wakes the readers
 * waiting in wav(). Its finish() closes the store, so that nobody waits on for an utterance that
 * will not come. mutex_ guards clips_, count_ and closed_.
 */
#include "speech/spoken_clips.h"

namespace speech {
namespace {

void put_u32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

void put_u16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

} // namespace

std::string wav_file(std::span<const std::int16_t> samples, int sample_rate)
{
    const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
    const auto rate = static_cast<std::uint32_t>(sample_rate);
    std::string out;
    out.reserve(44 + data_size);
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count. Three
    // samples make 6 data bytes, a size of 42 and a file of 50 bytes.
    put_u32(out, 36 + data_size);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1); // PCM
    put_u16(out, 1); // mono
    put_u32(out, rate);
    put_u32(out, rate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    out += "data";
    put_u32(out, data_size);
    for (const std::int16_t sample : samples) {
        put_u16(out, static_cast<std::uint16_t>(sample));
    }
    return out;
}

SpokenClips::SpokenClips(int sample_rate, std::size_t kept)
    : sample_rate_(sample_rate)
    , kept_(kept)
{
}

void SpokenClips::add(std::span<const std::int16_t> samples)
{
    // Built before the lock is taken, so readers do not wait for it.
    std::string clip = wav_file(samples, sample_rate_);
    const std::lock_guard lock(mutex_);
    clips_.push_back(std::move(clip));
    if (clips_.size() > kept_) {
        clips_.pop_front();
    }
    ++count_;
    added_.notify_all();
}

void SpokenClips::close()
{
    const std::lock_guard lock(mutex_);
    closed_ = true;
    added_.notify_all();
}

std::optional<std::string> SpokenClips::wav(std::uint64_t number, std::chrono::milliseconds wait) const
{
    std::unique_lock lock(mutex_);
    added_.wait_for(lock, wait, [&] { return closed_ || count_ >= number; });
    // With 5 added and 3 kept, first is 3 and number 4 is at index 1. With none kept, first is
    // count_ + 1 and every number is refused.
    const std::uint64_t first = count_ - clips_.size() + 1;
    if (number < first || number > count_) {
        return std::nullopt;
    }
    return clips_[static_cast<std::size_t>(number - first)];
}

ClipOutput::ClipOutput(std::shared_ptr<SpokenClips> clips)
    : clips_(std::move(clips))
{
}

void ClipOutput::begin(dispatch::Duration, std::vector<std::int16_t> samples, std::string_view)
{
    clips_->add(samples);
}

support::Status ClipOutput::finish(dispatch::Duration)
{
    clips_->close();
    return {};
}

} // namespace speech
