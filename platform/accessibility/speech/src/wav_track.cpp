#include "speech/wav_track.h"

#include "hostkit/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace speech {
namespace {

constexpr std::size_t header_size = 44;

template <std::size_t N>
void put_le(std::array<unsigned char, N>& out, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
}

std::string why_not(const std::filesystem::path& path)
{
    return "cannot write " + hostkit::visible(path.string()) + ": " + std::generic_category().message(errno);
}

} // namespace

support::Result<std::unique_ptr<WavTrack>> WavTrack::create(
    const std::filesystem::path& path, int sample_rate)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return support::Status(
            support::Code::invalid_input, "cannot write " + path.string() + ": it is a directory");
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return support::Status(support::Code::io, why_not(path));
    }
    auto track = std::make_unique<WavTrack>(Key {}, file, path, sample_rate);
    track->write_header(0, 0);
    if (!track->error_.empty()) {
        std::string error = track->error_;
        track->discard();
        return support::Status(support::Code::io, std::move(error));
    }
    return track;
}

WavTrack::WavTrack(
    Key /*only create() makes one*/, std::FILE* file, std::filesystem::path path, int sample_rate)
    : file_(file)
    , path_(std::move(path))
    , sample_rate_(sample_rate)
{
}

WavTrack::~WavTrack()
{
    if (!finished_) {
        finish(0).ignore();
    }
}

void WavTrack::place(std::int64_t start, std::span<const std::int16_t> samples, std::string_view label)
{
    start = std::max(start, sounding_start_);
    const auto heard = static_cast<std::size_t>(
        std::min<std::int64_t>(start - sounding_start_, static_cast<std::int64_t>(sounding_.size())));
    write_samples({ sounding_.data(), heard });
    if (heard < sounding_.size()) {
        cues_.push_back({ start, "cut" });
    }
    write_silence_to(start);
    sounding_.assign(samples.begin(), samples.end());
    sounding_start_ = start;
    cues_.push_back({ start, std::string(label) });
}

support::Status WavTrack::finish(std::int64_t end)
{
    if (finished_) {
        return error_.empty() ? support::Status() : support::Status(support::Code::io, error_);
    }
    finished_ = true;
    write_samples(sounding_);
    sounding_.clear();
    write_silence_to(end);
    write_cues();
    const long size = std::ftell(file_);
    if (size >= static_cast<long>(header_size) && std::fseek(file_, 0, SEEK_SET) == 0) {
        write_header(static_cast<std::uint32_t>(size - 8), static_cast<std::uint32_t>(written_ * 2));
    } else if (error_.empty()) {
        error_ = why_not(path_);
    }
    if (std::fclose(file_) != 0 && error_.empty()) {
        error_ = why_not(path_);
    }
    file_ = nullptr;
    return error_.empty() ? support::Status() : support::Status(support::Code::io, error_);
}

void WavTrack::discard()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    finished_ = true;
    // Only a file of our own making: a track sent to a device (/dev/null) leaves the device alone.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path_, ignored)) {
        std::filesystem::remove(path_, ignored);
    }
}

void WavTrack::write_samples(std::span<const std::int16_t> samples)
{
    const std::int64_t room = max_samples - written_;
    if (static_cast<std::int64_t>(samples.size()) > room) {
        samples = samples.first(static_cast<std::size_t>(std::max<std::int64_t>(room, 0)));
        if (error_.empty()) {
            error_ = "the track " + hostkit::visible(path_.string())
                + " is as long as a WAV file can be; it ends there";
        }
    }
    // Samples are little-endian 16-bit, as they are in memory here.
    static_assert(std::endian::native == std::endian::little);
    write_bytes(samples.data(), samples.size_bytes());
    written_ += static_cast<std::int64_t>(samples.size());
}

void WavTrack::write_silence_to(std::int64_t sample)
{
    static const std::array<std::int16_t, 4096> zeros {};
    while (written_ < sample && written_ < max_samples) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(sample - written_, zeros.size()));
        write_samples({ zeros.data(), n });
    }
}

void WavTrack::write_bytes(const void* data, std::size_t size)
{
    if (size > 0 && file_ != nullptr && std::fwrite(data, 1, size, file_) != size && error_.empty()) {
        error_ = why_not(path_);
    }
}

void WavTrack::write_cues()
{
    if (cues_.empty()) {
        return;
    }
    std::vector<unsigned char> chunk;
    const auto put = [&chunk](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            chunk.push_back(static_cast<unsigned char>(value >> (8 * i)));
        }
    };
    const auto put_tag = [&chunk](const char* tag) { chunk.insert(chunk.end(), tag, tag + 4); };

    put_tag("cue ");
    put(static_cast<std::uint32_t>(4 + 24 * cues_.size()));
    put(static_cast<std::uint32_t>(cues_.size()));
    for (std::size_t i = 0; i < cues_.size(); ++i) {
        const auto at = static_cast<std::uint32_t>(std::min(cues_[i].at, written_));
        put(static_cast<std::uint32_t>(i + 1));
        put(at);
        put_tag("data");
        put(0);
        put(0);
        put(at);
    }
    const std::size_t list_at = chunk.size();
    put_tag("LIST");
    put(0);
    put_tag("adtl");
    for (std::size_t i = 0; i < cues_.size(); ++i) {
        const std::string& label = cues_[i].label;
        put_tag("labl");
        put(static_cast<std::uint32_t>(4 + label.size() + 1));
        put(static_cast<std::uint32_t>(i + 1));
        chunk.insert(chunk.end(), label.begin(), label.end());
        chunk.push_back(0);
        if ((label.size() + 1) % 2 != 0) {
            chunk.push_back(0);
        }
    }
    const auto list_size = static_cast<std::uint32_t>(chunk.size() - list_at - 8);
    for (int i = 0; i < 4; ++i) {
        chunk[list_at + 4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(list_size >> (8 * i));
    }
    write_bytes(chunk.data(), chunk.size());
}

void WavTrack::write_header(std::uint32_t riff_size, std::uint32_t data_size)
{
    std::array<unsigned char, header_size> h {};
    std::memcpy(&h[0], "RIFF", 4);
    put_le(h, 4, riff_size, 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put_le(h, 16, 16, 4);
    put_le(h, 20, 1, 2); // PCM
    put_le(h, 22, 1, 2); // mono
    put_le(h, 24, static_cast<std::uint32_t>(sample_rate_), 4);
    put_le(h, 28, static_cast<std::uint32_t>(sample_rate_ * 2), 4);
    put_le(h, 32, 2, 2);
    put_le(h, 34, 16, 2);
    std::memcpy(&h[36], "data", 4);
    put_le(h, 40, data_size, 4);
    write_bytes(h.data(), h.size());
}

} // namespace speech
