// Whole-process timings of oxel_stats against its anchors, measured in one run and pair by pair: each
// round starts every command once, in turn, so that a change in the machine's load falls on all alike.
//
//   oxel_stats_process_bench live [ROUNDS]      this machine: oxel_stats, cat /proc/diskstats, iostat -d
//   oxel_stats_process_bench write AXIS SIZE FILE   writes the snapshot of one size of one axis
//   oxel_stats_process_bench snapshot [ROUNDS [AXIS]]
//       generated snapshots growing along each axis (disks, containers, volumes, free extents, buckets):
//       oxel_stats -e against a simdjson parse of the same file, peak memory, growth from size to size
//   oxel_stats_process_bench capture [ROUNDS]
//       a fake /sys of 10,000 disks: registry_snapshot against the live report of the same tree
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch.h"

extern char** environ;

namespace {

struct command {
    std::string label;
    std::vector<std::string> argv;
    std::vector<std::string> env; // added to this process's environment
};

struct sample {
    double seconds = 0;
};

double now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

support::Result<sample> run(const command& c)
{
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        env_text.emplace_back(*e);
    }
    env_text.insert(env_text.end(), c.env.begin(), c.env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = c.argv;
    std::vector<char*> argv;
    for (auto& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    sample s;
    const double start = now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return support::Status(support::Code::io, "cannot start " + c.argv[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    s.seconds = now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return support::Status(support::Code::io, c.label + " did not succeed");
    }
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs every command once per round, after a few rounds of warm-up; answers each command's samples.
support::Result<std::vector<std::vector<sample>>> run_rounds(const std::vector<command>& commands, int rounds)
{
    std::vector<std::vector<sample>> samples(commands.size());
    const int warmup = std::max(3, rounds / 10);
    for (int r = -warmup; r < rounds; ++r) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            // Alternate the order, so that neither command always runs first.
            const std::size_t k = r % 2 == 0 ? i : commands.size() - 1 - i;
            const auto s = run(commands[k]);
            if (!s.ok()) {
                return s.status();
            }
            if (r >= 0) {
                samples[k].push_back(s.value());
            }
        }
    }
    return samples;
}

std::vector<double> seconds_of(const std::vector<sample>& samples)
{
    std::vector<double> v;
    for (const auto& s : samples) {
        v.push_back(s.seconds);
    }
    return v;
}

// The median over the rounds of one command's time divided by the anchor's time in the same round.
double median_ratio(const std::vector<sample>& a, const std::vector<sample>& anchor)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ratios.push_back(a[i].seconds / anchor[i].seconds);
    }
    return median(ratios);
}

int live(const std::string& tool, int rounds)
{
    const std::vector<command> commands = {
        { "cat /proc/diskstats", { "cat", "/proc/diskstats" }, {} },
        { "oxel_stats", { tool }, {} },
        { "iostat -d", { "iostat", "-d" }, {} },
    };
    const auto ran = run_rounds(commands, rounds);
    if (!ran.ok()) {
        return bench_scratch::failed(ran.status());
    }
    const auto& samples = ran.value();
    std::printf("live mode, %d rounds, medians\n", rounds);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::printf("  %-22s %8.3f ms   %5.2fx cat (median of pair ratios)\n", commands[i].label.c_str(),
            median(seconds_of(samples[i])) * 1e3, median_ratio(samples[i], samples[0]));
    }
    return 0;
}

// The benchmark's files, in a folder of this run's own: two runs at once must not write over each other's
// snapshot while the other's commands read it.
support::Result<std::filesystem::path> work_directory()
{
    return bench_scratch::file("oxel_stats_bench." + std::to_string(getpid()));
}

// What a generated snapshot holds: every axis along which a snapshot grows.
struct shape {
    int disks = 0;
    int containers = 0;
    int volumes = 0; // per container
    int free_extents = 0; // per container
    int files = 0; // per volume
    int buckets = 0; // > 0: each container carries a computed result of this many buckets instead
};

void append_disks(std::string& s, int disks)
{
    char line[1024];
    for (int d = 0; d < disks; ++d) {
        std::snprintf(line, sizeof line,
            R"j({"id": "driver%d", "class": "IOBlockStorageDriver", "name": "IOBlockStorageDriver", "properties": {"Statistics": {"Operations (Read)": %d, "Bytes (Read)": %lld, "Total Time (Read)": %lld, "Operations (Write)": %d, "Bytes (Write)": %lld, "Total Time (Write)": %lld}}},
{"id": "disk%d", "class": "IOMedia", "name": "Media %d", "parents": ["driver%d"], "properties": {"BSD Name": "disk%d", "Whole": true, "Preferred Block Size": 4096}},
)j",
            d, 1000 + d, 4096LL * (1000 + d), 123456789LL * d, 500 + d, 4096LL * (500 + d), 98765432LL * d, d,
            d, d, d);
        s += line;
    }
}

