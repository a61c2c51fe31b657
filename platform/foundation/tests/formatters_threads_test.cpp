// One formatter of each kind shared by several threads gives every thread the same texts.
#include "foundation/date_components_formatter.h"
#include "foundation/date_formatter.h"
#include "foundation/number_formatter.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// All setters run before the first thread starts, and no text is requested until then, so the
// threads may meet in NumberFormatter's first, lazy build as well as in later calls.
TEST(FormattersAcrossThreads, SharedFormattersGiveTheSameTexts)
{

    const auto dates = rt::make<DateFormatter>();
    dates->setLocale("en_US");
    dates->setTimeZone("UTC");
    dates->setDateStyle(DateFormatter::Style::medium);
    const auto percent = rt::make<NumberFormatter>();
    percent->setLocale("en_US");
    percent->setNumberStyle(NumberFormatter::Style::percent);
    const auto durations = rt::make<DateComponentsFormatter>();
    durations->setLocale("en_US");
    durations->setUnitsStyle(DateComponentsFormatter::UnitsStyle::full);
    durations->setAllowedUnits(224);

    const auto date = std::chrono::sys_days { std::chrono::year { 2026 } / 12 / 20 };
    constexpr int thread_count = 4;
    // Each thread writes only its own slot, so the counters need no lock; they are read after the
    // joins.
    std::array<int, thread_count> mismatches {};
    std::vector<std::thread> threads;
    threads.reserve(thread_count);
    for (int t = 0; t < thread_count; ++t) {
        // t is copied because the loop changes it while threads run; the references stay valid
        // because every thread is joined before the locals go.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // One pass adds at most 1, whichever of the three texts differs.
                const bool same = dates->string(date) == "Dec 20, 2026" && percent->string(0.5) == "50%"
                    && durations->string(3725) == "1 hour, 2 minutes, 5 seconds";
                mismatches[static_cast<std::size_t>(t)] += same ? 0 : 1;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const int count : mismatches) {
        EXPECT_EQ(count, 0);
    }
}

} // namespace
