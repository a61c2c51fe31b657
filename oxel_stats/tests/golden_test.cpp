// Golden transcripts of oxel_stats: each case is a registry (a snapshot, or a fake /sys tree) and the
// arguments, and the exact standard output, standard error and exit status of the real program.
#include <temp_tree.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct transcript {
    std::string out;
    std::string err;
    int status = -1;
};

std::string read_file(const std::string& path)
{
    std::ifstream in { path, std::ios::binary };
    return { std::istreambuf_iterator<char> { in }, {} };
}

// Runs the program as "oxel_stats" (so that getopt's messages name it so) with the registry variables
// set as given and every other variable of this process kept.
transcript run_oxel_stats(const std::vector<std::string>& args, const std::vector<std::string>& registry_env,
    const std::string& scratch)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view { *e }.rfind("DEVICE_REGISTRY_", 0) != 0) {
            env.emplace_back(*e);
        }
    }
    env.insert(env.end(), registry_env.begin(), registry_env.end());
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv_text { "oxel_stats" };
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const std::string out_path = scratch + "/stdout";
    const std::string err_path = scratch + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    transcript t;
    if (posix_spawn(&pid, OXEL_STATS_BINARY, &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        t.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    t.out = read_file(out_path);
    t.err = read_file(err_path);
    return t;
}

// Tabs and line ends made visible, so that a difference in white space shows in a failure.
std::string visible(const std::string& text)
{
    std::string v;
    for (const char c : text) {
        if (c == '\t') {
            v += "\\t";
        } else if (c == '\n') {
            v += "\\n\n";
        } else {
            v += c;
        }
    }
    return v;
}

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string snapshot(const std::vector<std::string>& entries, const std::string& top = "")
{
    std::string text
        = R"j({"classes": {"OrvexNANDDriver": "IOBlockStorageDriver"}, )j" + top + R"j("entries": [)j";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        text += (i == 0 ? "\n  " : ",\n  ") + entries[i];
    }
    return text + "\n]}\n";
}

// A whole disk named name whose driver carries the given "Statistics" members.
std::string disk(
    const std::string& name, const std::string& statistics, const std::string& media_members = "")
{
    return R"j({"id": ")j" + name
        + R"j(-driver", "class": "IOBlockStorageDriver", "properties": {"Statistics": {)j" + statistics
        + "}}},\n  " + R"j({"id": ")j" + name + R"j(", "class": "IOMedia", "parents": [")j" + name
        + R"j(-driver"], "properties": {"BSD Name": ")j" + name + R"j(", "Whole": true)j" + media_members
        + "}}";
}

// One container on media "disk<n>": scheme, media and container, with members added to the scheme
// and the container entries (each starting with a comma).
std::string container(
    const std::string& n, const std::string& scheme_members, const std::string& container_members)
{
    return R"j({"id": "scheme)j" + n + R"j(", "class": "OrvexOXELContainerScheme")j" + scheme_members
        + "},\n  " + R"j({"id": "media)j" + n + R"j(", "class": "OrvexOXELMedia", "parents": ["scheme)j" + n
        + R"j("], "properties": {"BSD Name": "disk)j" + n + R"j("}},)j" + "\n  " + R"j({"id": "container)j"
        + n + R"j(", "class": "OrvexOXELContainer", "parents": ["media)j" + n + R"j("])j" + container_members
        + "}";
}

std::string driver(const std::string& output)
{
    return R"j(, "driver": {"methods": {"28": {"output": {)j" + output + "}}}}";
}

// A container entry without a parent, so that only its extended statistics are printed.
std::string bare_container(const std::string& id, const std::string& members)
{
    return R"j({"id": ")j" + id + R"j(", "class": "OrvexOXELContainer")j" + members + "}";
}

// Fixed texts of the cases: should building one throw, the program fails before any case runs.
// NOLINTBEGIN(cert-err58-cpp)
const std::string no_disks = "Totals for all 0 disks:\n"
                             "\t0 read requests, transfered 0 bytes in 0.000000000 seconds\n"
                             "\t0 write requests, transfered 0 bytes in 0.000000000 seconds\n";
const std::string one_disk_totals_header = "Totals for all 1 disks:\n";
const std::string free_extents = "\tFree extents histogram:\n";
const std::string usage = "usage: -e for extended statics\n";
const std::string match_failure = "Cannot find entries matching IOMedia - general failure\n";
const std::string six_keys = R"j("Operations (Read)": 1, "Bytes (Read)": 2, "Total Time (Read)": 3, )j"
                             R"j("Operations (Write)": 4, "Bytes (Write)": 5, "Total Time (Write)": 6)j";
const std::string six_keys_lines = "\t1 read requests, transfered 2 bytes in 0.000000003 seconds\n"
                                   "\t4 write requests, transfered 5 bytes in 0.000000006 seconds\n";

// A container with contents for the statistics library: one volume.
const std::string space_members
    = R"j(, "space": {"free_extents": [1, 3, 3], "volumes": [{"files": [0, 5], "directories": [2], "snapshots": 1, )j"
      R"j("root_tree_nodes": 2, "extentref_tree_nodes": 3, "extents": 4}]})j";
const std::string space_counters = "\t\t[1, 2) blocks: 1\n"
                                   "\t\t[2, 4) blocks: 2\n"
                                   "\tVolume vol_1:\n"
                                   "\t\tnum_of_files = 2\n"
                                   "\t\tvol_num_of_dirs_ref = 1\n"
                                   "\t\tvol_num_of_snaps_ref = 1\n"
                                   "\t\tvol_root_tree_node_count = 2\n"
                                   "\t\tvol_extref_tree_node_count = 3\n"
                                   "\t\tvol_num_of_extents = 4\n";
