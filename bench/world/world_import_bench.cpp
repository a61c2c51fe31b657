// A world of many activities imported by the whole settings_host process (`--world FILE --store DB
// -c ''`, and into memory without --store), against SQLite's own bulk insert of the same rows into
// the same schema: one connection, one transaction, prepared statements, the rows made in memory
// before the clock starts; once a row a statement, once 32 rows a statement with the date index
// made after the rows. Each round runs every command once, in an order that
// alternates, so the machine's load falls on all alike; figures are medians over the rounds and a
// ratio is the median of the per-round ratios. Peak memory is the import process's own.
//
//   world_import_bench [ACTIVITIES] [ROUNDS]      default 1000000 activities, 3 rounds
#include "edvira/store.h"
#include "scratch.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

// Times four ways of loading the same generated activities and prints their medians, ratios and
// peak memory. activity() is the single source of the rows: world_file writes them as JSON for the
// host process, and main keeps them in a vector for the direct SQLite inserts. Each round calls
// bare_insert_seconds twice, plain and batched, and run_import twice, into a file and into memory.
// The constants written here as JSON and there as bound values have to stay equal, or the two
// sides no longer store the same data.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kContexts = 1000;
constexpr int kApps = 20;

// One generated row in the forms both sides need: date is the text for the world file, seconds the
// same moment as the number bound into SQLite.
struct Activity {
    std::string object_id;
    std::string parent_object_id;
    std::string date;
    double seconds = 0;
    std::string additional[2];
};

