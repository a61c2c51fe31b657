// Opening the pane on a store that answers at once, against the store's own answers measured
// in the same iterations: for a teacher (the user, then the switch's setting) and for a user
// with neither role (the user). "beyond_store_us" is the pane's and the host's own share of
// opening: from the host's first specifiers call to the rows shown (written to /dev/null).
// Cached specifiers calls are timed alone and count the store requests they make.
#include "EDVEdviraSettingsController.h"
#include "host.h"

#include "edvira/world.h"
#include "settings_host/bundle.h"

#include "dispatch/dispatch.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace rt::literals;
using Clock = std::chrono::steady_clock;

std::shared_ptr<EDVDataStore> install_world(const char* world)
{
    static const bool bundle_ready = [] {
        settings_host::Bundle::setMainBundle(
            settings_host::Bundle::open(EDVIRA_SETTINGS_BUNDLE_DIR).value_or(nullptr));
        settings_host::Bundle::setPreferredLanguage("en");
        return true;
    }();
    (void)bundle_ready;
    std::shared_ptr<edvira::Store> storage = std::move(*edvira::Store::open({}));
    if (const support::Status imported = edvira::import_world_text(*storage, world, "bench.json");
        !imported) {
        std::fprintf(stderr, "%s\n", imported.message().c_str());
    }
    return EDVDataStore::install(storage, dispatch::clock());
}

// One round trip of each request the opening makes, as the pane makes it.
void store_answers(EDVDataStore& store, bool teacher)
{
    dispatch::Semaphore user(dispatch::clock());
    store.currentUserWithCompletion(
        rt::make_block<void(rt::Id, rt::Id)>([&](rt::Id, rt::Id) { user.signal(); }));
    user.wait();
    if (teacher) {
        dispatch::Semaphore setting(dispatch::clock());
        store.shouldSyncTeacherBrowsedContextsWithCompletion(
            rt::make_block<void(rt::Id, rt::Id)>([&](rt::Id, rt::Id) { setting.signal(); }));
        setting.wait();
    }
}

void open_pane(benchmark::State& state, const char* world, bool teacher)
{
    const std::shared_ptr<EDVDataStore> store = install_world(world);
    std::FILE* sink = std::fopen("/dev/null", "w");
    double store_seconds = 0;
    double open_seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        store_answers(*store, teacher);
        const auto t1 = Clock::now();
        auto host = std::make_shared<settings_host::Host>(sink);
        host->open(rt::make<EDVEdviraSettingsController>());
        host->show();
        const auto t2 = Clock::now();
        host->close();
        store_seconds += std::chrono::duration<double>(t1 - t0).count();
        open_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["store_us"] = store_seconds / n * 1e6;
    state.counters["open_us"] = open_seconds / n * 1e6;
    state.counters["beyond_store_us"] = (open_seconds - store_seconds) / n * 1e6;
    std::fclose(sink);
    EDVDataStore::uninstall();
}

void BM_OpenPaneTeacher(benchmark::State& state)
{
    open_pane(state, R"({"user": {"roles": [2]}, "browse_sync": true})", true);
}
BENCHMARK(BM_OpenPaneTeacher)->Unit(benchmark::kMicrosecond);

void BM_OpenPaneNeitherRole(benchmark::State& state)
{
    open_pane(state, R"({"user": {"roles": []}})", false);
}
BENCHMARK(BM_OpenPaneNeitherRole)->Unit(benchmark::kMicrosecond);

void cached_specifiers(benchmark::State& state, const char* world)
{
    const std::shared_ptr<EDVDataStore> store = install_world(world);
    auto page = rt::make<EDVEdviraSettingsController>();
    const rt::Id rows = rt::send<rt::Id>(page, "specifiers"_sel);
    const std::uint64_t requests = store->userRequests();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rt::send<rt::Id>(page, "specifiers"_sel));
    }
    state.counters["store_requests"] = static_cast<double>(store->userRequests() - requests);
    if (!rows) {
        state.SkipWithError("no rows were built");
    }
    page.reset();
    EDVDataStore::uninstall();
}

void BM_CachedSpecifiersTeacher(benchmark::State& state)
{
    cached_specifiers(state, R"({"user": {"roles": [2]}})");
}
BENCHMARK(BM_CachedSpecifiersTeacher);

void BM_CachedSpecifiersNeitherRole(benchmark::State& state)
{
    cached_specifiers(state, R"({"user": {"roles": []}})");
}
BENCHMARK(BM_CachedSpecifiersNeitherRole);

} // namespace
