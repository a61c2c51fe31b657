// Show More on a store of a million activities, as a person meets it: the whole settings_host
// process opening the student page and tapping "Show More" (row 9), against the bare query of every
// activity row on a connection of its own, each in a fresh process so that its time and peak memory
// are its own. Rounds alternate the order; figures are medians.
//   show_more_bench [ACTIVITIES [ROUNDS]]     default 1,000,000 activities, 3 rounds
#include "student_store.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What one child process cost: wall time, and its peak resident memory in KiB, the unit in which
// Linux gives ru_maxrss.
struct Run {
    double seconds = 0;
    long peak_kib = 0;
};

// Runs a command in a fresh process with its output thrown away.
support::Result<Run> run(const std::vector<std::string>& command)
{
    // The pointers borrow the words' own buffers, so command has to stay unchanged until the child
    // has called execv.
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    // The clock starts before fork, so the figure covers process creation, loading and exit as
    // well as the work itself.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only standard output is discarded; what a child writes to standard error still reaches
        // the terminal.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit keeps the child from flushing stdio buffers copied
        // from the parent, and 127 makes the status check in the parent report the failure.
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    // wait4 gives the usage of this one child, where getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children waited for so far.
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return support::Status(support::Code::io, "show_more_bench: " + command[0] + " failed");
    }
    return Run { seconds, usage.ru_maxrss };
}

// Every activity row, newest first, each column read as the store reads it.
int bare_query(const char* file)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        return 1;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT object_id, parent_object_id, date_last_modified, progress, duration, primary_item_identifier "
        "FROM activities ORDER BY date_last_modified DESC, rowid",
        -1, &statement, nullptr);
    // A sum that gives every column read a use: a text of 36 bytes adds 36, a number 0.5 adds 0.
    // It has no meaning beyond that.
    std::size_t bytes = 0;
    std::size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int i = 0; i < 6; ++i) {
            if (sqlite3_column_type(statement, i) == SQLITE_TEXT) {
                bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))).size();
            } else {
                bytes += static_cast<std::size_t>(sqlite3_column_double(statement, i));
            }
        }
        ++rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    std::printf("%zu rows, %zu\n", rows, bytes);
    return 0;
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; an even count gives
// the upper middle one, as values[2] of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

// Plays three parts: with --bare or --make it is the child that does one job and exits, otherwise
// it is the parent that starts those children and settings_host and prints the table.
int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--bare") {
        return bare_query(argv[2]);
    }
    if (argc == 3 && std::string(argv[1]) == "--make") {
        const auto made = student_bench::store_file(std::atoi(argv[2]));
        return made.ok() ? 0 : bench_scratch::failed(made.status());
    }
    const int activities = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    // execv does not search PATH, so both programs need a real path; settings_host is looked for
    // in this binary's own directory.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string host = (self.parent_path() / "settings_host").string();
    // Building the store in a child keeps that work's memory out of this process, from which the
    // measured children are forked.
    if (const auto made = run({ self.string(), "--make", std::to_string(activities) }); !made.ok()) {
        return bench_scratch::failed(made.status());
    }
    // Asked again here for the path, which the child's exit status cannot carry.
    const auto made = student_bench::store_file(activities);
    if (!made.ok()) {
        return bench_scratch::failed(made.status());
    }
    const std::string file = made.value().string();

    struct Figure {
        const char* name;
        std::vector<std::string> command;
        std::vector<double> seconds;
        std::vector<double> peak;
    };
    // The bare query has to stay first, since figures[0] is the anchor of the last column.
    std::vector<Figure> figures = {
        { "bare query of all rows", { self.string(), "--bare", file }, {}, {} },
        { "settings_host: Show More", { host, "--store", file, "-c", "tap 9" }, {}, {} },
        { "settings_host: Show More, then show", { host, "--store", file, "-c", "tap 9; show" }, {}, {} },
    };
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < figures.size(); ++i) {
            // Even rounds run 0, 1, 2 and odd rounds 2, 1, 0.
            Figure& figure = figures[round % 2 == 0 ? i : figures.size() - 1 - i];
            const auto ran = run(figure.command);
            if (!ran.ok()) {
                return bench_scratch::failed(ran.status());
            }
            const Run& r = ran.value();
            figure.seconds.push_back(r.seconds);
            figure.peak.push_back(static_cast<double>(r.peak_kib));
        }
    }
    const double anchor = median(figures[0].seconds);
    std::printf("%d activities, %d rounds, medians\n", activities, rounds);
    std::printf("%-40s %10s %12s %8s\n", "", "time", "peak", "x bare");
    for (const Figure& figure : figures) {
        const double t = median(figure.seconds);
        // The peak goes from KiB to MiB; a median of 3.0 s against an anchor of 2.0 s prints 1.50,
        // and the bare row prints 1.00.
        std::printf("%-40s %9.2fs %9.0f MiB %8.2f\n", figure.name, t, median(figure.peak) / 1024, t / anchor);
    }
    return 0;
}
