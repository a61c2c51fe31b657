// Whole-process timings of oxel_stats against its anchors, measured in one run and pair by pair: each
// round starts every command once, in turn, so that a change in the machine's load falls on all alike.
//
//   oxel_stats_process_bench live [ROUNDS]      this machine: oxel_stats, cat /proc/diskstats, iostat -d
//   oxel_stats_process_bench snapshot [ROUNDS]  generated snapshots of 1,000 and 10,000 disks with 100
//                                               containers of 10 volumes: time, peak memory, file size
//   oxel_stats_process_bench capture [ROUNDS]   a fake /sys of 10,000 disks: registry_snapshot against
//                                               the live report of the same tree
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

sample run(const command& c)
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
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    s.seconds = now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not succeed\n", c.label.c_str());
        std::exit(1);
    }
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs every command once per round, after a few rounds of warm-up; answers each command's samples.
std::vector<std::vector<sample>> run_rounds(const std::vector<command>& commands, int rounds)
{
    std::vector<std::vector<sample>> samples(commands.size());
    const int warmup = std::max(3, rounds / 10);
    for (int r = -warmup; r < rounds; ++r) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            // Alternate the order, so that neither command always runs first.
            const std::size_t k = r % 2 == 0 ? i : commands.size() - 1 - i;
            const sample s = run(commands[k]);
            if (r >= 0) {
                samples[k].push_back(s);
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
    const auto samples = run_rounds(commands, rounds);
    std::printf("live mode, %d rounds, medians\n", rounds);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::printf("  %-22s %8.3f ms   %5.2fx cat (median of pair ratios)\n", commands[i].label.c_str(),
            median(seconds_of(samples[i])) * 1e3, median_ratio(samples[i], samples[0]));
    }
    return 0;
}

