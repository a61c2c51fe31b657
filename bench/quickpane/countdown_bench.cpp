// When the countdown's numbers are heard, in real time: the offset of each spoken number from its
// ideal moment (0, 1, 2 and 3 s after the tap), over several countdowns, on an idle machine and with
// every CPU kept busy.
//
//   quickpane_countdown_bench [COUNTDOWNS]    (10 by default, for each of the two runs)
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "accessibility/accessibility.h"
#include "accessibility/classes.h"
#include "dispatch/dispatch.h"
#include "quickpane/classes.h"
#include "quickpane/recording_module.h"
#include "support/status.h"

namespace {

using namespace std::chrono_literals;
using namespace rt::literals;

// Speech is noted with the moment it is handed over, nothing else.
class TimedSink final : public ax::SpeechSink {
public:
    // The text is ignored, so a number is known only by its place in the order spoken. The clock
    // is the one run_countdowns reads for the tap, which makes the two moments comparable.
    void speak(std::string_view) override { times.push_back(dispatch::clock().now()); }
    std::vector<dispatch::TimePoint> times;
};

// Samples gathered over one run of countdowns. The index of by_number is the seconds since the
// tap, not the number spoken: by_number[0] holds the offsets of "3" and by_number[3] those of "0".
struct Offsets {
    std::vector<double> by_number[4]; // microseconds late, for 3, 2, 1, 0
    std::vector<double> drift; // the offset at 3 s less the offset at 1 s
};

// Appends one sample per number and one drift per countdown to offsets. Stops at the first
// countdown that does not speak four times, leaving the samples of the earlier ones in place.
support::Status run_countdowns(int count, TimedSink& sink, Offsets& offsets)
{
    for (int i = 0; i < count; ++i) {
        auto controller = rt::make<quickpane::KRQuickpaneModuleViewController>();
        controller->view();
        // Drops the previous countdown's times and anything spoken while the view was made, so
        // that times[k] belongs to this tap.
        sink.times.clear();
        // Read just before the send, so the offsets include the time the send itself takes.
        const dispatch::TimePoint tap = dispatch::clock().now();
        rt::send(controller, "transistionToCountdownStateFromCollapsedView:recording:"_sel, false, true);
        // The last number is due at 3 s; the further 200 ms leave room for one that comes late.
        dispatch::main_queue().run_until(tap + 3200ms);
        rt::send(controller, "stopRecording"_sel);
        // The loop below indexes times[0] to times[3], so any other count has to end the run here.
        if (sink.times.size() != 4) {
            return { support::Code::invalid_input,
                "countdown " + std::to_string(i) + " spoke " + std::to_string(sink.times.size())
                    + " numbers" };
        }
        double offset[4];
        for (int k = 0; k < 4; ++k) {
            // Positive is late. For k = 2, a number spoken 2.00015 s after the tap gives 150.
            offset[k] = std::chrono::duration<double, std::micro>(sink.times[k] - (tap + k * 1s)).count();
            offsets.by_number[k].push_back(offset[k]);
        }
        // Lateness common to both numbers cancels out: 120 us at 1 s and 150 us at 3 s leave a
        // drift of 30.
        offsets.drift.push_back(offset[3] - offset[1]);
    }
    return {};
}

// Nearest rank, without interpolation. Ten values at p = 0.5 give 0.5 * 9 + 0.5 = 5, the sixth
// smallest; at 0.99 they give 9.41, cut to 9, the largest. The values must not be empty, and are
// taken by copy because they are sorted.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

void report(const char* name, const Offsets& offsets)
{
    std::vector<double> all;
    for (const auto& v : offsets.by_number) {
        all.insert(all.end(), v.begin(), v.end());
    }
    std::printf("%s: %zu countdowns\n", name, offsets.drift.size());
    std::printf("  %-22s %10s %10s %10s\n", "offset (us)", "p50", "p99", "max");
    const char* labels[] = { "\"3\" at 0 s", "\"2\" at 1 s", "\"1\" at 2 s", "\"0\" at 3 s" };
    for (int k = 0; k < 4; ++k) {
        std::printf("  %-22s %10.1f %10.1f %10.1f\n", labels[k], percentile(offsets.by_number[k], 0.5),
            percentile(offsets.by_number[k], 0.99), percentile(offsets.by_number[k], 1.0));
    }
    std::printf("  %-22s %10.1f %10.1f %10.1f\n", "all four", percentile(all, 0.5), percentile(all, 0.99),
        percentile(all, 1.0));
    std::printf("  %-22s %10.1f %10.1f %10.1f\n", "at 3 s less at 1 s", percentile(offsets.drift, 0.5),
        percentile(offsets.drift, 0.99), percentile(offsets.drift, 1.0));
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, which also keeps percentile from
    // getting an empty list.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // As quickpane_host does: the platform's classes, then the plug-in through the runtime's loader.
    const support::Status platform = quickpane::register_classes();
    // A failed step skips those after it and hands its status on, so the single check below prints
    // the first failure.
    const support::Status accessibility = platform ? ax::register_classes() : platform;
    const rt::LoadedPlugin plugin
        = accessibility ? rt::load_plugin(KINORO_MODULE_PATH) : rt::LoadedPlugin { nullptr, accessibility };
    if (!plugin.status.ok()) {
        std::fprintf(stderr, "%s\n", plugin.status.message().c_str());
        return 1;
    }
    rt::send(*rt::Class::named("AXKinoroModuleGlue"), "accessibilityInitializeBundle"_sel);
    dispatch::main_queue().run_until(dispatch::clock().now() + 10ms); // the load the plug-in asked for

    auto sink = std::make_shared<TimedSink>();
    ax::SetSpeechSink(sink);

    Offsets idle;
    if (const support::Status ran = run_countdowns(count, *sink, idle); !ran.ok()) {
        std::fprintf(stderr, "%s\n", ran.message().c_str());
        return 1;
    }
    report("idle", idle);

    std::atomic<bool> stop { false };
    std::vector<std::thread> load;
    // hardware_concurrency may answer 0 when the count is unknown; one thread is started even
    // then.
    for (unsigned i = 0; i < std::max(1U, std::thread::hardware_concurrency()); ++i) {
        load.emplace_back([&stop] {
            // Volatile keeps the compiler from dropping the additions.
            volatile std::uint64_t spin = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                spin = spin + 1;
            }
        });
    }
    Offsets loaded;
    // The status is checked only after the joins: returning while a thread is still joinable would
    // end the program through std::terminate.
    const support::Status ran = run_countdowns(count, *sink, loaded);
    stop = true;
    for (auto& t : load) {
        t.join();
    }
    if (!ran.ok()) {
        std::fprintf(stderr, "%s\n", ran.message().c_str());
        return 1;
    }
    report("every CPU busy", loaded);
    ax::SetSpeechSink(nullptr);
    return 0;
}