// Text past 95 characters is cut without notice, so longer output is put together from several
// calls. The attribute lets the compiler check the arguments against the pattern.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...)
{
    char text[96];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// Depends on nothing but i and n, so the file and the vector get identical rows even when the file
// was made by an earlier run. n must not be zero; the callers' loops over i < n see to that.
Activity activity(long i, long n)
{
    // Spreads the dates over the rows, so that they do not arrive in date order.
    const long s = (i * 7919) % n;
    Activity a;
    a.object_id = format("act-%07ld", i);
    a.parent_object_id = format("ctx-%06ld", (i * 31) % kContexts);
    // Days stop at 28, which makes the date valid in every month, as the unchecked dereference
    // below requires. For i = 1 and n = 1,000,000, s is 7919 and the date 2026-12-24T23:59:11Z.
    // The fields repeat every 25,200 values of s, so a large world has many activities with equal
    // dates.
    a.date = format(
        "2026-%02ld-%02ldT%02ld:%02ld:%02ldZ", 1 + s % 12, 1 + s % 28, s % 24, s % 60, (s / 60) % 60);
    a.seconds = *edvira::parse_rfc3339(a.date);
    a.additional[0] = a.object_id + "-quantity";
    a.additional[1] = a.object_id + "-binary";
    return a;
}

// The world file of n activities, made once per size in the benchmarks' folder (scratch.h).
support::Result<fs::path> world_file(long n)
{
    // A file already made under this name is used as it is, so a change to the text written below
    // takes effect only under another name.
    auto made = bench_scratch::file("handset_world_bench_" + std::to_string(n) + "_v1.json");
    if (!made.ok()) {
        return made;
    }
    const fs::path& file = made.value();
    const auto before = bench_scratch::made_before(file);
    if (!before.ok()) {
        return before.status();
    }
    if (before.value()) {
        return file;
    }
    const auto made_partial = bench_scratch::partial(file);
    if (!made_partial.ok()) {
        return made_partial;
    }
    const fs::path& partial = made_partial.value();
    std::ofstream out(partial, std::ios::binary);
    // The role and browse_sync given here have their counterparts in the first inserts of
    // bare_insert_seconds.
    out << "{\"user\": {\"roles\": [1]}, \"browse_sync\": false,\n\"apps\": [";
    for (int a = 0; a < kApps; ++a) {
        out << (a ? "," : "") << format("{\"appIdentifier\": \"app-%03d\", \"bundleIdentifier\": ", a)
            << format("\"org.example.App%d\"}", a);
    }
    out << "],\n\"contexts\": [";
    for (int c = 0; c < kContexts; ++c) {
        out << (c ? ",\n" : "")
            << format("{\"objectID\": \"ctx-%06d\", \"title\": \"Context %d\", \"type\": %d, ", c, c, c % 10)
            << format("\"appIdentifier\": \"app-%03d\"}", c % kApps);
    }
    out << "],\n\"activities\": [\n";
    for (long i = 0; i < n; ++i) {
        const Activity a = activity(i, n);
        // The additional items are only named: the file has no items section, and the bare insert
        // writes no item rows either.
        out << (i ? ",\n" : "") << "{\"objectID\": \"" << a.object_id << "\", \"parentObjectID\": \""
            << a.parent_object_id << "\", \"dateLastModified\": \"" << a.date
            << "\", \"progress\": 0.5, \"duration\": 3725, \"primaryActivityItemIdentifier\": \"score\", "
               "\"additionalActivityItems\": [\""
            << a.additional[0] << "\", \"" << a.additional[1] << "\"]}";
    }
    out << "\n]}\n";
    // Closing flushes what is still buffered, so the check that follows also catches a write that
    // fails at the very end, such as on a full disk.
    out.close();
    if (!out) {
        fs::remove(partial);
        return bench_scratch::refusal(file, "cannot be written");
    }
    if (support::Status published = bench_scratch::publish(partial, file); !published.ok()) {
        return published;
    }
    return file;
}

// SQLite's own bulk insert of the rows the import writes, into a new store file: one row per
// statement with the indexes kept as rows arrive (plain), or many rows per statement with the
// secondary index made after them (batched, as the import writes).
struct Bulk {
    std::size_t rows_per_statement = 1;
    // Dropping and making the index both happen inside the timed transaction, so their cost is
    // counted.
    bool index_after = false;
};

// Repeats one group of placeholders per row: 3 columns and 2 rows give " VALUES (?, ?, ?), (?, ?,
// ?)". SQLite numbers them from 1, left to right across the rows, and the binding arithmetic in
// bare_insert_seconds relies on that.
std::string rows_sql(const char* insert, int columns, std::size_t rows)
{
    std::string row = "(";
    for (int c = 0; c < columns; ++c) {
        row += c == 0 ? "?" : ", ?";
    }
    row += ")";
    std::string sql = insert;
    for (std::size_t r = 0; r < rows; ++r) {
        sql += r == 0 ? " VALUES " : ", ";
        sql += row;
    }
    return sql;
}

// Answers the seconds from BEGIN to the end of COMMIT. Creating the file and its schema comes
// before the clock starts, and finalizing and closing come after it stops. The file is left in
// place; the next call removes it, and main does so after the last round.
support::Result<double> bare_insert_seconds(
    const std::vector<Activity>& activities, const fs::path& db_file, Bulk bulk)
{
    fs::remove(db_file);
    // The store's own schema and settings, then closed.
    if (auto made = edvira::Store::open(db_file); !made.ok()) {
        return std::move(made).status();
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // SQLite's first error; the statements after it are still run, and the insert answers it at the end.
    std::string failed;
    // Keeps the first message only, since a failed prepare makes the later steps on that statement
    // fail as well and would hide the cause.
    const auto note_failure = [&] {
        if (failed.empty()) {
            failed = sqlite3_errmsg(db);
        }
    };
    const auto prepare = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            note_failure();
        }
        return statement;
    };
    // The reset makes the statement ready for new bindings; SQLite does not accept a bind on a
    // statement that has been stepped and not reset.
    const auto run = [&](sqlite3_stmt* statement) {
        if (sqlite3_step(statement) != SQLITE_DONE) {
            note_failure();
        }
        sqlite3_reset(statement);
    };
    // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so the string has to live
    // until the statement has run. The loops below keep their strings in the same pass as run(),
    // and the activities outlive the whole call.
    const auto text = [](sqlite3_stmt* statement, int index, const std::string& value) {
        sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    };
    const Clock::time_point start = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
        "INSERT INTO current_user (singleton) VALUES (0); INSERT INTO current_user_roles VALUES (1);"
        "INSERT INTO settings VALUES ('browse_sync', 0)",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* app = prepare("INSERT INTO apps (app_identifier, bundle_identifier) VALUES (?, ?)");
    for (int a = 0; a < kApps; ++a) {
        const std::string id = format("app-%03d", a);
        const std::string bundle = format("org.example.App%d", a);
        text(app, 1, id);
        text(app, 2, bundle);
        run(app);
    }
    sqlite3_stmt* context
        = prepare("INSERT INTO contexts (object_id, title, type, app_identifier) VALUES (?, ?, ?, ?)");
    for (int c = 0; c < kContexts; ++c) {
        const std::string id = format("ctx-%06d", c);
        const std::string title = format("Context %d", c);
        const std::string app_id = format("app-%03d", c % kApps);
        text(context, 1, id);
        text(context, 2, title);
        sqlite3_bind_int64(context, 3, c % 10);
        text(context, 4, app_id);
        run(context);
    }
    if (bulk.index_after) {
        // The name must be the one in the store's schema, and the CREATE INDEX after the rows has
        // to restore the same index.
        sqlite3_exec(db, "DROP INDEX activities_by_date", nullptr, nullptr, nullptr);
    }
    const std::size_t per = bulk.rows_per_statement;
    sqlite3_stmt* insert
        = prepare(rows_sql("INSERT INTO activities (object_id, parent_object_id, "
                           "date_last_modified, progress, duration, primary_item_identifier)",
            6, per)
                      .c_str());
    // Twice as many rows as the activities statement, for two additional items each. At 32
    // activities both statements have 192 placeholders: 32 x 6 and 64 x 3.
    sqlite3_stmt* additional = prepare(rows_sql(
        "INSERT INTO activity_additional_items (activity_object_id, position, item_object_id)", 3, 2 * per)
                                           .c_str());
    static const std::string primary = "score";
    // Works in whole groups, because the number of placeholders is fixed when the statement is
    // prepared; 1,000,000 activities make 31,250 groups of 32.
    for (std::size_t first = 0; first + per <= activities.size(); first += per) {
        for (std::size_t r = 0; r < per; ++r) {
            const Activity& a = activities[first + r];
            // Parameters bound before this row: the second row, r = 1, starts at parameter 7.
            const int p = static_cast<int>(r) * 6;
            text(insert, p + 1, a.object_id);
            text(insert, p + 2, a.parent_object_id);
            sqlite3_bind_double(insert, p + 3, a.seconds);
            sqlite3_bind_double(insert, p + 4, 0.5);
            sqlite3_bind_double(insert, p + 5, 3725);
            text(insert, p + 6, primary);
            for (int k = 0; k < 2; ++k) {
                // The same offset for the item rows, two per activity and three columns wide: r =
                // 1 and k = 1 give 9, so parameters 10 to 12.
                const int q = (static_cast<int>(r) * 2 + k) * 3;
                text(additional, q + 1, a.object_id);
                sqlite3_bind_int64(additional, q + 2, k);
                text(additional, q + 3, a.additional[k]);
            }
        }
        run(insert);
        run(additional);
    }
    if (bulk.index_after) {
        sqlite3_exec(db, "CREATE INDEX activities_by_date ON activities (date_last_modified DESC)", nullptr,
            nullptr, nullptr);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        note_failure();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Statements must be finalized before the close, which otherwise refuses with SQLITE_BUSY.
    // Finalizing a null statement, left by a failed prepare, does nothing.
    for (sqlite3_stmt* statement : { app, context, insert, additional }) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    if (!failed.empty()) {
        return support::Status(support::Code::io, failed);
    }
    return seconds;
}

struct ProcessRun {
    double seconds = 0;
    long peak_kib = 0;
};

// Runs the host under the peak_memory program, which gets the result file as its first argument
// and the host's command line after it. An empty db_file leaves out --store, so the import stays
// in memory. The seconds cover the whole process from spawn to exit, start-up included.
support::Result<ProcessRun> run_import(const fs::path& world, const fs::path& db_file)
{
    const auto made_peak = bench_scratch::file("handset_world_bench_peak.txt");
    if (!made_peak.ok()) {
        return made_peak.status();
    }
    const fs::path& peak = made_peak.value();
    std::vector<std::string> args
        = { PEAK_MEMORY, peak.string(), SETTINGS_HOST_BINARY, "--world", world.string() };
    if (!db_file.empty()) {
        // Each import starts without a database file; removing the old one is not timed.
        fs::remove(db_file);
        args.insert(args.end(), { "--store", db_file.string() });
    }
    args.insert(args.end(), { "-c", "" });
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn. The
    // closing null marks the end of the list.
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not report through errno. It takes
    // argv[0] as a path, without searching PATH.
    if (const int error = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ); error != 0) {
        return support::Status(support::Code::io, std::string("posix_spawn: ") + std::strerror(error));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProcessRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return support::Status(
            support::Code::io, "settings_host failed (status " + std::to_string(status) + ")");
    }
    // Read only after the process has ended. The next run uses the same file, so runs must not
    // overlap.
    std::ifstream(peak) >> run.peak_kib;
    return run;
}

