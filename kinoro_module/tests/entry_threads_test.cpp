// Concurrent first initialisations: exactly one request, and no caller returns before it was made.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../src/AXKinoroModuleGlue.h"
#include "accessibility/overlay.h"
#include "recording_targets.h"

using namespace rt::literals;

// Registers the glue class in this process by a direct call, then races eight threads through its
// initialisation. The validation manager's shared journal is the evidence: each thread reads it on
// return, and the main thread counts the requests in it after the joins.
TEST(EntryThreads, ConcurrentFirstCallsMakeOneRequest)
{
    recording::define_all();
    support::Status registered;
    rt_plugin_register_classes(&registered);
    ASSERT_TRUE(registered.ok()) << registered.message();
    rt::Class* glue = rt::Class::named("AXKinoroModuleGlue");
    ASSERT_NE(glue, nullptr);
    auto manager = ax::ValidationManager::sharedInstance();
    std::atomic<int> early { 0 };
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            rt::send(*glue, "accessibilityInitializeBundle"_sel);
            const auto journal = manager->journal();
            // An empty journal here means this caller came back before the request was recorded;
            // the atomic tally is checked once all threads have joined.
            if (journal.empty())
                early.fetch_add(1);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(early.load(), 0);
    const auto journal = manager->journal();
    // Counts this one selector, so other journal entries do not matter.
    EXPECT_EQ(std::count(journal.begin(), journal.end(),
                  "performValidations:withPreValidationHandler:postValidationHandler:"
                  "safeCategoryInstallationHandler:"),
        1);
    EXPECT_EQ(ax::InstalledOverlays().size(), 2u);
    EXPECT_EQ(rt::send<rt::Id>(*glue, "accessibilityBundles"_sel), nullptr);
}
