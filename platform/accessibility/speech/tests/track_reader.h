// Reads a WAV track back the way any player would, and finds its utterances from the samples alone:
// the checks of the tracks' tests and benchmarks stand on this, not on the writer's own bookkeeping.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace speech_test {

struct Cue {
    std::uint32_t sample;
    std::string label;
    bool operator==(const Cue&) const = default;
};

struct Track {
    std::uint32_t riff_size = 0;
    std::size_t file_size = 0;
    int format = 0;
    int channels = 0;
    int sample_rate = 0;
    int bits = 0;
    std::vector<std::int16_t> samples;
    std::vector<Cue> cues;
    double seconds() const { return sample_rate == 0 ? 0 : double(samples.size()) / sample_rate; }
};

inline std::uint32_t le(const std::string& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

// The track's format, samples and labelled cues; none when it is not a RIFF WAVE file.
inline std::optional<Track> read_track(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        return std::nullopt;
    }
    Track t;
    t.riff_size = le(b, 4, 4);
    t.file_size = b.size();
    std::vector<std::uint32_t> cue_ids;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const std::size_t size = le(b, at + 4, 4);
        const std::size_t body = at + 8;
        if (body + size > b.size()) {
            return std::nullopt;
        }
        if (id == "fmt ") {
            t.format = static_cast<int>(le(b, body, 2));
            t.channels = static_cast<int>(le(b, body + 2, 2));
            t.sample_rate = static_cast<int>(le(b, body + 4, 4));
            t.bits = static_cast<int>(le(b, body + 14, 2));
        } else if (id == "data") {
            t.samples.resize(size / 2);
            if (!t.samples.empty()) {
                std::memcpy(t.samples.data(), b.data() + body, t.samples.size() * 2);
            }
        } else if (id == "cue ") {
            for (std::size_t i = 0; i < le(b, body, 4); ++i) {
                cue_ids.push_back(le(b, body + 4 + 24 * i, 4));
                t.cues.push_back({ le(b, body + 4 + 24 * i + 4, 4), {} });
            }
        } else if (id == "LIST" && b.compare(body, 4, "adtl") == 0) {
            for (std::size_t sub = body + 4; sub + 8 <= body + size;) {
                const std::size_t sub_size = le(b, sub + 4, 4);
                if (b.compare(sub, 4, "labl") == 0) {
                    const std::uint32_t cue = le(b, sub + 8, 4);
                    for (std::size_t i = 0; i < cue_ids.size(); ++i) {
                        if (cue_ids[i] == cue) {
                            t.cues[i].label = std::string(b.c_str() + sub + 12);
                        }
                    }
                }
                sub += 8 + sub_size + (sub_size % 2);
            }
        }
        at = body + size + (size % 2);
    }
    return t;
}

// A stretch of sound: from the end of the first loud window to the end of the last one.
struct Utterance {
    double onset;
    double end;
};

// Energy over 10 ms windows that each end on a 1 ms step: a window is loud when its RMS is above
// threshold (of 32767). A window ends after the samples it holds, so an onset is never found before
// the first loud sample. Loud windows less than `gap` apart belong to one utterance.
inline std::vector<Utterance> find_utterances(const Track& t, double threshold = 64, double gap = 0.1)
{
    std::vector<Utterance> found;
    const auto step = static_cast<std::size_t>(t.sample_rate / 1000);
    const std::size_t window = 10 * step;
    std::optional<double> last_loud;
    for (std::size_t end = step; end <= t.samples.size(); end += step) {
        const std::size_t begin = end > window ? end - window : 0;
        double energy = 0;
        for (std::size_t i = begin; i < end; ++i) {
            energy += double(t.samples[i]) * t.samples[i];
        }
        if (std::sqrt(energy / double(end - begin)) <= threshold) {
            continue;
        }
        const double at = double(end) / t.sample_rate;
        if (!last_loud || at - *last_loud > gap) {
            found.push_back({ at, at });
        }
        found.back().end = at;
        last_loud = at;
    }
    return found;
}

} // namespace speech_test
