// How fast the hosts start, as whole processes against their anchors, measured in one run and round by
// round: each round starts every command of a group once, in an order that alternates, so that a change
// in the machine's load falls on all of them alike. The commands started against /bin/true are one
// group and the store's page against sqlite3 another, so that no command runs right after an unrelated
// one that leaves the processor's caches cold for it (the two 5 to 10 ms runs of the store's group slow a
// C++ program started after them by a tenth, and /bin/true hardly at all); --mixed runs all six in
// one group. Figures are medians over the rounds; a ratio is the median of the per-round ratios.
//
//   startup_bench [ROUNDS] [--mixed]    (200 rounds by default)
//
//   settings_host --help                     against /bin/true                 target: within 2x
//   quickpane_host -c ''                     against /bin/true                 target: within 3x
//   settings_host --store F -c show          against sqlite3 F running the     target: within 1.5x
//     (a store of 100,000 activities)          page's same three queries
//   a C++ program that does nothing          against /bin/true                 the floor under both hosts
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "edvira/store.h"
#include "scratch.h"
#include "student_store.h"

extern char** environ;

namespace {

constexpr int kActivities = 100000;

struct Command {
    const char* label;
    std::vector<std::string> argv;
    std::string input; // a file for standard input, or none
};

double now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

support::Result<double> run(const Command& c)
{
    std::vector<std::string> text = c.argv;
    std::vector<char*> argv;
    for (auto& a : text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(
        &actions, 0, c.input.empty() ? "/dev/null" : c.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double start = now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return support::Status(support::Code::io, "cannot start " + c.argv[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return support::Status(support::Code::io, std::string(c.label) + " did not succeed");
    }
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The page's three queries as the store runs them for the first page: the 8 newest activities, their
// additional items, and their contexts.
support::Result<std::filesystem::path> queries_file()
{
    auto made = bench_scratch::file("handset_startup_bench_queries.sql");
    if (!made.ok()) {
        return made;
    }
    const std::filesystem::path& file = made.value();
    std::ofstream(file)
        << "SELECT object_id, parent_object_id, date_last_modified, progress, duration, "
           "primary_item_identifier FROM activities ORDER BY date_last_modified DESC, rowid "
           "LIMIT 8;\n"
           "SELECT a.activity_object_id, a.item_object_id, i.kind, i.object_id, "
           "i.parent_object_id, i.identifier, i.title, i.date_created, i.score, i.max_score, "
           "i.quantity, i.value_type, i.value FROM activity_additional_items a LEFT JOIN items i "
           "ON i.object_id = a.item_object_id WHERE a.activity_object_id IN (SELECT object_id "
           "FROM activities ORDER BY date_last_modified DESC, rowid LIMIT 8) ORDER BY "
           "a.activity_object_id, a.position;\n"
           "SELECT object_id, title, type, app_identifier FROM contexts WHERE object_id IN "
           "(SELECT parent_object_id FROM activities ORDER BY date_last_modified DESC, rowid "
           "LIMIT 8) LIMIT -1;\n";
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 200;
    bool mixed = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--mixed")
            mixed = true;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    const auto made_store = student_bench::store_file(kActivities);
    const auto queries = made_store.ok() ? queries_file() : made_store;
    if (!queries.ok()) {
        return bench_scratch::failed(queries.status());
    }
    const std::string store = made_store.value().string();
    const std::vector<Command> commands = {
        { "/bin/true", { "/bin/true" }, {} },
        { "settings_host --help", { SETTINGS_HOST, "--help" }, {} },
        { "quickpane_host -c ''", { QUICKPANE_HOST, "-c", "" }, {} },
        { "sqlite3 F (3 queries)", { SQLITE3, store }, queries.value().string() },
        { "settings_host --store F -c show", { SETTINGS_HOST, "--store", store, "-c", "show" }, {} },
        { "C++ program doing nothing", { CXX_FLOOR }, {} },
    };
    const std::vector<std::vector<std::size_t>> groups = mixed
        ? std::vector<std::vector<std::size_t>> { { 0, 1, 2, 3, 4, 5 } }
        : std::vector<std::vector<std::size_t>> { { 0, 1, 2, 5 }, { 3, 4 } };
    for (const Command& c : commands) {
        // warm the page cache
        if (const auto ran = run(c); !ran.ok())
            return bench_scratch::failed(ran.status());
    }
    std::vector<std::vector<double>> times(commands.size());
    std::vector<double> help_ratio, quickpane_ratio, show_ratio, floor_ratio;
    for (const std::vector<std::size_t>& group : groups) {
        const auto in_group = [&group](std::size_t k) { return std::ranges::find(group, k) != group.end(); };
        for (int r = 0; r < rounds; ++r) {
            std::vector<double> t(commands.size());
            for (std::size_t i = 0; i < group.size(); ++i) {
                const std::size_t k = group[r % 2 == 0 ? i : group.size() - 1 - i];
                const auto ran = run(commands[k]);
                if (!ran.ok())
                    return bench_scratch::failed(ran.status());
                t[k] = ran.value();
            }
            for (const std::size_t k : group)
                times[k].push_back(t[k]);
            if (in_group(0)) {
                help_ratio.push_back(t[1] / t[0]);
                quickpane_ratio.push_back(t[2] / t[0]);
                floor_ratio.push_back(t[5] / t[0]);
            }
            if (in_group(3))
                show_ratio.push_back(t[4] / t[3]);
        }
    }
    std::printf("%d rounds; %d activities in the store; %s\n\n", rounds, kActivities,
        mixed ? "all six commands in one group"
              : "the commands against /bin/true, then the store's page against sqlite3");
    std::printf("| command | median |\n|---|---|\n");
    for (std::size_t i = 0; i < commands.size(); ++i)
        std::printf("| `%s` | %.2f ms |\n", commands[i].label, median(times[i]) * 1e3);
    std::printf("\n| ratio | median | target |\n|---|---|---|\n");
    std::printf("| `settings_host --help` / `/bin/true` | %.2f | 2 |\n", median(help_ratio));
    std::printf("| `quickpane_host -c ''` / `/bin/true` | %.2f | 3 |\n", median(quickpane_ratio));
    std::printf("| `settings_host --store F -c show` / `sqlite3 F` | %.2f | 1.5 |\n", median(show_ratio));
    std::printf("| a C++ program doing nothing / `/bin/true` | %.2f | (the floor) |\n", median(floor_ratio));
    return 0;
}