void append_result(std::string& s, int buckets)
{
    s += R"(, "statistics_result": {"Histogram for free extents sizes, number of buckets is": )"
        + std::to_string(buckets);
    for (int b = 0; b < buckets; ++b) {
        s += ", \"free_extents_hist_" + std::to_string(b) + "\": \"[" + std::to_string(b) + ", "
            + std::to_string(b + 1) + ") blocks: " + std::to_string(b * 7 % 1000) + "\"";
    }
    s += R"(, "Number of volumes": 1, "vol_1": {"Number of files": 40, "Number of directories": 8, )"
         R"("Number of snapshots": 2, "Root tree node count": 14, "Extentref tree node count": 9, )"
         R"("Number of extents": 1804, )"
         R"("Histogram for number of files of sizes in a specific range, number of buckets is": )"
        + std::to_string(buckets);
    for (int b = 0; b < buckets; ++b) {
        s += ", \"files_sizes_hist_" + std::to_string(b) + "\": \"[" + std::to_string(b) + ", "
            + std::to_string(b + 1) + ") bytes: " + std::to_string(b * 3 % 100) + "\"";
    }
    s += R"(, "Histogram for number of files per directory, number of buckets is": 0}})";
}

void append_space(std::string& s, const shape& g, int c)
{
    s += R"(, "space": {"free_extents": [)";
    for (int i = 0; i < g.free_extents; ++i) {
        s += std::to_string(1 + (i * 37 + c) % 5000) + (i + 1 == g.free_extents ? "" : ", ");
    }
    s += R"(], "volumes": [)";
    for (int v = 0; v < g.volumes; ++v) {
        s += R"({"files": [)";
        for (int f = 0; f < g.files; ++f) {
            s += std::to_string((f * 7919 + v * 31 + c) % 3000000) + (f + 1 == g.files ? "" : ", ");
        }
        s += R"(], "directories": [3, 1, 4, 1, 5, 9, 2, 6], "snapshots": 2, "root_tree_nodes": 14, )"
             R"("extentref_tree_nodes": 9, "extents": 1804})";
        s += v + 1 == g.volumes ? "" : ", ";
    }
    s += "]}";
}

std::string generate(const shape& g)
{
    std::string s
        = R"({"classes": {"IOMedia": "IOService", "OrvexOXELMedia": "IOMedia", "OrvexOXELVolume": "IOMedia"},
"entries": [
)";
    append_disks(s, g.disks);
    char line[2048];
    for (int c = 0; c < g.containers; ++c) {
        std::snprintf(line, sizeof line,
            R"j({"id": "main%d", "class": "IOMedia", "properties": {"BSD Name": "main%ds1", "Whole": false, "TierType": "Main"}},
{"id": "second%d", "class": "IOMedia", "properties": {"BSD Name": "second%ds1", "Whole": false, "TierType": "Secondary"}},
{"id": "scheme%d", "class": "OrvexOXELContainerScheme", "parents": ["main%d", "second%d"], "properties": {"OXELComposited": true, "Statistics": {"Operations (Read)": 7, "Bytes (Read)": 28672, "Operations (Write)": 3, "Bytes (Write)": 12288}}},
{"id": "media%d", "class": "OrvexOXELMedia", "parents": ["scheme%d"], "properties": {"BSD Name": "cdisk%d", "Whole": true}},
{"id": "container%d", "class": "OrvexOXELContainer", "parents": ["media%d"], "properties": {"Statistics": {"Blocks Migrated": %d}},
 "driver": {"methods": {"28": {"output": {"tier_mode": 2, "main_size_blocks": 62514774, "main_free_blocks": 18336102, "capacity_size_blocks": 15591936, "capacity_free_blocks": 9807361}}}})j",
            c, c, c, c, c, c, c, c, c, c, c, c, c);
        s += line;
        if (g.buckets > 0) {
            append_result(s, g.buckets);
        } else {
            append_space(s, g, c);
        }
        s += "},\n";
        for (int v = 0; v < g.volumes; ++v) {
            std::snprintf(line, sizeof line,
                R"j({"id": "vol%d-%d", "class": "OrvexOXELVolume", "name": "Volume %d", "parents": ["container%d"], "properties": {"BSD Name": "cdisk%ds%d", "Statistics": {"Bytes Read": %d, "Bytes Written": %d}}},
)j",
                c, v, v, c, c, v + 1, c * 1000 + v, c * 100 + v);
            s += line;
        }
    }
    s += R"({"id": "root", "class": "IOService"}]})";
    s += "\n";
    return s;
}

