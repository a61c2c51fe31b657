// Where the countdown's numbers sound in real time: runs `quickpane_host --real-time --speech-wav`
// on "tap record; wait 4" several times and reads each track back. A number's offset is where it
// starts in the track less its ideal moment (0, 1, 2 and 3 s from the session's start, the tap
// being its first step): at the cue the sink placed it at, whose first sample is audible, and at the
// onset found from the samples, whose anchor is the same onset in the virtual-clock track (the
// detector's own lag, measured in the same run).
//
//   speech_countdown_bench [RUNS]    (10 by default)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch.h"
#include "track_reader.h"

namespace {

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * double(v.size() - 1) + 0.5)];
}

std::optional<speech_test::Track> run_host(const std::string& track, bool real_time)
{
    const std::string command = std::string(QUICKPANE_HOST) + (real_time ? " --real-time" : "")
        + " --speech-wav '" + track + "' -c 'tap record; wait 4' > /dev/null";
    if (std::system(command.c_str()) != 0) {
        return std::nullopt;
    }
    return speech_test::read_track(track);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const auto made = bench_scratch::file("speech_countdown_bench." + std::to_string(getpid()) + ".wav");
    if (!made.ok()) {
        return bench_scratch::failed(made.status());
    }
    const std::string track = made.value().string();

    const auto ideal = run_host(track, false);
    if (!ideal || speech_test::find_utterances(*ideal).size() != 4) {
        std::fprintf(stderr, "the virtual-clock countdown did not make four utterances\n");
        return 1;
    }
    const auto ideal_onsets = speech_test::find_utterances(*ideal);

    std::vector<double> cue_offset[4], onset_offset[4], all_cue, all_onset;
    for (int r = 0; r < runs; ++r) {
        const auto t = run_host(track, true);
        const auto found = t ? speech_test::find_utterances(*t) : std::vector<speech_test::Utterance> {};
        if (!t || found.size() != 4 || t->cues.size() != 4) {
            std::fprintf(stderr, "run %d: the real-time countdown did not make four utterances\n", r);
            return 1;
        }
        for (int k = 0; k < 4; ++k) {
            const double cue = (double(t->cues[k].sample) / t->sample_rate - k) * 1000;
            const double onset = (found[k].onset - ideal_onsets[k].onset) * 1000;
            cue_offset[k].push_back(cue);
            onset_offset[k].push_back(onset);
            all_cue.push_back(cue);
            all_onset.push_back(onset);
        }
    }
    std::filesystem::remove(track);

    std::printf("%d real-time countdowns; offsets in ms (one sample is %.3f ms)\n", runs,
        1000.0 / ideal->sample_rate);
    std::printf("%-10s %10s %10s %10s %12s %12s %12s\n", "number", "cue p50", "cue p99", "cue max",
        "onset p50", "onset p99", "onset max");
    const char* names[] = { "\"3\" at 0 s", "\"2\" at 1 s", "\"1\" at 2 s", "\"0\" at 3 s" };
    const auto row = [](const char* name, const std::vector<double>& c, const std::vector<double>& o) {
        std::printf("%-10s %10.3f %10.3f %10.3f %12.3f %12.3f %12.3f\n", name, percentile(c, 0.5),
            percentile(c, 0.99), percentile(c, 1.0), percentile(o, 0.5), percentile(o, 0.99),
            percentile(o, 1.0));
    };
    for (int k = 0; k < 4; ++k) {
        row(names[k], cue_offset[k], onset_offset[k]);
    }
    row("all four", all_cue, all_onset);
    std::printf("detector's lag on the virtual-clock track (ms):");
    for (int k = 0; k < 4; ++k) {
        std::printf(" %.3f", (ideal_onsets[k].onset - k) * 1000);
    }
    std::printf("\n");
    return 0;
}
