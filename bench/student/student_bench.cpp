// The student's pages on a large store (activities over 1,000 contexts, three items each),
// against the SQLite statements the store runs for them, run bare on a connection of their own
// to the same file with statements prepared once. Each iteration times both, so the ratio is
// taken in the same run:
//   first page     the 8 newest activities, their contexts and the page's rows;
//   full list      every activity after "Show More" (at three store sizes, to show it linear);
//   detail page    an activity found again, its three kinds of items, and its value texts.
// Statement counts show that the store prepares nothing once warm.
#include "EDVEdviraSettingsController.h"
#include "EDVSettingsActivityDetailController.h"
#include "settings_keys.h"
#include "student_store.h"

#include "edvira/store.h"
#include "foundation/locale.h"
#include "settings_host/bundle.h"

#include "dispatch/dispatch.h"
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using namespace rt::literals;
using Clock = std::chrono::steady_clock;
using student_bench::id;
using student_bench::store_file;

// The statements the store runs for the student page, on a connection of their own.
class BareQueries {
public:
    explicit BareQueries(const std::filesystem::path& file)
    {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
        activities_ = prepare("SELECT object_id, parent_object_id, date_last_modified, progress, duration, "
                              "primary_item_identifier "
                              "FROM activities ORDER BY date_last_modified DESC, rowid LIMIT ?");
        unindexed_ = prepare("SELECT object_id, parent_object_id, date_last_modified, progress, duration, "
                             "primary_item_identifier "
                             "FROM activities NOT INDEXED ORDER BY date_last_modified DESC, rowid LIMIT ?");
        order_ = prepare("SELECT rowid FROM activities ORDER BY date_last_modified DESC, rowid");
        scan_ = prepare("SELECT object_id, parent_object_id, date_last_modified, progress, duration, "
                        "primary_item_identifier, rowid FROM activities ORDER BY rowid");
        additional_ = prepare(
            "SELECT a.item_object_id, i.kind, i.object_id, i.parent_object_id, i.identifier, i.title, "
            "i.date_created, i.score, i.max_score, i.quantity, i.value_type, i.value "
            "FROM activity_additional_items a LEFT JOIN items i ON i.object_id = a.item_object_id "
            "WHERE a.activity_object_id = ? ORDER BY a.position");
        data_version_ = prepare("PRAGMA data_version");
        contexts_ = prepare("SELECT object_id, title, type, app_identifier FROM contexts "
                            "WHERE (object_id IN (SELECT value FROM json_each(?))) LIMIT ?");
        activity_ = prepare("SELECT object_id, parent_object_id, date_last_modified, progress, duration, "
                            "primary_item_identifier "
                            "FROM activities WHERE (object_id = ?) LIMIT ?");
        items_ = prepare("SELECT kind, object_id, parent_object_id, identifier, title, date_created, score, "
                         "max_score, quantity, "
                         "value_type, value FROM items WHERE kind = ? AND (parent_object_id = ?) "
                         "ORDER BY date_created ASC, rowid LIMIT ?");
    }
    ~BareQueries()
    {
        for (sqlite3_stmt* statement : { activities_, unindexed_, order_, scan_, additional_, data_version_,
                 contexts_, activity_, items_ }) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(db_);
    }
    BareQueries(const BareQueries&) = delete;
    BareQueries& operator=(const BareQueries&) = delete;

    // The activity query and the contexts those activities belong to (an activity's additional
    // items are read only when its page asks). All activities: their order from the date index,
    // then the rows in storage order. Answers how many activities it read.
    std::size_t student_page(std::int64_t limit, bool indexed = true)
    {
        look_at_data_version();
        std::unordered_set<std::string> parents;
        std::size_t count = 0;
        if (limit == 0 && indexed) {
            std::vector<std::pair<std::int64_t, std::size_t>> places;
            while (sqlite3_step(order_) == SQLITE_ROW) {
                places.emplace_back(sqlite3_column_int64(order_, 0), places.size());
            }
            sqlite3_reset(order_);
            std::sort(places.begin(), places.end());
            while (sqlite3_step(scan_) == SQLITE_ROW) {
                parents.emplace(reinterpret_cast<const char*>(sqlite3_column_text(scan_, 1)));
                read_row(scan_);
                ++count;
            }
            sqlite3_reset(scan_);
            benchmark::DoNotOptimize(places.data());
        } else {
            sqlite3_stmt* query = indexed ? activities_ : unindexed_;
            sqlite3_bind_int64(query, 1, limit == 0 ? -1 : limit);
            while (sqlite3_step(query) == SQLITE_ROW) {
                parents.emplace(reinterpret_cast<const char*>(sqlite3_column_text(query, 1)));
                read_row(query);
                ++count;
            }
            sqlite3_reset(query);
        }
        std::string list = "[";
        for (const std::string& parent : parents) {
            list += list.size() > 1 ? ",\"" : "\"";
            list += parent;
            list += '"';
        }
        look_at_data_version();
        run_with_list(contexts_, list + "]", true);
        return count;
    }

