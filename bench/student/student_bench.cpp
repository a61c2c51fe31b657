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
#include "EDVSettingsKeys.h"

#include "edvira/store.h"
#include "foundation/locale.h"
#include "settings_host/bundle.h"

#include "dispatch/dispatch.h"
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace rt::literals;
using Clock = std::chrono::steady_clock;

constexpr int kContexts = 1000;
constexpr int kApps = 20;

std::string id(const char* prefix, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s-%06d", prefix, n);
    return text;
}

// A store file of n activities, made once per size and kept in the temporary directory.
std::filesystem::path store_file(int n)
{
    const std::filesystem::path file
        = std::filesystem::temp_directory_path() / ("handset_student_bench_" + std::to_string(n) + "_v1.db");
    if (std::filesystem::exists(file)) {
        return file;
    }
    const std::filesystem::path partial = file.string() + ".partial";
    std::filesystem::remove(partial);
    auto opened = edvira::Store::open(partial);
    edvira::Store& store = **opened.value;
    store.begin();
    store.set_current_user(std::vector<std::int64_t> { 1 });
    for (int a = 0; a < kApps; ++a) {
        store.put_app({ id("app", a), "org.example.App" + std::to_string(a) });
    }
    for (int c = 0; c < kContexts; ++c) {
        store.put_context({ id("ctx", c), "Context " + std::to_string(c), c % 10, id("app", c % kApps) });
    }
    const double start = 1.7e9;
    for (int i = 0; i < n; ++i) {
        const std::string activity = id("act", i);
        const double modified = start + static_cast<double>((i * 7919) % n) * 60.0;
        const char* kinds[] = { "score", "quantity", "binary" };
        for (int k = 0; k < 3; ++k) {
            edvira::ItemRecord item;
            item.kind = k == 0 ? edvira::ObjectType::score_item
                : k == 1       ? edvira::ObjectType::quantity_item
                               : edvira::ObjectType::binary_item;
            item.object_id = activity + "-" + kinds[k];
            item.parent_object_id = activity;
            item.identifier = kinds[k];
            item.title = kinds[k];
            item.date_created = modified - 60 + k;
            item.score = 7;
            item.max_score = 10;
            item.quantity = 12.5;
            item.value_type = 1;
            item.value = true;
            store.put_item(item);
        }
        edvira::ActivityRecord record;
        record.object_id = activity;
        record.parent_object_id = id("ctx", (i * 31) % kContexts);
        record.date_last_modified = modified;
        record.progress = 0.5;
        record.duration = 3725;
        record.primary_item_identifier = "score";
        record.additional_item_ids = { activity + "-quantity", activity + "-binary" };
        store.put_activity(record);
    }
    store.commit();
    opened.value->reset();
    std::filesystem::rename(partial, file);
    return file;
}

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
        additional_
            = prepare("SELECT a.activity_object_id, a.item_object_id, i.kind, i.object_id, "
                      "i.parent_object_id, i.identifier, "
                      "i.title, i.date_created, i.score, i.max_score, i.quantity, i.value_type, i.value "
                      "FROM activity_additional_items a LEFT JOIN items i ON i.object_id = a.item_object_id "
                      "WHERE a.activity_object_id IN (SELECT value FROM json_each(?)) "
                      "ORDER BY a.activity_object_id, a.position");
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
        for (sqlite3_stmt* statement :
            { activities_, unindexed_, additional_, contexts_, activity_, items_ }) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(db_);
    }
    BareQueries(const BareQueries&) = delete;
    BareQueries& operator=(const BareQueries&) = delete;

    // The activity query (limit 0: all), the additional items of what it found, and the
    // contexts those activities belong to. Answers how many activities it read.
    std::size_t student_page(std::int64_t limit, bool indexed = true)
    {
        sqlite3_stmt* query = indexed ? activities_ : unindexed_;
        sqlite3_bind_int64(query, 1, limit == 0 ? -1 : limit);
        std::string ids = "[";
        std::string parents = "[";
        std::size_t count = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            append_json(ids, query, 0);
            append_json(parents, query, 1);
            read_row(query);
            ++count;
        }
        sqlite3_reset(query);
        run_with_list(additional_, ids + "]", false);
        run_with_list(contexts_, parents + "]", true);
        return count;
    }

    // The detail page's statements: the activity by its identifier, then each kind of item.
    void detail_page(const std::string& activity)
    {
        sqlite3_bind_text(activity_, 1, activity.c_str(), static_cast<int>(activity.size()), SQLITE_STATIC);
        sqlite3_bind_int64(activity_, 2, -1);
        while (sqlite3_step(activity_) == SQLITE_ROW) {
            read_row(activity_);
        }
        sqlite3_reset(activity_);
        std::string ids = "[\"" + activity + "\"]";
        run_with_list(additional_, ids, false);
        for (const char* kind : { "score", "quantity", "binary" }) {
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

    static void append_json(std::string& list, sqlite3_stmt* row, int column)
    {
        list += list.size() > 1 ? ",\"" : "\"";
        list += reinterpret_cast<const char*>(sqlite3_column_text(row, column));
        list += '"';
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
    sqlite3_stmt* additional_ = nullptr;
    sqlite3_stmt* contexts_ = nullptr;
    sqlite3_stmt* activity_ = nullptr;
    sqlite3_stmt* items_ = nullptr;
};

// The pane's store over the file of n activities, and the bare statements beside it.
struct Fixture {
    explicit Fixture(int n)
        : file(store_file(n))
        , bare(file)
    {
        static const bool environment_ready = [] {
            std::string error;
            settings_host::Bundle::setMainBundle(
                settings_host::Bundle::open(EDVIRA_SETTINGS_BUNDLE_DIR, error));
            settings_host::Bundle::setPreferredLanguage("en");
            foundation::set_current_locale("en_US");
            foundation::set_current_time_zone("UTC");
            return true;
        }();
        static_cast<void>(environment_ready);
        std::shared_ptr<edvira::Store> storage = std::move(*edvira::Store::open(file, false).value);
        store = EDVDataStore::install(storage, dispatch::clock());
    }
    ~Fixture() { EDVDataStore::uninstall(); }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    std::filesystem::path file;
    BareQueries bare;
    std::shared_ptr<EDVDataStore> store;
};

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
    Fixture fixture(n);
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
    Fixture fixture(100000);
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
    Fixture fixture(100000);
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