// A snapshot of a phone with `disks` whole disks and `containers` composite containers of 10 volumes.
std::string generate(int disks, int containers)
{
    std::string s
        = R"({"classes": {"IOMedia": "IOService", "OrvexOXELMedia": "IOMedia", "OrvexOXELVolume": "IOMedia"},
"entries": [
)";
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
    for (int c = 0; c < containers; ++c) {
        std::snprintf(line, sizeof line,
            R"j({"id": "main%d", "class": "IOMedia", "properties": {"BSD Name": "main%ds1", "Whole": false, "TierType": "Main"}},
{"id": "second%d", "class": "IOMedia", "properties": {"BSD Name": "second%ds1", "Whole": false, "TierType": "Secondary"}},
{"id": "scheme%d", "class": "OrvexOXELContainerScheme", "parents": ["main%d", "second%d"], "properties": {"OXELComposited": true, "Statistics": {"Operations (Read)": 7, "Bytes (Read)": 28672, "Operations (Write)": 3, "Bytes (Write)": 12288}}},
{"id": "media%d", "class": "OrvexOXELMedia", "parents": ["scheme%d"], "properties": {"BSD Name": "cdisk%d", "Whole": true}},
{"id": "container%d", "class": "OrvexOXELContainer", "parents": ["media%d"], "properties": {"Statistics": {"Blocks Migrated": %d}},
 "driver": {"methods": {"28": {"output": {"tier_mode": 2, "main_size_blocks": 62514774, "main_free_blocks": 18336102, "capacity_size_blocks": 15591936, "capacity_free_blocks": 9807361}}}},
 "space": {"free_extents": [)j",
            c, c, c, c, c, c, c, c, c, c, c, c, c);
        s += line;
        for (int i = 0; i < 64; ++i) {
            s += std::to_string(1 + (i * 37 + c) % 5000) + (i == 63 ? "" : ", ");
        }
        s += R"(], "volumes": [)";
        for (int v = 0; v < 10; ++v) {
            s += R"({"files": [)";
            for (int f = 0; f < 40; ++f) {
                s += std::to_string((f * 7919 + v * 31 + c) % 3000000) + (f == 39 ? "" : ", ");
            }
            s += R"(], "directories": [3, 1, 4, 1, 5, 9, 2, 6], "snapshots": 2, "root_tree_nodes": 14, )"
                 R"("extentref_tree_nodes": 9, "extents": 1804})";
            s += v == 9 ? "" : ", ";
        }
        s += "]}},\n";
        for (int v = 0; v < 10; ++v) {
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
long peak_kib(const command& c, const std::filesystem::path& dir)
{
    const std::string out = (dir / "peak").string();
    command measured = c;
    measured.argv.insert(measured.argv.begin(), { PEAK_MEMORY, out });
    long peak = 0;
    for (int i = 0; i < 3; ++i) {
        run(measured);
        long kib = 0;
        std::ifstream { out } >> kib;
        peak = std::max(peak, kib);
    }
    return peak;
}

int snapshot(const std::string& tool, const std::string& dom_reader, int rounds)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "oxel_stats_bench";
    std::filesystem::create_directories(dir);
    struct size_case {
        int disks;
        std::string path;
        std::uintmax_t bytes;
    };
    std::vector<size_case> sizes;
    for (const int disks : { 1000, 10000 }) {
        const std::string path = (dir / ("phone-" + std::to_string(disks) + ".json")).string();
        std::ofstream { path } << generate(disks, 100);
        sizes.push_back({ disks, path, std::filesystem::file_size(path) });
    }
    std::vector<command> commands;
    for (const auto& s : sizes) {
        commands.push_back(
            { std::to_string(s.disks) + " disks", { tool, "-e" }, { "DEVICE_REGISTRY_SNAPSHOT=" + s.path } });
    }
    if (!dom_reader.empty()) {
        for (const auto& s : sizes) {
            commands.push_back(
                { std::to_string(s.disks) + " disks, ordered_json DOM", { dom_reader, s.path }, {} });
        }
    }
    const auto samples = run_rounds(commands, rounds);
    std::printf("snapshot mode, %d rounds, 100 containers of 10 volumes, medians\n", rounds);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto& s = sizes[i % sizes.size()];
        const long peak = peak_kib(commands[i], dir);
        std::printf("  %-30s file %8.1f KiB  %8.2f ms  peak %8ld KiB = %5.2fx file\n",
            commands[i].label.c_str(), static_cast<double>(s.bytes) / 1024.0,
            median(seconds_of(samples[i])) * 1e3, peak,
            static_cast<double>(peak) * 1024.0 / static_cast<double>(s.bytes));
    }
    std::printf("  time of 10,000 disks / 1,000 disks: %.2fx (file %.2fx)\n",
        median(seconds_of(samples[1])) / median(seconds_of(samples[0])),
        static_cast<double>(sizes[1].bytes) / static_cast<double>(sizes[0].bytes));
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
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "oxel_stats_bench";
    const std::filesystem::path root = dir / "sys-10000";
    generate_sysfs(root, 10000);
    const std::string sysfs = "DEVICE_REGISTRY_SYSFS=" + root.string();
    const std::string file = (dir / "capture-10000.json").string();
    const std::vector<command> commands = {
        { "oxel_stats (live report)", { tool }, { sysfs } },
        { "registry_snapshot", { recorder }, { sysfs } },
        { "registry_snapshot -o FILE", { recorder, "-o", file }, { sysfs } },
    };
    const auto samples = run_rounds(commands, rounds);
    std::printf("capture mode, 10,000 disks, %d rounds, medians\n", rounds);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::printf("  %-28s %8.2f ms   %5.2fx the live report (median of pair ratios)\n",
            commands[i].label.c_str(), median(seconds_of(samples[i])) * 1e3,
            median_ratio(samples[i], samples[0]));
    }
    std::printf("  capture file %.1f KiB\n", static_cast<double>(std::filesystem::file_size(file)) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "live";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : (mode == "live" ? 300 : mode == "capture" ? 50 : 20);
    if (mode == "live") {
        return live(OXEL_STATS_BINARY, rounds);
    }
    if (mode == "snapshot") {
        return snapshot(OXEL_STATS_BINARY, ORDERED_JSON_READER, rounds);
    }
    if (mode == "capture") {
        return capture(OXEL_STATS_BINARY, REGISTRY_SNAPSHOT_BINARY, rounds);
    }
    std::fprintf(stderr, "usage: %s live|snapshot|capture [ROUNDS]\n", argv[0]);
    return 1;
}
