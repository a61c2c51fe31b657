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

TEST(FormattersAcrossThreads, SharedFormattersGiveTheSameTexts)
{
    using foundation::DateComponentsFormatter;
    using foundation::DateFormatter;
    using foundation::NumberFormatter;

    DateFormatter dates;
    dates.set_locale("en_US");
    dates.set_time_zone("UTC");
    dates.set_date_style(DateFormatter::Style::medium);
    NumberFormatter percent;
    percent.set_locale("en_US");
    percent.set_number_style(NumberFormatter::Style::percent);
    DateComponentsFormatter durations;
    durations.set_locale("en_US");
    durations.set_units_style(DateComponentsFormatter::UnitsStyle::full);
    durations.set_allowed_units(224);

    const auto date = std::chrono::sys_days{std::chrono::year{2026} / 12 / 20};
    constexpr int thread_count = 4;
    std::array<int, thread_count> mismatches{};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const bool same = dates.string_from_date(date) == "Dec 20, 2026" &&
                                  percent.string_from_number(0.5) == "50%" &&
                                  durations.string_from_time_interval(3725) == "1 hour, 2 minutes, 5 seconds";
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

}  // namespace
