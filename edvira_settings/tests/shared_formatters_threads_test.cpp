// The pane's shared formatters, first asked for from several threads at once, are made once.
#include "EDVSettingsActivityDetailController.h"
#include "EDVSettingsActivityListCell.h"

#include "foundation/locale.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace {

TEST(SharedFormatters, MadeOnceWhenFirstAskedForConcurrently)
{
    // The percent text checked at the end follows the locale, so it is set before a thread can
    // make a formatter.
    foundation::set_current_locale("en_US");
    constexpr std::size_t thread_count = 4;
    std::array<const void*, thread_count> dates {};
    std::array<const void*, thread_count> percents {};
    std::array<const void*, thread_count> times {};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < thread_count; ++t) {
        // Each thread gets its own copy of t and writes only slot t of the arrays, so no lock is
        // needed; the joins below come before the first read.
        threads.emplace_back([&, t] {
            dates[t] = rt::make<EDVSettingsActivityListCell>()->subtitleDateFormatter().get();
            percents[t] = EDVSettingsActivityDetailController::percentageNumberFormatter().get();
            times[t] = EDVSettingsActivityDetailController::timeSpentFormatter().get();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t t = 0; t < thread_count; ++t) {
        // Slot 0 is the yardstick: if two threads had each made a formatter and kept their own,
        // one slot would hold a different address.
        EXPECT_NE(dates[t], nullptr);
        EXPECT_EQ(dates[t], dates[0]);
        EXPECT_EQ(percents[t], percents[0]);
        EXPECT_EQ(times[t], times[0]);
    }
    EXPECT_EQ(
        rt::unbox_string(EDVSettingsActivityDetailController::percentageStringWithProgress(0.5)), "50%");
}

} // namespace