    // The detail page's statements: the activity by its identifier, then each kind of item.
    void detail_page(const std::string& activity)
    {
        look_at_data_version();
        sqlite3_bind_text(activity_, 1, activity.c_str(), static_cast<int>(activity.size()), SQLITE_STATIC);
        sqlite3_bind_int64(activity_, 2, -1);
        while (sqlite3_step(activity_) == SQLITE_ROW) {
            read_row(activity_);
        }
        sqlite3_reset(activity_);
        sqlite3_bind_text(additional_, 1, activity.c_str(), static_cast<int>(activity.size()), SQLITE_STATIC);
        while (sqlite3_step(additional_) == SQLITE_ROW) {
            read_row(additional_);
        }
        sqlite3_reset(additional_);
        for (const char* kind : { "score", "quantity", "binary" }) {
            look_at_data_version();
            sqlite3_bind_text(items_, 1, kind, -1, SQLITE_STATIC);
            sqlite3_bind_text(items_, 2, activity.c_str(), static_cast<int>(activity.size()), SQLITE_STATIC);
            sqlite3_bind_int64(items_, 3, -1);
            while (sqlite3_step(items_) == SQLITE_ROW) {
                read_row(items_);
            }
            sqlite3_reset(items_);
        }
    }

private:
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        return statement;
    }

    // Reads every column as the store does: texts copied out, numbers read.
    static void read_row(sqlite3_stmt* row)
    {
        for (int i = 0; i < sqlite3_column_count(row); ++i) {
            if (sqlite3_column_type(row, i) == SQLITE_TEXT) {
                benchmark::DoNotOptimize(
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, i))));
            } else {
                benchmark::DoNotOptimize(sqlite3_column_double(row, i));
            }
        }
    }

    // The store looks whether another connection changed the file before each of its queries.
    void look_at_data_version()
    {
        while (sqlite3_step(data_version_) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(data_version_, 0));
        }
        sqlite3_reset(data_version_);
    }

    static void run_with_list(sqlite3_stmt* statement, const std::string& list, bool limited)
    {
        sqlite3_bind_text(statement, 1, list.c_str(), static_cast<int>(list.size()), SQLITE_TRANSIENT);
        if (limited) {
            sqlite3_bind_int64(statement, 2, -1);
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            read_row(statement);
        }
        sqlite3_reset(statement);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* activities_ = nullptr;
    sqlite3_stmt* unindexed_ = nullptr;
    sqlite3_stmt* order_ = nullptr;
    sqlite3_stmt* data_version_ = nullptr;
    sqlite3_stmt* scan_ = nullptr;
    sqlite3_stmt* additional_ = nullptr;
    sqlite3_stmt* contexts_ = nullptr;
    sqlite3_stmt* activity_ = nullptr;
    sqlite3_stmt* items_ = nullptr;
};

