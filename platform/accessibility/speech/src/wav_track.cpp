/*
 * Writes speech to a mono 16-bit WAV file whose length is known only at the end. The header goes
 * out first with zero sizes, samples and silence follow in time order, and finish() appends the
 * cue list and then rewrites the header. The newest utterance stays in memory until the next one,
 * or the end, decides how much of it is heard. The first error is kept while writing goes on, and
 * finish() then abandons the replacement instead of committing it.
 */
#include "speech/wav_track.h"

#include "support/visible.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <unistd.h>

namespace speech {
namespace {

constexpr std::size_t header_size = 44;

// Stores the low byte first: 22050 is 0x5622, so four bytes become 22 56 00 00. The caller keeps
// at + bytes within N, as nothing here checks it.
template <std::size_t N>
void put_le(std::array<unsigned char, N>& out, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
}

support::Status check_track(std::string_view start)
{
    // The length test comes first because substr(8, 4) throws on a start shorter than 8 bytes.
    // Bytes 4 to 7 hold the RIFF size and are not compared.
    if (start.size() < 12 || start.substr(0, 4) != "RIFF" || start.substr(8, 4) != "WAVE") {
        return { support::Code::invalid_input, "no RIFF WAVE header" };
    }
    return {};
}

} // namespace

support::Result<std::unique_ptr<WavTrack>> WavTrack::create(
    const std::filesystem::path& path, int sample_rate, bool force)
{
    support::ReplaceRules rules;
    rules.kind = "a WAV track";
    rules.check_start = check_track;
    // The same 12 bytes that check_track needs to reach the end of "WAVE".
    rules.sniff = 12;
    rules.force = force;
    support::FileReplacement file;
    if (const support::Status checked = file.check(path.string(), std::move(rules)); !checked.ok()) {
        return checked;
    }
    if (const support::Status opened = file.open(); !opened.ok()) {
        return opened;
    }
    // A stream of its own over the temporary file: the replacement syncs and renames what it wrote.
    const int fd = ::dup(file.fd());
    std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (stream == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        return support::Status(support::Code::io,
            support::visible(path.string()) + ": " + std::generic_category().message(errno));
    }
    auto track = std::make_unique<WavTrack>(Key {}, stream, std::move(file), sample_rate);
    // Takes up the 44 bytes now, so that samples begin at their final offset and finish() can
    // overwrite the header in place.
    track->write_header(0, 0);
    if (!track->error_.empty()) {
        std::string error = track->error_;
        track->discard();
        return support::Status(support::Code::io, std::move(error));
    }
    return track;
}

WavTrack::WavTrack(
    Key /*only create() makes one*/, std::FILE* file, support::FileReplacement replacement, int sample_rate)
    : file_(file)
    , replacement_(std::move(replacement))
    , sample_rate_(sample_rate)
{
}

WavTrack::~WavTrack()
{
    // A session that never finished leaves the file it would have replaced as it was.
    if (!finished_) {
        discard();
    }
}

// Reads errno, so call it straight after the call that failed, before another one can change it.
std::string WavTrack::why_not() const
{
    return support::visible(replacement_.target()) + ": " + std::generic_category().message(errno);
}

// Settles the utterance held so far, now that its end is known, and holds the new one in its
// place. Below the length limit, written_ equals sounding_start_ on return, which is what lets the
// next call write the held samples without seeking.
void WavTrack::place(std::int64_t start, std::span<const std::int16_t> samples, std::string_view label)
{
    // Samples already written cannot be taken back, so a start before the held utterance's own is
    // moved up to it.
    start = std::max(start, sounding_start_);
    // With 4 samples held from 1 and a new start at 3, min(3 - 1, 4) = 2 are heard. With a start
    // at 9 all 4 are, and silence fills 5 to 9.
    const auto heard = static_cast<std::size_t>(
        std::min<std::int64_t>(start - sounding_start_, static_cast<std::int64_t>(sounding_.size())));
    write_samples({ sounding_.data(), heard });
    if (heard < sounding_.size()) {
        // Goes in before the new utterance's cue, so that at the shared sample the cut is listed
        // first.
        cues_.push_back({ start, "cut" });
    }
    write_silence_to(start);
    sounding_.assign(samples.begin(), samples.end());
    sounding_start_ = start;
    cues_.push_back({ start, std::string(label) });
}

support::Status WavTrack::finish(std::int64_t end)
{
    // A repeated call writes nothing more and reports the first outcome again.
    if (finished_) {
        return error_.empty() ? support::Status() : support::Status(support::Code::io, error_);
    }
    finished_ = true;
    write_samples(sounding_);
    sounding_.clear();
    // Does nothing when the last utterance already runs past end, so that one is kept whole.
    write_silence_to(end);
    write_cues();
    // Taken after the cues, since the RIFF size covers them, while the data size counts only the
    // samples, two bytes each.
    const long size = std::ftell(file_);
    if (size >= static_cast<long>(header_size) && std::fseek(file_, 0, SEEK_SET) == 0) {
        write_header(static_cast<std::uint32_t>(size - 8), static_cast<std::uint32_t>(written_ * 2));
    } else if (error_.empty()) {
        error_ = why_not();
    }
    // Closing flushes what stdio still buffers, so a write can fail as late as here; it has to
    // come before the commit.
    if (std::fclose(file_) != 0 && error_.empty()) {
        error_ = why_not();
    }
    file_ = nullptr;
    // A track that could not be written whole leaves the file it would replace as it was.
    if (!error_.empty()) {
        replacement_.abandon();
    } else if (const support::Status committed = replacement_.commit(); !committed.ok()) {
        error_ = committed.message();
    }
    return error_.empty() ? support::Status() : support::Status(support::Code::io, error_);
}

// Also marks the track finished, so the destructor does not discard it a second time.
void WavTrack::discard()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    finished_ = true;
    replacement_.abandon();
}