// Takes a copy, so sorting leaves the caller's rounds in order. The list must not be empty. An
// even count gives the mean of the middle two: 1, 2, 3, 4 give 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    const long n = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto made_world = world_file(n);
    // Each step passes on an earlier failure, so the one check on made_import covers all three
    // paths.
    const auto made_bare = made_world.ok() ? bench_scratch::file("handset_world_bench_bare.db") : made_world;
    const auto made_import
        = made_bare.ok() ? bench_scratch::file("handset_world_bench_import.db") : made_bare;
    if (!made_import.ok()) {
        return bench_scratch::failed(made_import.status());
    }
    const fs::path& world = made_world.value();
    const fs::path& bare_db = made_bare.value();
    const fs::path& import_db = made_import.value();
    const double file_kib = static_cast<double>(fs::file_size(world)) / 1024;
    std::vector<Activity> activities;
    activities.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
        activities.push_back(activity(i, n));
    }

    const Bulk plain {};
    const Bulk batched { 32, true };
    // One entry per round in each list, added only when all four measurements of the round
    // succeeded.
    std::vector<double> bare, best, to_file, to_memory, file_ratio, memory_ratio, file_best, memory_best,
        file_peak, memory_peak;
    for (int round = 0; round < rounds; ++round) {
        double b = 0;
        double bb = 0;
        ProcessRun f;
        ProcessRun m;
        // The round's measurements in turn, up to the first that cannot be made.
        support::Status done;
        // Once done holds an error, the remaining calls of the round return at once, and the first
        // error is the one reported.
        const auto bare_into = [&](double& into, Bulk bulk) {
            if (!done.ok()) {
                return;
            }
            auto measured = bare_insert_seconds(activities, bare_db, bulk);
            if (measured.ok()) {
                into = measured.value();
            } else {
                done = std::move(measured).status();
            }
        };
        const auto import_into = [&](ProcessRun& into, const fs::path& db_file) {
            if (!done.ok()) {
                return;
            }
            auto measured = run_import(world, db_file);
            if (measured.ok()) {
                into = measured.value();
            } else {
                done = std::move(measured).status();
            }
        };
        // Odd rounds run the same four in reverse, so none of them always comes first or last. The
        // empty path asks for the import into memory.
        if (round % 2 == 0) {
            bare_into(b, plain);
            bare_into(bb, batched);
            import_into(f, import_db);
            import_into(m, {});
        } else {
            import_into(m, {});
            import_into(f, import_db);
            bare_into(bb, batched);
            bare_into(b, plain);
        }
        if (!done.ok()) {
            return bench_scratch::failed(done);
        }
        bare.push_back(b);
        best.push_back(bb);
        to_file.push_back(f.seconds);
        to_memory.push_back(m.seconds);
        // Divides by the bare time of the same round, so a slow spell of the machine weighs on
        // both: 15 s against 10 s gives 1.5.
        file_ratio.push_back(f.seconds / b);
        memory_ratio.push_back(m.seconds / b);
        file_best.push_back(f.seconds / bb);
        memory_best.push_back(m.seconds / bb);
        file_peak.push_back(static_cast<double>(f.peak_kib));
        memory_peak.push_back(static_cast<double>(m.peak_kib));
        std::fprintf(stderr,
            "round %d: bare %.2f s, batched bare %.2f s, import to a file %.2f s, into memory %.2f s\n",
            round + 1, b, bb, f.seconds, m.seconds);
    }
    // The world file stays for the next run; only the databases are removed.
    fs::remove(bare_db);
    fs::remove(import_db);

    std::printf("world of %ld activities, %.0f KiB, %d rounds\n", n, file_kib, rounds);
    std::printf("%-36s %9s %8s %10s %12s %8s\n", "", "median", "x bare", "x batched", "peak KiB", "x file");
    std::printf("%-36s %8.2fs %8.2f\n", "bare insert, a row a statement", median(bare), 1.0);
    // Here "x bare" is the quotient of two medians, while the import rows below print the median
    // of the per-round ratios.
    std::printf("%-36s %8.2fs %8.2f %10.2f\n", "bare insert, 32 rows, index after", median(best),
        median(best) / median(bare), 1.0);
    // The last column is the median peak divided by the size of the world file, both in KiB.
    std::printf("%-36s %8.2fs %8.2f %10.2f %12.0f %8.2f\n", "settings_host --world --store", median(to_file),
        median(file_ratio), median(file_best), median(file_peak), median(file_peak) / file_kib);
    std::printf("%-36s %8.2fs %8.2f %10.2f %12.0f %8.2f\n", "settings_host --world (in memory)",
        median(to_memory), median(memory_ratio), median(memory_best), median(memory_peak),
        median(memory_peak) / file_kib);
    return 0;
}
