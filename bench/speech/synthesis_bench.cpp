// How soon a countdown number can be heard, in process: espeak-ng's own synthesis of the text (the
// anchor: time to its first sample and to its last), the synthesiser's (which hands over the whole
// utterance, lead-in silence dropped), and the sink's, from speak() on the caller to the moment its
// output receives the samples on the sink's own thread.
//
//   speech_synthesis_bench [ROUNDS]    (200 by default)
#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "speech/espeak_sink.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * double(v.size() - 1) + 0.5)];
}

// The first moment a callback brought samples, for espeak-ng's own run.
Clock::time_point g_first;
bool g_seen = false;
int note_first(short* samples, int count, espeak_EVENT*)
{
    if (samples != nullptr && count > 0 && !g_seen) {
        g_first = Clock::now();
        g_seen = true;
    }
    return 0;
}

// Notes when the samples arrive and wakes the bench.
class NotedOutput final : public speech::SpeechOutput {
public:
    void begin(dispatch::Duration, std::vector<std::int16_t> samples, std::string_view) override
    {
        std::lock_guard lock(mutex);
        arrived = Clock::now();
        count = samples.size();
        done = true;
        changed.notify_one();
    }
    support::Status finish(dispatch::Duration) override { return {}; }

    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point arrived;
    std::size_t count = 0;
    bool done = false;
};

struct Row {
    const char* name;
    std::vector<double> first, whole;
};

void print(const Row& r)
{
    std::printf("%-34s first sample p50 %7.3f ms p99 %7.3f ms   whole p50 %7.3f ms p99 %7.3f ms\n", r.name,
        percentile(r.first, 0.5), percentile(r.first, 0.99), percentile(r.whole, 0.5),
        percentile(r.whole, 0.99));
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const char* texts[] = { "3", "2", "1", "0" };

    // Ours first: the synthesiser opens espeak-ng for the process.
    auto opened = speech::Synthesizer::open({});
    if (!opened.ok()) {
        std::fprintf(stderr, "%s\n", opened.message().c_str());
        return 1;
    }
    Row ours { "synthesiser, whole utterance", {}, {} };
    for (int i = 0; i < rounds; ++i) {
        for (const char* text : texts) {
            const auto start = Clock::now();
            const auto samples = (*opened)->synthesize(text);
            const double took = ms(Clock::now() - start);
            ours.first.push_back(took); // the samples are handed over together
            ours.whole.push_back(took);
        }
    }

    // espeak-ng alone, on the engine the synthesiser opened, with a callback that only notes time.
    Row anchor { "espeak-ng alone (anchor)", {}, {} };
    {
        espeak_SetSynthCallback(note_first);
        for (int i = 0; i < rounds; ++i) {
            for (const char* text : texts) {
                g_seen = false;
                const auto start = Clock::now();
                espeak_ng_Synthesize(
                    text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
                const auto end = Clock::now();
                anchor.first.push_back(ms(g_first - start));
                anchor.whole.push_back(ms(end - start));
            }
        }
    }
    opened->reset();

    // Through the sink: speak() returns at once; the output has the samples when the sink's thread
    // has synthesised them.
    Row sink_row { "sink, speak() to output", {}, {} };
    std::vector<double> caller;
    {
        auto synthesizer = speech::Synthesizer::open({});
        auto noted = std::make_unique<NotedOutput>();
        NotedOutput& out = *noted;
        std::vector<std::unique_ptr<speech::SpeechOutput>> outputs;
        outputs.push_back(std::move(noted));
        speech::EspeakSpeechSink sink(std::move(*synthesizer), std::move(outputs), dispatch::clock().now());
        for (int i = 0; i < rounds; ++i) {
            for (const char* text : texts) {
                const auto start = Clock::now();
                sink.speak(text);
                caller.push_back(ms(Clock::now() - start));
                std::unique_lock lock(out.mutex);
                out.changed.wait(lock, [&] { return out.done; });
                out.done = false;
                sink_row.first.push_back(ms(out.arrived - start));
                sink_row.whole.push_back(ms(out.arrived - start));
            }
        }
        if (const support::Status finished = sink.finish(); !finished.ok()) {
            std::fprintf(stderr, "%s\n", finished.message().c_str());
            return 1;
        }
    }

    std::printf("%d rounds of \"3\", \"2\", \"1\", \"0\"\n", rounds);
    print(anchor);
    print(ours);
    print(sink_row);
    std::printf("%-34s p50 %7.4f ms p99 %7.4f ms\n", "speak() on the caller", percentile(caller, 0.5),
        percentile(caller, 0.99));
    std::printf("synthesiser / anchor, whole, p50: %.2f\n",
        percentile(ours.whole, 0.5) / percentile(anchor.whole, 0.5));
    return 0;
}