// The command's own peak resident memory in KiB, the largest of a few runs.
support::Result<long> peak_kib(const command& c, const std::filesystem::path& dir)
{
    const std::string out = (dir / "peak").string();
    command measured = c;
    measured.argv.insert(measured.argv.begin(), { PEAK_MEMORY, out });
    long peak = 0;
    for (int i = 0; i < 3; ++i) {
        if (const auto ran = run(measured); !ran.ok()) {
            return ran.status();
        }
        long kib = 0;
        std::ifstream { out } >> kib;
        peak = std::max(peak, kib);
    }
    return peak;
}

struct axis {
    std::string name;
    std::vector<std::pair<std::string, shape>> sizes; // each 10 times the one before
};

std::vector<axis> all_axes()
{
    return {
        { "disks", { { "1k disks", { 1000 } }, { "10k disks", { 10000 } }, { "100k disks", { 100000 } } } },
        { "containers",
            { { "1k containers", { 0, 1000, 10, 64, 40 } },
                { "10k containers", { 0, 10000, 10, 64, 40 } } } },
        { "volumes",
            { { "10k volumes", { 0, 1, 10000, 64, 4 } }, { "100k volumes", { 0, 1, 100000, 64, 4 } } } },
        { "free extents",
            { { "100k free extents", { 0, 1, 1, 100000, 4 } },
                { "1M free extents", { 0, 1, 1, 1000000, 4 } } } },
        { "buckets",
            { { "10k buckets", { 0, 1, 1, 0, 0, 10000 } }, { "100k buckets", { 0, 1, 1, 0, 0, 100000 } } } },
    };
}

// Writes one of the benchmark's snapshots, for a profiler: the axis and the position of the size in it.
int write_snapshot(const std::string& name, std::size_t index, const std::string& path)
{
    for (const auto& a : all_axes()) {
        if (a.name == name && index < a.sizes.size()) {
            std::ofstream { path } << generate(a.sizes[index].second);
            return 0;
        }
    }
    std::fprintf(stderr, "no axis %s with a size %zu\n", name.c_str(), index);
    return 1;
}