const std::string space_plain = no_disks + free_extents + space_counters
    + "\t\tfile sizes hitogram:\n"
      "\t\tfile per direcotories hitogram:\n";
const std::string space_extended = no_disks + free_extents + space_counters
    + "\t\tfile sizes hitogram:\n"
      "\t\t\t[0, 1) bytes: 1\n"
      "\t\t\t[1, 2) bytes: 0\n"
      "\t\t\t[2, 4) bytes: 0\n"
      "\t\t\t[4, 8) bytes: 1\n"
      "\t\tfile per direcotories hitogram:\n"
      "\t\t\t[0, 1) files: 0\n"
      "\t\t\t[1, 2) files: 0\n"
      "\t\t\t[2, 4) files: 1\n";
// NOLINTEND(cert-err58-cpp)

// The smallest report of a container on disk<n> that passes every test.
std::string plain_report(const std::string& n)
{
    return "OXEL Cointainer: disk" + n + "\n\tNo statistics exported\n\tThe number of volumes is 0 \n"
        + free_extents;
}

// A result that names the container it came from in its one free-extent bucket.
std::string tagged_result(const std::string& tag)
{
    return R"j(, "statistics_result": {"Histogram for free extents sizes, number of buckets is": 1, )j"
           R"j("free_extents_hist_0": ")j"
        + tag + R"j("})j";
}

struct golden_case {
    std::string name;
    std::optional<std::string> snapshot; // written to a file named by the variable
    // Files of a fake /sys when there is no snapshot; a content "-> TARGET" makes a symbolic link.
    std::vector<std::pair<std::string, std::string>> sysfs;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
};