void WavTrack::write_samples(std::span<const std::int16_t> samples)
{
    // Samples past max_samples are dropped. written_ counts the samples accepted even when the
    // write fails, which keeps positions right and lets the silence loop end.
    const std::int64_t room = max_samples - written_;
    if (static_cast<std::int64_t>(samples.size()) > room) {
        samples = samples.first(static_cast<std::size_t>(std::max<std::int64_t>(room, 0)));
        if (error_.empty()) {
            error_ = "the track " + support::visible(replacement_.target())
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
    // The second condition ends the loop at the limit, where write_samples accepts nothing and
    // written_ stops moving. From 0 to 100,000 it takes 24 blocks of 4,096 and one of 1,696.
    while (written_ < sample && written_ < max_samples) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(sample - written_, zeros.size()));
        write_samples({ zeros.data(), n });
    }
}

void WavTrack::write_bytes(const void* data, std::size_t size)
{
    if (size > 0 && file_ != nullptr && std::fwrite(data, 1, size, file_) != size && error_.empty()) {
        error_ = why_not();
    }
}

// Builds both chunks in memory, "cue " with the positions and "LIST" with the labels, and writes
// them after the samples. A label finds its cue by number, counted from 1 in both loops.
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
    // A count of 4 bytes and 24 for each cue: two cues give 52.
    put(static_cast<std::uint32_t>(4 + 24 * cues_.size()));
    put(static_cast<std::uint32_t>(cues_.size()));
    for (std::size_t i = 0; i < cues_.size(); ++i) {
        // A cue past the length limit is pulled back to the end of the samples.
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
    // Holds the place of the list's size, filled in once the labels are in.
    put(0);
    put_tag("adtl");
    for (std::size_t i = 0; i < cues_.size(); ++i) {
        const std::string& label = cues_[i].label;
        put_tag("labl");
        // The cue number, the text and its closing zero: "cut" gives 4 + 3 + 1 = 8. The padding
        // byte below is not counted here.
        put(static_cast<std::uint32_t>(4 + label.size() + 1));
        put(static_cast<std::uint32_t>(i + 1));
        chunk.insert(chunk.end(), label.begin(), label.end());
        chunk.push_back(0);
        // Chunks start on even offsets: "cut" and its zero make 4 bytes and need no padding, an
        // empty label makes 1 and gets one.
        if ((label.size() + 1) % 2 != 0) {
            chunk.push_back(0);
        }
    }
    // Leaves out the list's own tag and size field, 8 bytes. A single "cut" gives 4 for "adtl" and
    // 16 for its label, 20 in all.
    const auto list_size = static_cast<std::uint32_t>(chunk.size() - list_at - 8);
    for (int i = 0; i < 4; ++i) {
        chunk[list_at + 4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(list_size >> (8 * i));
    }
    write_bytes(chunk.data(), chunk.size());
}

// Called twice, by create() with zeros and by finish() with the real sizes; it writes wherever the
// stream stands, so finish() seeks to 0 first.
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
    // Bytes a second at two bytes a sample: 44,100 for a rate of 22,050.
    put_le(h, 28, static_cast<std::uint32_t>(sample_rate_ * 2), 4);
    put_le(h, 32, 2, 2);
    put_le(h, 34, 16, 2);
    std::memcpy(&h[36], "data", 4);
    put_le(h, 40, data_size, 4);
    write_bytes(h.data(), h.size());
}

} // namespace speech