// Every axis at each of its sizes: oxel_stats -e against a simdjson parse of the same file, pair by pair.
int snapshot(const std::string& tool, const std::string& anchor, int rounds, const std::string& only)
{
    const auto made = work_directory();
    if (!made.ok()) {
        return bench_scratch::failed(made.status());
    }
    const std::filesystem::path& dir = made.value();
    std::filesystem::create_directories(dir);
    const std::vector<axis> axes = all_axes();
    // What the process holds before it reads a snapshot (its own pages, the C library, the stack),
    // measured on a snapshot that holds the root alone: the peak less this is the replay's own.
    long start_kib = 0;
    {
        const std::string path = (dir / "replay.json").string();
        std::ofstream { path } << generate(shape {});
        const auto empty = peak_kib({ "empty", { tool, "-e" }, { "DEVICE_REGISTRY_SNAPSHOT=" + path } }, dir);
        std::filesystem::remove(path);
        if (!empty.ok()) {
            return bench_scratch::failed(empty.status());
        }
        start_kib = empty.value();
    }
    std::printf(
        "snapshot replay, %d rounds, medians; ratio = median of per-round ratios to simdjson\n", rounds);
    std::printf("peak: the whole process's; above start: less its %ld KiB on a snapshot of the root alone\n",
        start_kib);
    std::printf("  %-20s %11s %10s %10s %7s %10s %7s %11s %14s\n", "size", "file KiB", "oxel_stats",
        "simdjson", "ratio", "peak KiB", "x file", "above start", "simdjson peak");
    for (const auto& a : axes) {
        if (!only.empty() && a.name != only) {
            continue;
        }
        std::vector<double> times;
        std::vector<double> bytes;
        for (const auto& [label, g] : a.sizes) {
            const std::string path = (dir / "replay.json").string();
            {
                std::ofstream out { path };
                out << generate(g);
            }
            const auto size = static_cast<double>(std::filesystem::file_size(path));
            const std::vector<command> commands = {
                { "simdjson", { anchor, path }, {} },
                { label, { tool, "-e" }, { "DEVICE_REGISTRY_SNAPSHOT=" + path } },
            };
            const auto ran = run_rounds(commands, rounds);
            const auto measured = ran.ok() ? peak_kib(commands[1], dir) : support::Result<long>(ran.status());
            const auto anchor_measured
                = measured.ok() ? peak_kib(commands[0], dir) : support::Result<long>(measured.status());
            if (!anchor_measured.ok()) {
                std::filesystem::remove_all(dir);
                return bench_scratch::failed(anchor_measured.status());
            }
            const auto& samples = ran.value();
            const long peak = measured.value();
            const long anchor_peak = anchor_measured.value();
            const double t = median(seconds_of(samples[1]));
            std::printf("  %-20s %11.0f %8.2f ms %7.2f ms %7.2f %10ld %7.2f %11.2f %10ld KiB\n",
                label.c_str(), size / 1024.0, t * 1e3, median(seconds_of(samples[0])) * 1e3,
                median_ratio(samples[1], samples[0]), peak, static_cast<double>(peak) * 1024.0 / size,
                static_cast<double>(peak - start_kib) * 1024.0 / size, anchor_peak);
            times.push_back(t);
            bytes.push_back(size);
            std::filesystem::remove(path);
        }
        for (std::size_t i = 1; i < times.size(); ++i) {
            std::printf("  %-20s growth: file %.2fx, time %.2fx\n", a.sizes[i].first.c_str(),
                bytes[i] / bytes[i - 1], times[i] / times[i - 1]);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}

// A fake /sys of `disks` whole disks, each with a stat file, a block size, a link in class/block and,
// for every tenth disk, one partition.
void generate_sysfs(const std::filesystem::path& root, int disks)
{
    namespace fs = std::filesystem;
    fs::remove_all(root);
    fs::create_directories(root / "class" / "block");
    for (int d = 0; d < disks; ++d) {
        const std::string name = "sd" + std::to_string(d);
        const fs::path disk = root / "block" / name;
        fs::create_directories(disk / "queue");
        std::ofstream { disk / "stat" } << 1000 + d << " 17 " << 8 * (1000 + d) << " " << 3 * d << " "
                                        << 500 + d << " 9 " << 8 * (500 + d) << " " << 2 * d << " 0 " << d
                                        << " " << 5 * d << " 0 0 0 0 0 0\n";
        std::ofstream { disk / "queue" / "logical_block_size" } << (d % 2 == 0 ? "512\n" : "4096\n");
        fs::create_symlink("../../block/" + name, root / "class" / "block" / name);
        if (d % 10 == 0) {
            fs::create_directories(disk / (name + "p1"));
            std::ofstream { disk / (name + "p1") / "partition" } << "1\n";
            fs::create_symlink(
                "../../block/" + name + "/" + name + "p1", root / "class" / "block" / (name + "p1"));
        }
    }
}

int capture(const std::string& tool, const std::string& recorder, int rounds)
{
    const auto made = work_directory();
    if (!made.ok()) {
        return bench_scratch::failed(made.status());
    }
    const std::filesystem::path& dir = made.value();
    const std::filesystem::path root = dir / "sys-10000";
    generate_sysfs(root, 10000);
    const std::string sysfs = "DEVICE_REGISTRY_SYSFS=" + root.string();
    const std::string file = (dir / "capture-10000.json").string();
    const std::vector<command> commands = {
        { "oxel_stats (live report)", { tool }, { sysfs } },
        { "registry_snapshot", { recorder }, { sysfs } },
        { "registry_snapshot -o FILE", { recorder, "-o", file }, { sysfs } },
    };
    const auto ran = run_rounds(commands, rounds);
    if (!ran.ok()) {
        std::filesystem::remove_all(dir);
        return bench_scratch::failed(ran.status());
    }
    const auto& samples = ran.value();
    std::printf("capture mode, 10,000 disks, %d rounds, medians\n", rounds);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::printf("  %-28s %8.2f ms   %5.2fx the live report (median of pair ratios)\n",
            commands[i].label.c_str(), median(seconds_of(samples[i])) * 1e3,
            median_ratio(samples[i], samples[0]));
    }
    std::printf("  capture file %.1f KiB\n", static_cast<double>(std::filesystem::file_size(file)) / 1024.0);
    std::filesystem::remove_all(dir);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "live";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : (mode == "live" ? 300 : mode == "capture" ? 50 : 10);
    if (mode == "live") {
        return live(OXEL_STATS_BINARY, rounds);
    }
    if (mode == "snapshot") {
        // OXEL_STATS names another build to measure, an earlier one for instance.
        const char* other = std::getenv("OXEL_STATS");
        return snapshot(
            other != nullptr ? other : OXEL_STATS_BINARY, SIMDJSON_PARSE, rounds, argc > 3 ? argv[3] : "");
    }
    if (mode == "capture") {
        return capture(OXEL_STATS_BINARY, REGISTRY_SNAPSHOT_BINARY, rounds);
    }
    if (mode == "write" && argc == 5) {
        return write_snapshot(argv[2], static_cast<std::size_t>(std::atoi(argv[3])), argv[4]);
    }
    std::fprintf(stderr,
        "usage: %s live [ROUNDS] | snapshot [ROUNDS [AXIS]] | capture [ROUNDS] | write AXIS SIZE FILE\n",
        argv[0]);
    return 1;
}