std::vector<golden_case> golden_cases()
{
    const std::string long_name(300, 'x');
    return {
        // The command line.
        { "option -e hands the flag to the library", snapshot({ bare_container("c", space_members) }), {},
            { "-e" }, space_extended, "", 0 },
        { "without -e the file histograms are left out", snapshot({ bare_container("c", space_members) }), {},
            {}, space_plain, "", 0 },
        { "-e twice acts as once", snapshot({ bare_container("c", space_members) }), {}, { "-e", "-e" },
            space_extended, "", 0 },
        { "--extended-statistics acts as -e", snapshot({ bare_container("c", space_members) }), {},
            { "--extended-statistics" }, space_extended, "", 0 },
        { "operands change nothing", snapshot({ bare_container("c", space_members) }), {},
            { "disk0", "-e", "more" }, space_extended, "", 0 },
        { "an unknown short option", snapshot({}), {}, { "-x" }, "",
            "oxel_stats: invalid option -- 'x'\n" + usage, 1 },
        { "an unknown option after -e", snapshot({}), {}, { "-e", "-q" }, "",
            "oxel_stats: invalid option -- 'q'\n" + usage, 1 },
        { "an unknown long option", snapshot({}), {}, { "--verbose" }, "",
            "oxel_stats: unrecognized option '--verbose'\n" + usage, 1 },
        { "an argument to --extended-statistics", snapshot({}), {}, { "--extended-statistics=yes" }, "",
            "oxel_stats: option '--extended-statistics' doesn't allow an argument\n" + usage, 1 },

        // The disk report and its totals.
        { "no whole disk at all", snapshot({}), {}, {}, no_disks, "", 0 },
        { "disks and their totals, each counter into its own total",
            snapshot(
                { disk("disk0",
                      R"j("Operations (Read)": 10, "Bytes (Read)": 4096, "Total Time (Read)": 1500000000, )j"
                      R"j("Operations (Write)": 3, "Bytes (Write)": 512, "Total Time (Write)": 7)j",
                      R"j(, "Preferred Block Size": 4096)j"),
                    disk("disk1",
                        R"j("Operations (Read)": 1, "Bytes (Read)": 512, "Total Time (Read)": 999999999, )j"
                        R"j("Operations (Write)": 2, "Bytes (Write)": 1024, "Total Time (Write)": 3000000000)j",
                        R"j(, "Preferred Block Size": 512)j") }),
            {}, {},
            "Device: disk0, block size 4096\n"
            "\t10 read requests, transfered 4096 bytes in 1.500000000 seconds\n"
            "\t3 write requests, transfered 512 bytes in 0.000000007 seconds\n"
            "Device: disk1, block size 512\n"
            "\t1 read requests, transfered 512 bytes in 0.999999999 seconds\n"
            "\t2 write requests, transfered 1024 bytes in 3.000000000 seconds\n"
            "Totals for all 2 disks:\n"
            "\t11 read requests, transfered 4608 bytes in 2.499999999 seconds\n"
            "\t5 write requests, transfered 1536 bytes in 3.000000007 seconds\n",
            "", 0 },
        { "a driver with only \"Bytes (Write)\", a disk without block size",
            snapshot({ disk("disk0", R"j("Bytes (Write)": 4096)j") }), {}, {},
            "Device: disk0, block size 0\n"
            "\t0 read requests, transfered 0 bytes in 0.000000000 seconds\n"
            "\t0 write requests, transfered 4096 bytes in 0.000000000 seconds\n"
                + one_disk_totals_header
                + "\t0 read requests, transfered 0 bytes in 0.000000000 seconds\n"
                  "\t0 write requests, transfered 4096 bytes in 0.000000000 seconds\n",
            "", 0 },
        { "a driver of a class derived from IOBlockStorageDriver",
            snapshot({ R"j({"id": "nand", "class": "OrvexNANDDriver", "properties": {"Statistics": {)j"
                    + six_keys + "}}}",
                R"j({"id": "disk0", "class": "IOMedia", "parents": ["nand"], )j"
                R"j("properties": {"BSD Name": "disk0", "Whole": true}})j" }),
            {}, {},
            "Device: disk0, block size 0\n" + six_keys_lines + one_disk_totals_header + six_keys_lines, "",
            0 },
        { "conversions that lose keep what the conversion left",
            snapshot({ disk("disk0",
                R"j("Operations (Read)": 18446744073709551615, "Bytes (Read)": 2.5, "Total Time (Read)": -1)j",
                R"j(, "Preferred Block Size": 4096.9)j") }),
            {}, {},
            "Device: disk0, block size 4096\n"
            "\t-1 read requests, transfered 2 bytes in 18446744073.709551615 seconds\n"
            "\t0 write requests, transfered 0 bytes in 0.000000000 seconds\n"
                + one_disk_totals_header
                + "\t-1 read requests, transfered 2 bytes in 18446744073.709551615 seconds\n"
                  "\t0 write requests, transfered 0 bytes in 0.000000000 seconds\n",
            "", 0 },
        { "totals wrap around as 64-bit words instead of overflowing",
            snapshot({ disk("disk0", R"j("Bytes (Read)": 9223372036854775807)j"),
                disk("disk1", R"j("Bytes (Read)": 9223372036854775807)j") }),
            {}, {},
            "Device: disk0, block size 0\n"
            "\t0 read requests, transfered 9223372036854775807 bytes in 0.000000000 seconds\n"
            "\t0 write requests, transfered 0 bytes in 0.000000000 seconds\n"
            "Device: disk1, block size 0\n"
            "\t0 read requests, transfered 9223372036854775807 bytes in 0.000000000 seconds\n"
            "\t0 write requests, transfered 0 bytes in 0.000000000 seconds\n"
            "Totals for all 2 disks:\n"
            "\t0 read requests, transfered -2 bytes in 0.000000000 seconds\n"
            "\t0 write requests, transfered 0 bytes in 0.000000000 seconds\n",
            "", 0 },
        { "a BSD name longer than the record keeps its first 254 bytes",
            snapshot({ disk(long_name, six_keys) }), {}, {},
            "Device: " + long_name.substr(0, 254) + ", block size 0\n" + six_keys_lines
                + one_disk_totals_header + six_keys_lines,
            "", 0 },
        { "a disk whose parent is not a block-storage driver is skipped",
            snapshot({ R"j({"id": "p", "class": "PartitionScheme", "properties": {"Statistics": {)j"
                    + six_keys + "}}}",
                R"j({"id": "disk0", "class": "IOMedia", "parents": ["p"], "properties": {"BSD Name": "disk0", "Whole": true}})j" }),
            {}, {}, no_disks, "", 0 },
        { "a driver without \"Statistics\" is skipped",
            snapshot({ R"j({"id": "d", "class": "IOBlockStorageDriver"})j",
                R"j({"id": "disk0", "class": "IOMedia", "parents": ["d"], "properties": {"BSD Name": "disk0", "Whole": true}})j" }),
            {}, {}, no_disks, "", 0 },
        { "a driver with none of the six keys is skipped",
            snapshot({ disk("disk0", R"j("Queue Depth": 3)j") }), {}, {}, no_disks, "", 0 },
        { "a disk without \"BSD Name\" is skipped",
            snapshot({ R"j({"id": "d", "class": "IOBlockStorageDriver", "properties": {"Statistics": {)j"
                    + six_keys + "}}}",
                R"j({"id": "disk0", "class": "IOMedia", "parents": ["d"], "properties": {"Whole": true}})j" }),
            {}, {}, no_disks, "", 0 },
        { "a disk without a parent is skipped",
            snapshot(
                { R"j({"id": "disk0", "class": "IOMedia", "properties": {"BSD Name": "disk0", "Whole": true}})j" }),
            {}, {}, no_disks, "", 0 },
        { "a disk whose properties cannot be read is skipped",
            snapshot({ R"j({"id": "d", "class": "IOBlockStorageDriver", "properties": {"Statistics": {)j"
                    + six_keys + "}}}",
                R"j({"id": "disk0", "class": "IOMedia", "parents": ["d"], "properties_error": 2, )j"
                R"j("properties": {"BSD Name": "disk0", "Whole": true}})j" }),
            {}, {}, no_disks, "", 0 },
        { "media that are not whole do not match",
            snapshot({ disk("disk0", six_keys, R"j(, "Whole": false)j")
                           .replace(disk("disk0", six_keys).find("\"Whole\": true"), 14, ""),
                R"j({"id": "d1", "class": "IOBlockStorageDriver", "properties": {"Statistics": {)j" + six_keys
                    + "}}}",
                R"j({"id": "disk1", "class": "IOMedia", "parents": ["d1"], "properties": {"BSD Name": "disk1", "Whole": 1}})j" }),
            {}, {}, no_disks, "", 0 },
        { "skipped disks add nothing to the totals",
            snapshot({ disk("disk0", R"j("Queue Depth": 3)j"), disk("disk1", six_keys) }), {}, {},
            "Device: disk1, block size 0\n" + six_keys_lines + one_disk_totals_header + six_keys_lines, "",
            0 },
        { "the disk match fails",
            snapshot({ disk("disk0", six_keys) }, R"j("match_errors": {"IOMedia": 5}, )j"), {}, {}, "",
            "Cannot find entries matching IOMedia - device busy\n", 1 },
        { "a code without a text of its own", snapshot({}, R"j("match_errors": {"IOMedia": -3}, )j"), {}, {},
            "", "Cannot find entries matching IOMedia - unknown error (-3)\n", 1 },

        // The container report.
        { "the container match fails after the disk report",
            snapshot({ disk("disk0", six_keys) }, R"j("match_errors": {"OrvexOXELContainer": 2}, )j"), {}, {},
            "Device: disk0, block size 0\n" + six_keys_lines + one_disk_totals_header + six_keys_lines,
            "Cannot find entries matching OrvexOXELContainer - not permitted\n", 1 },
        { "a scheme without \"OXELComposited\"",
            snapshot({ container("5", "", driver(R"j("tier_mode": 1)j")) }), {}, {},
            no_disks + plain_report("5"), "", 0 },
        { "a scheme with \"OXELComposited\" false",
            snapshot({ container(
                "5", R"j(, "properties": {"OXELComposited": false})j", driver(R"j("tier_mode": 1)j")) }),
            {}, {}, no_disks + plain_report("5"), "", 0 },
        { "a composite container with a capacity size of 0 prints only its main tier",
            snapshot(
                { R"j({"id": "main", "class": "IOMedia", "properties": {"BSD Name": "disk0s1", "TierType": "Main"}})j",
                    R"j({"id": "second", "class": "IOMedia", "properties": {"BSD Name": "disk1s1", "TierType": "Secondary"}})j",
                    container("5",
                        R"j(, "parents": ["main", "second"], "properties": {"OXELComposited": true})j",
                        driver(R"j("tier_mode": 2, "main_size_blocks": 100, "main_free_blocks": 40, )j"
                               R"j("capacity_free_blocks": 9)j")) }),
            {}, {},
            no_disks
                + "OXEL Tandex Cointainer: disk5\n"
                  "\tMain tier on disk0s1: size 100 blocks, 40 blocks free\n"
                  "\tNo statistics exported\n"
                  "\tThe number of volumes is 0 \n"
                + free_extents,
            "", 0 },
        { "a composite container with both tiers",
            snapshot(
                { R"j({"id": "second", "class": "IOMedia", "properties": {"BSD Name": "disk1s1", "TierType": "Secondary"}})j",
                    R"j({"id": "main", "class": "IOMedia", "properties": {"BSD Name": "disk0s1", "TierType": "Main"}})j",
                    container("5",
                        R"j(, "parents": ["second", "main"], "properties": {"OXELComposited": true})j",
                        driver(R"j("tier_mode": 2, "main_size_blocks": 100, "main_free_blocks": 40, )j"
                               R"j("capacity_size_blocks": 50, "capacity_free_blocks": 9)j")) }),
            {}, {},
            no_disks
                + "OXEL Tandex Cointainer: disk5\n"
                  "\tMain tier on disk0s1: size 100 blocks, 40 blocks free\n"
                  "\tCapacity tier on disk1s1: size 50 blocks, 9 blocks free\n"
                  "\tNo statistics exported\n"
                  "\tThe number of volumes is 0 \n"
                + free_extents,
            "", 0 },
        { "tier modes other than 2 print no tier line",
            snapshot({ container("5", "",
                           driver(R"j("tier_mode": 0, "main_size_blocks": 1, "capacity_size_blocks": 2)j")),
                container(
                    "6", "", driver(R"j("tier_mode": 1, "main_size_blocks": 1, "capacity_size_blocks": 2)j")),
                container("7", "",
                    driver(R"j("tier_mode": 3, "main_size_blocks": 1, "capacity_size_blocks": 2)j")) }),
            {}, {}, no_disks + plain_report("5") + plain_report("6") + plain_report("7"), "", 0 },
        { "tier mode 2 without a Main store prints an empty main tier name",
            snapshot(
                { R"j({"id": "second", "class": "IOMedia", "properties": {"BSD Name": "disk1s1", "TierType": "Secondary"}})j",
                    container("5", R"j(, "parents": ["second"], "properties": {"OXELComposited": true})j",
                        driver(R"j("tier_mode": 2, "main_size_blocks": 7, "capacity_size_blocks": 3)j")) }),
            {}, {},
            no_disks
                + "OXEL Tandex Cointainer: disk5\n"
                  "\tMain tier on : size 7 blocks, 0 blocks free\n"
                  "\tCapacity tier on disk1s1: size 3 blocks, 0 blocks free\n"
                  "\tNo statistics exported\n"
                  "\tThe number of volumes is 0 \n"
                + free_extents,
            "", 0 },
        { "of two Main stores the later one names the tier",
            snapshot(
                { R"j({"id": "a", "class": "IOMedia", "properties": {"BSD Name": "disk0s1", "TierType": "Main"}})j",
                    R"j({"id": "b", "class": "IOMedia", "properties": {"BSD Name": "disk0s2", "TierType": "Main"}})j",
                    container("5", R"j(, "parents": ["a", "b"], "properties": {"OXELComposited": true})j",
                        driver(R"j("tier_mode": 2, "main_size_blocks": 7)j")) }),
            {}, {},
            no_disks
                + "OXEL Tandex Cointainer: disk5\n"
                  "\tMain tier on disk0s2: size 7 blocks, 0 blocks free\n"
                  "\tNo statistics exported\n"
                  "\tThe number of volumes is 0 \n"
                + free_extents,
            "", 0 },
        { "stores that name no tier are passed over",
            snapshot(
                { R"j({"id": "a", "class": "IOService", "properties": {"BSD Name": "disk0s1", "TierType": "Main"}})j",
                    R"j({"id": "b", "class": "IOMedia", "properties": {"TierType": "Main"}})j",
                    R"j({"id": "c", "class": "IOMedia", "properties": {"BSD Name": "disk0s3", "TierType": "main"}})j",
                    R"j({"id": "d", "class": "IOMedia", "properties": {"BSD Name": "disk0s4"}})j",
                    container("5",
                        R"j(, "parents": ["a", "b", "c", "d"], "properties": {"OXELComposited": true})j",
                        driver(R"j("tier_mode": 2, "main_size_blocks": 7)j")) }),
            {}, {},
            no_disks
                + "OXEL Tandex Cointainer: disk5\n"
                  "\tMain tier on : size 7 blocks, 0 blocks free\n"
                  "\tNo statistics exported\n"
                  "\tThe number of volumes is 0 \n"
                + free_extents,
            "", 0 },
        { "stores are not looked at without \"OXELComposited\"",
            snapshot(
                { R"j({"id": "a", "class": "IOMedia", "properties": {"BSD Name": "disk0s1", "TierType": "Main"}})j",
                    container("5", R"j(, "parents": ["a"])j",
                        driver(R"j("tier_mode": 2, "main_size_blocks": 7)j")) }),
            {}, {},
            no_disks
                + "OXEL Cointainer: disk5\n"
                  "\tMain tier on : size 7 blocks, 0 blocks free\n"
                  "\tNo statistics exported\n"
                  "\tThe number of volumes is 0 \n"
                + free_extents,
            "", 0 },
        { "a disk's indirect BSD Name is copied; every other indirect text reads empty",
            snapshot({ R"j({"id": "d", "class": "IOBlockStorageDriver", "properties": {"Statistics": {)j"
                    + six_keys + "}}}",
                // One entry written over two lines.
                // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                R"j({"id": "disk0", "class": "IOMedia", "parents": ["d"], )j"
                R"j("properties": {"BSD Name": {"$indirect": "disk0"}, "Whole": true}})j",
                R"j({"id": "main", "class": "IOMedia", )j"
                R"j("properties": {"BSD Name": {"$indirect": "disk0s1"}, "TierType": "Main"}})j",
                R"j({"id": "scheme5", "class": "OrvexOXELContainerScheme", "parents": ["main"], )j"
                R"j("properties": {"OXELComposited": true}})j",
                R"j({"id": "media5", "class": "OrvexOXELMedia", "parents": ["scheme5"], )j"
                R"j("properties": {"BSD Name": {"$indirect": "disk5"}}})j",
                R"j({"id": "container5", "class": "OrvexOXELContainer", "parents": ["media5"])j"
                    + driver(R"j("tier_mode": 2, "main_size_blocks": 7)j") + "}",
                // One entry written over two lines.
                // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                R"j({"id": "v1", "class": "OrvexOXELVolume", "name": "Data", "parents": ["container5"], )j"
                R"j("properties": {"BSD Name": {"$indirect": "disk5s1"}}})j" }),
            {}, {},
            "Device: disk0, block size 0\n" + six_keys_lines + one_disk_totals_header + six_keys_lines
                + "OXEL Tandex Cointainer: \n"
                  "\tMain tier on : size 7 blocks, 0 blocks free\n"
                  "\tNo statistics exported\n"
                  "\t\tVolume Data on \n"
                  "\t\t\tNo statistics exported\n"
                  "\tThe number of volumes is 1 \n"
                + free_extents,
            "", 0 },
        { "with \"OXELComposited\" false the stores still name the tiers",
            snapshot(
                { R"j({"id": "a", "class": "IOMedia", "properties": {"BSD Name": "disk0s1", "TierType": "Main"}})j",
                    container("5", R"j(, "parents": ["a"], "properties": {"OXELComposited": false})j",
                        driver(R"j("tier_mode": 2, "main_size_blocks": 7)j")) }),
            {}, {},
            no_disks
                + "OXEL Cointainer: disk5\n"
                  "\tMain tier on disk0s1: size 7 blocks, 0 blocks free\n"
                  "\tNo statistics exported\n"
                  "\tThe number of volumes is 0 \n"
                + free_extents,
            "", 0 },
        { "container and scheme statistics",
            snapshot({ container("5",
                R"j(, "properties": {"Statistics": {"Bytes (Read)": 100, "Operations (Write)": 2}})j",
                driver(R"j("tier_mode": 1)j")
                    + R"j(, "properties": {"Statistics": {"b": 2, "a": -1, "Label": "text", "Ratio": 2.75}})j") }),
            {}, {},
            no_disks
                + "OXEL Cointainer: disk5\n"
                  "\tb = 2\n"
                  "\ta = -1\n"
                  "\tLabel = 0\n"
                  "\tRatio = 2\n"
                  "\t0 read requests, transfered 100 bytes\n"
                  "\t2 write requests, transfered 0 bytes\n"
                  "\tThe number of volumes is 0 \n"
                + free_extents,
            "", 0 },
        { "a scheme with none of the six keys prints no counter line",
            snapshot({ container(
                "5", R"j(, "properties": {"Statistics": {"Errors": 1}})j", driver(R"j("tier_mode": 1)j")) }),
            {}, {}, no_disks + plain_report("5"), "", 0 },
        { "volumes",
            snapshot({ container("5", "", driver(R"j("tier_mode": 1)j")),
                // One entry written over two lines.
                // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
                R"j({"id": "v1", "class": "OrvexOXELVolume", "name": "Data", "parents": ["container5"], )j"
                R"j("properties": {"BSD Name": "disk5s1", "Statistics": {"Bytes Read": 7, "Bytes Written": 8}}})j",
                R"j({"id": "v2", "class": "OrvexOXELVolume", "parents": ["container5"], "properties": {"BSD Name": "disk5s2"}})j",
                R"j({"id": "v3", "class": "OrvexOXELVolume", "name": "Hidden", "parents": ["container5"]})j",
                R"j({"id": "v4", "class": "IOService", "name": "Other", "parents": ["container5"], )j"
                R"j("properties": {"BSD Name": "disk5s4"}})j" }),
            {}, {},
            no_disks
                + "OXEL Cointainer: disk5\n"
                  "\tNo statistics exported\n"
                  "\t\tVolume Data on disk5s1\n"
                  "\t\t\tBytes Read = 7\n"
                  "\t\t\tBytes Written = 8\n"
                  "\t\tVolume on disk5s2\n"
                  "\t\t\tNo statistics exported\n"
                  "\t\tVolume Other on disk5s4\n"
                  "\t\t\tNo statistics exported\n"
                  "\tThe number of volumes is 3 \n"
                + free_extents,
            "", 0 },
        { "a failed connection, then a failed method 28: the messages run on one line",
            snapshot({ container("5", "", R"j(, "driver": {"open_error": 2})j" + tagged_result("five")),
                container(
                    "6", "", R"j(, "driver": {"methods": {"28": {"error": 5}}})j" + tagged_result("six")) }),
            {}, {}, no_disks + free_extents + "\t\tfive\n" + free_extents + "\t\tsix\n",
            "Cannot open connection to OXEL Container on disk5 - not permitted"
            "Cannot fetch information about OXEL Container disk6 - device busy\n",
            0 },
        { "a container without a driver, or without method 28",
            snapshot(
                { container("5", "", ""), container("6", "", R"j(, "driver": {"methods": {"27": {}}})j") }),
            {}, {}, no_disks + free_extents + free_extents,
            "Cannot fetch information about OXEL Container disk5 - unsupported function\n"
            "Cannot fetch information about OXEL Container disk6 - unsupported function\n",
            0 },
        { "containers whose report ends without a message still get their extended statistics",
            snapshot({ bare_container("no-media", tagged_result("no media")),
                R"j({"id": "m2", "class": "IOMedia", "properties": {"BSD Name": "disk2"}})j",
                R"j({"id": "c2", "class": "OrvexOXELContainer", "parents": ["m2"])j"
                    + tagged_result("not OXEL media") + "}",
                R"j({"id": "m3", "class": "OrvexOXELMedia"})j",
                R"j({"id": "c3", "class": "OrvexOXELContainer", "parents": ["m3"])j"
                    + tagged_result("no BSD Name") + "}",
                R"j({"id": "m4", "class": "OrvexOXELMedia", "properties": {"BSD Name": "disk4"}})j",
                R"j({"id": "c4", "class": "OrvexOXELContainer", "parents": ["m4"])j"
                    + driver(R"j("tier_mode": 1)j") + tagged_result("no scheme") + "}",
                R"j({"id": "s5", "class": "PartitionScheme"})j",
                R"j({"id": "m5", "class": "OrvexOXELMedia", "parents": ["s5"], "properties": {"BSD Name": "disk5"}})j",
                R"j({"id": "c5", "class": "OrvexOXELContainer", "parents": ["m5"])j"
                    + driver(R"j("tier_mode": 1)j") + tagged_result("not a scheme") + "}" }),
            {}, {},
            no_disks + free_extents + "\t\tno media\n" + free_extents + "\t\tnot OXEL media\n" + free_extents
                + "\t\tno BSD Name\n" + free_extents + "\t\tno scheme\n" + free_extents
                + "\t\tnot a scheme\n",
            "", 0 },

        // The extended statistics.
        { "buckets are looked up by index, 0 to the count less one",
            snapshot({ bare_container("c",
                R"j(, "statistics_result": {"free_extents_hist_2": "two", )j"
                R"j("free_extents_hist_0": "zero", "free_extents_hist_3": "three", )j"
                R"j("Histogram for free extents sizes, number of buckets is": 3, )j"
                R"j("free_extents_hist_1": "one"})j") }),
            {}, {}, no_disks + free_extents + "\t\tzero\n\t\tone\n\t\ttwo\n", "", 0 },
        { "a count of 3.0 converts exactly",
            snapshot({ bare_container("c",
                R"j(, "statistics_result": {"free_extents_hist_0": "a", "free_extents_hist_1": "b", )j"
                R"j("free_extents_hist_2": "c", )j"
                R"j("Histogram for free extents sizes, number of buckets is": 3.0})j") }),
            {}, {}, no_disks + free_extents + "\t\ta\n\t\tb\n\t\tc\n", "", 0 },
        { "counts that are not exact signed integers print nothing",
            snapshot({ bare_container("fraction",
                           R"j(, "statistics_result": {"free_extents_hist_0": "a", "Number of volumes": 2.5, )j"
                           R"j("Histogram for free extents sizes, number of buckets is": 2.5})j"),
                bare_container("text",
                    R"j(, "statistics_result": {"free_extents_hist_0": "a", "Number of volumes": "1", )j"
                    R"j("Histogram for free extents sizes, number of buckets is": "1"})j"),
                bare_container("negative",
                    R"j(, "statistics_result": {"free_extents_hist_0": "a", "Number of volumes": -1, )j"
                    R"j("Histogram for free extents sizes, number of buckets is": -1})j"),
                bare_container("unsigned",
                    R"j(, "statistics_result": {"free_extents_hist_0": "a", )j"
                    R"j("Number of volumes": 18446744073709551615, )j"
                    R"j("Histogram for free extents sizes, number of buckets is": 18446744073709551615})j"),
                bare_container(
                    "absent", R"j(, "statistics_result": {"free_extents_hist_0": "a", "vol_1": {}})j") }),
            {}, {}, no_disks + free_extents + free_extents + free_extents + free_extents + free_extents, "",
            0 },
        { "buckets without a text print empty",
            snapshot({ bare_container("c",
                R"j(, "statistics_result": {"Histogram for free extents sizes, number of buckets is": 4, )j"
                R"j("free_extents_hist_1": {"$indirect": "hidden"}, "free_extents_hist_2": 5, )j"
                R"j("free_extents_hist_3": "shown"})j") }),
            {}, {}, no_disks + free_extents + "\t\t\n\t\t\n\t\t\n\t\tshown\n", "", 0 },
        { "volumes 1 to the count, named by their keys",
            snapshot({ bare_container("c",
                R"j(, "statistics_result": {"Number of volumes": 2, )j"
                R"j("vol_2": {"Number of files": 3, "Histogram for number of files per directory, number of buckets is": 1, )j"
                R"j("files_per_dir_hist_0": "dirs"}, )j"
                R"j("vol_0": {"Number of files": 99}, )j"
                R"j("vol_1": {"Number of files": 1, "Number of directories": 2, "Number of snapshots": 3, )j"
                R"j("Root tree node count": 4, "Extentref tree node count": 5, "Number of extents": 6, )j"
                R"j("Histogram for number of files of sizes in a specific range, number of buckets is": 2, )j"
                R"j("files_sizes_hist_0": "small", "files_sizes_hist_1": "large"}})j") }),
            {}, {},
            no_disks + free_extents
                + "\tVolume vol_1:\n"
                  "\t\tnum_of_files = 1\n"
                  "\t\tvol_num_of_dirs_ref = 2\n"
                  "\t\tvol_num_of_snaps_ref = 3\n"
                  "\t\tvol_root_tree_node_count = 4\n"
                  "\t\tvol_extref_tree_node_count = 5\n"
                  "\t\tvol_num_of_extents = 6\n"
                  "\t\tfile sizes hitogram:\n"
                  "\t\t\tsmall\n"
                  "\t\t\tlarge\n"
                  "\t\tfile per direcotories hitogram:\n"
                  "\tVolume vol_2:\n"
                  "\t\tnum_of_files = 3\n"
                  "\t\tvol_num_of_dirs_ref = 0\n"
                  "\t\tvol_num_of_snaps_ref = 0\n"
                  "\t\tvol_root_tree_node_count = 0\n"
                  "\t\tvol_extref_tree_node_count = 0\n"
                  "\t\tvol_num_of_extents = 0\n"
                  "\t\tfile sizes hitogram:\n"
                  "\t\tfile per direcotories hitogram:\n"
                  "\t\t\tdirs\n",
            "", 0 },
        { "counters: -1 prints as the largest unsigned value, inexact ones as 0",
            snapshot({ bare_container("c",
                R"j(, "statistics_result": {"Number of volumes": 1, "vol_1": {"Number of files": -1, )j"
                R"j("Number of directories": 2.5, "Number of snapshots": -9223372036854775809, )j"
                R"j("Root tree node count": 18446744073709551615, )j"
                R"j("Extentref tree node count": 4.0, "Number of extents": "7"}})j") }),
            {}, {},
            no_disks + free_extents
                + "\tVolume vol_1:\n"
                  "\t\tnum_of_files = 18446744073709551615\n"
                  "\t\tvol_num_of_dirs_ref = 0\n"
                  "\t\tvol_num_of_snaps_ref = 0\n"
                  "\t\tvol_root_tree_node_count = 0\n"
                  "\t\tvol_extref_tree_node_count = 4\n"
                  "\t\tvol_num_of_extents = 0\n"
                  "\t\tfile sizes hitogram:\n"
                  "\t\tfile per direcotories hitogram:\n",
            "", 0 },
        { "a volume index without a dictionary prints zeros",
            snapshot({ bare_container("c", R"j(, "statistics_result": {"Number of volumes": 1})j") }), {}, {},
            no_disks + free_extents
                + "\tVolume vol_1:\n"
                  "\t\tnum_of_files = 0\n"
                  "\t\tvol_num_of_dirs_ref = 0\n"
                  "\t\tvol_num_of_snaps_ref = 0\n"
                  "\t\tvol_root_tree_node_count = 0\n"
                  "\t\tvol_extref_tree_node_count = 0\n"
                  "\t\tvol_num_of_extents = 0\n"
                  "\t\tfile sizes hitogram:\n"
                  "\t\tfile per direcotories hitogram:\n",
            "", 0 },

        { "keys that the snapshot format does not name are passed over",
            snapshot(
                { container("5", "",
                    R"j(, "comment": "taken on a phone", "driver": {"vendor": "Orvex", "methods": {"28": )j"
                    R"j({"latency": 3, "output": {"tier_mode": 1, "reserved": [0]}}}}, )j"
                    R"j("space": {"holes": [], "free_extents": [1], )j"
                    R"j("volumes": [{"label": "Data", "snapshots": 2}]})j") },
                R"j("version": 2, "writer": {"name": "dump"}, )j"),
            {}, {},
            no_disks + plain_report("5")
                + "\t\t[1, 2) blocks: 1\n"
                  "\tVolume vol_1:\n"
                  "\t\tnum_of_files = 0\n"
                  "\t\tvol_num_of_dirs_ref = 0\n"
                  "\t\tvol_num_of_snaps_ref = 2\n"
                  "\t\tvol_root_tree_node_count = 0\n"
                  "\t\tvol_extref_tree_node_count = 0\n"
                  "\t\tvol_num_of_extents = 0\n"
                  "\t\tfile sizes hitogram:\n"
                  "\t\tfile per direcotories hitogram:\n",
            "", 0 },

        { "a text that holds a NUL character ends there for the tool",
            snapshot({ disk(R"j(disk0\u0000s1)j", six_keys) }), {}, {},
            "Device: disk0, block size 0\n" + six_keys_lines + one_disk_totals_header + six_keys_lines, "",
            0 },

        // Snapshots that cannot be loaded.
        { "a snapshot that is not JSON", std::string { "{\"classes\": {},\n  \"entries\": [}" }, {}, {}, "",
            "device registry: @FILE@: line 2, column 15: entries[0]: expected a JSON value\n" + match_failure,
            1 },
        { "a bad entry after good ones: nothing is loaded",
            snapshot(
                { disk("disk0", six_keys), R"j({"id": "x", "class": "IOMedia", "parents": ["nowhere"]})j" }),
            {}, {}, "",
            "device registry: @FILE@: line 4, column 47: entry \"x\": unknown parent id \"nowhere\"\n"
                + match_failure,
            1 },

        // This machine's /sys, here a fake tree.
        { "whole disks from /sys, partitions not among them", std::nullopt,
            { { "block/sda/stat",
                  "     100        5     2000       30       40        2      800        7        0       37 "
                  "      37\n" },
                { "block/sda/queue/logical_block_size", "512\n" }, { "block/sda/sda1/partition", "1\n" },
                { "block/sda/sda1/stat", "1 0 8 1 0 0 0 0 0 1 1\n" },
                { "class/block/sda", "-> ../../block/sda" },
                { "class/block/sda1", "-> ../../block/sda/sda1" },
                { "block/nvme0n1/stat", "1 0 8 1000 2 0 16 2500 0 0 0 0 0 0 0 0 0\n" },
                { "block/nvme0n1/queue/logical_block_size", "4096\n" } },
            {},
            "Device: nvme0n1, block size 4096\n"
            "\t1 read requests, transfered 4096 bytes in 1.000000000 seconds\n"
            "\t2 write requests, transfered 8192 bytes in 2.500000000 seconds\n"
            "Device: sda, block size 512\n"
            "\t100 read requests, transfered 1024000 bytes in 0.030000000 seconds\n"
            "\t40 write requests, transfered 409600 bytes in 0.007000000 seconds\n"
            "Totals for all 2 disks:\n"
            "\t101 read requests, transfered 1028096 bytes in 1.030000000 seconds\n"
            "\t42 write requests, transfered 417792 bytes in 2.507000000 seconds\n",
            "", 0 },
        { "a disk in /sys without a stat file is skipped; a block size that is not a number reads 0",
            std::nullopt,
            { { "block/loop0/queue/logical_block_size", "512\n" },
                { "block/zram0/stat", "3 0 6 0 0 0 0 0 0 0 0\n" },
                { "block/zram0/queue/logical_block_size", "four kilobytes\n" } },
            {},
            "Device: zram0, block size 0\n"
            "\t3 read requests, transfered 3072 bytes in 0.000000000 seconds\n"
            "\t0 write requests, transfered 0 bytes in 0.000000000 seconds\n"
                + one_disk_totals_header
                + "\t3 read requests, transfered 3072 bytes in 0.000000000 seconds\n"
                  "\t0 write requests, transfered 0 bytes in 0.000000000 seconds\n",
            "", 0 },
        { "a /sys without block devices", std::nullopt, { { "class/README", "no block directory\n" } }, {},
            "", "device registry: @ROOT@/block: No such file or directory\n" + match_failure, 1 },
    };
}

