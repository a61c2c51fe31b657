// What the host waits for before it exits: the store's writes, three seconds at most with --real-time
// and then a line naming what was not saved, a day at most on the virtual clock. Each case runs on
// the virtual clock, so the store's delay and the host's limit take no real time.
#include "app.h"

#include "dispatch/dispatch.h"
#include "edvira/data_store.h"
#include "edvira/world.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace settings_host {
namespace {

using namespace std::chrono_literals;

TEST(ExitWaitTest, WaitsForTheStoresWritesAndNamesWhatWasNotSaved)
{
    struct Case {
        const char* name;
        long long write_delay_ms; // how long the store takes to make the write
        bool real_time;
        dispatch::Duration most_waited; // the longest the host may wait
        const char* unsaved;
    };
    const Case cases[] = {
        { "made within the real-time wait", 1500, true, 3s, "" },
        // A write that waited out the store's busy timeout for a lock is answered (with its failure)
        // before the host gives up on it: the failure is said once, by the store.
        { "made after the store's busy timeout", 2100, true, 3s, "" },
        { "made exactly at the end of the real-time wait", 3000, true, 3s, "" },
        { "not made within the real-time wait", 3001, true, 3s,
            "the browse-sync setting was not saved: the store did not answer within 3 seconds" },
        { "made later on the virtual clock, which waits for every answer", 60'000, false, 24h, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dispatch::VirtualTime time;
        auto opened = edvira::Store::open({});
        ASSERT_TRUE(opened.ok()) << opened.message();
        const std::shared_ptr<edvira::Store> storage = std::move(*opened);
        ASSERT_EQ(edvira::import_world_text(*storage,
                      R"({"browse_sync": false, "faults": {"browseSyncWrite": {"delay_ms": )"
                          + std::to_string(c.write_delay_ms) + "}}}",
                      "slow.json")
                      .message(),
            "");
        const std::shared_ptr<EDVDataStore> store = EDVDataStore::install(storage, time.clock());
        store->setShouldSyncTeacherBrowsedContexts_completion(
            true, rt::make_block<void(rt::Id)>([](const rt::Id&) {}));

        const std::string unsaved = finish_queued_work(time.main_queue(), *store, c.real_time);
        EXPECT_EQ(unsaved, c.unsaved);
        EXPECT_LE(time.elapsed(), c.most_waited);
        EXPECT_EQ(*storage->browse_sync(), std::string(c.unsaved).empty());
        EDVDataStore::uninstall();
    }
}

} // namespace
} // namespace settings_host