// The pane's store over the file of n activities, and the bare statements beside it.
struct Fixture {
    explicit Fixture(std::filesystem::path store_file)
        : file(std::move(store_file))
        , bare(file)
    {
        static const bool environment_ready = [] {
            settings_host::Bundle::setMainBundle(
                settings_host::Bundle::open(EDVIRA_SETTINGS_BUNDLE_DIR).value_or(nullptr));
            settings_host::Bundle::setPreferredLanguage("en");
            foundation::set_current_locale("en_US");
            foundation::set_current_time_zone("UTC");
            return true;
        }();
        static_cast<void>(environment_ready);
        std::shared_ptr<edvira::Store> storage = std::move(*edvira::Store::open(file, { .create = false }));
        store = EDVDataStore::install(storage, dispatch::clock());
    }
    ~Fixture() { EDVDataStore::uninstall(); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    std::filesystem::path file;
    BareQueries bare;
    std::shared_ptr<EDVDataStore> store;
};

// The pane's fixture over n activities, or none when its store cannot be made: the benchmark is then
// skipped with the reason.
std::unique_ptr<Fixture> fixture_or_skip(benchmark::State& state, int n)
{
    const auto file = store_file(n);
    if (!file.ok()) {
        state.SkipWithError(file.message().c_str());
        return nullptr;
    }
    return std::make_unique<Fixture>(file.value());
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void report(benchmark::State& state, double page, double bare, std::size_t prepared_while_timed)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["page_us"] = page / n * 1e6;
    state.counters["bare_us"] = bare / n * 1e6;
    state.counters["ratio"] = page / bare;
    state.counters["prepared"] = static_cast<double>(prepared_while_timed);
}

// The student page built with the given fetch (all: after "Show More") next to the bare statements.
void student_page(benchmark::State& state, bool all)
{
    const int n = static_cast<int>(state.range(0));
    const auto made = fixture_or_skip(state, n);
    if (made == nullptr) {
        return;
    }
    Fixture& fixture = *made;
    auto warm = rt::make<EDVEdviraSettingsController>();
    warm->setFetchAllActivities(all);
    warm->createStudentSpecifiers();
    const std::size_t prepared = fixture.store->storage().statements_prepared();
    double page_seconds = 0;
    double bare_seconds = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::size_t read = fixture.bare.student_page(all ? 0 : 8);
        const auto t1 = Clock::now();
        auto page = rt::make<EDVEdviraSettingsController>();
        page->setFetchAllActivities(all);
        const rt::Id built = page->createStudentSpecifiers();
        const auto t2 = Clock::now();
        rows = rt::as_list(built)->size();
        if (read != page->userProgressActivities().size()) {
            state.SkipWithError("the page and the bare statements read different activities");
            break;
        }
        bare_seconds += seconds(t1 - t0);
        page_seconds += seconds(t2 - t1);
    }
    report(state, page_seconds, bare_seconds, fixture.store->storage().statements_prepared() - prepared);
    state.counters["rows"] = static_cast<double>(rows);
    if (all) {
        state.counters["page_us_per_activity"]
            = page_seconds / static_cast<double>(state.iterations()) * 1e6 / n;
    }
}

void BM_FirstPage(benchmark::State& state)
{
    student_page(state, false);
}
BENCHMARK(BM_FirstPage)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FullList(benchmark::State& state)
{
    student_page(state, true);
}
BENCHMARK(BM_FullList)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the index on the modification date saves the top-8 query.
void BM_TopEightBare(benchmark::State& state)
{
    const auto made = fixture_or_skip(state, 100000);
    if (made == nullptr) {
        return;
    }
    Fixture& fixture = *made;
    const bool indexed = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.bare.student_page(8, indexed));
    }
    state.SetLabel(indexed ? "with the date index" : "without it");
}
BENCHMARK(BM_TopEightBare)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The detail page of one activity: built afresh and every value text read, as the host does.
void BM_DetailPage(benchmark::State& state)
{
    const auto made = fixture_or_skip(state, 100000);
    if (made == nullptr) {
        return;
    }
    Fixture& fixture = *made;
    const std::string activity = id("act", 4242);
    const auto row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
        rt::box("Context"), nullptr, nullptr, nullptr, nullptr, LinkListCell, nullptr);
    row->setProperty(rt::box(activity), EDVSettingsSpecifierActivityID);
    const auto open = [&] {
        auto page = rt::make<EDVSettingsActivityDetailController>();
        page->setSpecifier(row);
        std::size_t values = 0;
        const rt::Id rows = rt::send<rt::Id>(page, "specifiers"_sel);
        for (const rt::Id& item : rt::as_list(rows)->items()) {
            const auto shown = std::dynamic_pointer_cast<Specifier>(item);
            if (const auto getter = shown->getter()) {
                values += rt::perform(shown->target(), *getter, { shown }) ? 1 : 0;
            }
        }
        return values;
    };
    const std::size_t values = open();
    const std::size_t prepared = fixture.store->storage().statements_prepared();
    double page_seconds = 0;
    double bare_seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        fixture.bare.detail_page(activity);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(open());
        const auto t2 = Clock::now();
        bare_seconds += seconds(t1 - t0);
        page_seconds += seconds(t2 - t1);
    }
    report(state, page_seconds, bare_seconds, fixture.store->storage().statements_prepared() - prepared);
    state.counters["values"] = static_cast<double>(values);
}
BENCHMARK(BM_DetailPage)->Unit(benchmark::kMicrosecond);

} // namespace