void PrintTo(const golden_case& c, std::ostream* os)
{
    *os << c.name;
}

class golden : public ::testing::TestWithParam<golden_case> { };

TEST_P(golden, transcript)
{
    const golden_case& c = GetParam();
    const registry::testing::temp_tree tree;
    std::vector<std::string> env;
    std::string file;
    const std::string root = (tree.root() / "sys").string();
    if (c.snapshot) {
        file = tree.write("snapshot.json", *c.snapshot).string();
        env.push_back("DEVICE_REGISTRY_SNAPSHOT=" + file);
    } else {
        for (const auto& [path, content] : c.sysfs) {
            if (content.rfind("-> ", 0) == 0) {
                tree.link("sys/" + path, content.substr(3));
            } else {
                tree.write("sys/" + path, content);
            }
        }
        env.push_back("DEVICE_REGISTRY_SYSFS=" + root);
    }
    const transcript t = run_oxel_stats(c.args, env, tree.root().string());
    std::string err = c.err;
    replace_all(err, "@FILE@", file);
    replace_all(err, "@ROOT@", root);
    EXPECT_EQ(visible(t.out), visible(c.out));
    EXPECT_EQ(visible(t.err), visible(err));
    EXPECT_EQ(t.status, c.status);
}

std::string case_name(const ::testing::TestParamInfo<golden_case>& info)
{
    std::string name;
    for (const char ch : info.param.name) {
        name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
    }
    return std::to_string(info.index) + "_" + name.substr(0, 60);
}

INSTANTIATE_TEST_SUITE_P(oxel_stats, golden, ::testing::ValuesIn(golden_cases()), case_name);

TEST(golden, missing_snapshot_file)
{
    const registry::testing::temp_tree tree;
    const transcript t
        = run_oxel_stats({}, { "DEVICE_REGISTRY_SNAPSHOT=/nonexistent/phone.json" }, tree.root().string());
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err, "device registry: /nonexistent/phone.json: No such file or directory\n" + match_failure);
    EXPECT_EQ(t.status, 1);
}

} // namespace
