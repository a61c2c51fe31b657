// Golden transcripts of oxel_stats, kept as data in cases/ (its README.md says how): each case is a
// registry, a snapshot or a fake /sys tree, with the arguments and the exact standard output, standard
// error and exit status of the real program. Each case is replayed as well: registry_snapshot records the
// case's registry, and oxel_stats on the recording must print the same transcript.
#include "support/testing/program.h"
#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <support/json_pull.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace support::testing;

struct golden_case {
    std::string name;
    std::optional<std::string> snapshot; // NAME.json
    std::optional<std::string> tree; // NAME.sys.json: a fake /sys
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
};

std::optional<std::string> read_if_present(const fs::path& path)
{
    if (!fs::exists(path)) {
        return std::nullopt;
    }
    return read_file(path);
}

// Every case of the folder by name; a file that belongs to no case, or a case without its registry, is a
// fault of the folder and fails the test.
std::vector<golden_case> load_cases(const fs::path& folder)
{
    static const std::string suffixes[] = { ".sys.json", ".json", ".args", ".out", ".err", ".status" };
    std::set<std::string> names;
    std::vector<std::string> files;
    for (const auto& item : fs::directory_iterator { folder }) {
        const std::string file = item.path().filename().string();
        if (file == "README.md") {
            continue;
        }
        files.push_back(file);
        if (file.size() > 4 && file.ends_with(".out")) {
            names.insert(file.substr(0, file.size() - 4));
        }
    }
    for (const auto& file : files) {
        const auto suffix = std::find_if(std::begin(suffixes), std::end(suffixes),
            [&](const std::string& s) { return file.ends_with(s); });
        const bool known
            = suffix != std::end(suffixes) && names.contains(file.substr(0, file.size() - suffix->size()));
        if (!known) {
            ADD_FAILURE() << file << " belongs to no case";
        }
    }

    std::vector<golden_case> cases;
    for (const auto& name : names) {
        golden_case c;
        c.name = name;
        const fs::path base = folder / name;
        c.snapshot = read_if_present(base.string() + ".json");
        c.tree = read_if_present(base.string() + ".sys.json");
        EXPECT_NE(c.snapshot.has_value(), c.tree.has_value()) << name << ": a case has one registry";
        std::istringstream args { read_if_present(base.string() + ".args").value_or("") };
        for (std::string arg; std::getline(args, arg);) {
            c.args.push_back(arg);
        }
        c.out = read_file(base.string() + ".out");
        c.err = read_if_present(base.string() + ".err").value_or("");
        c.status = std::stoi(read_if_present(base.string() + ".status").value_or("0"));
        cases.push_back(std::move(c));
    }
    return cases;
}

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The case's registry made in tree, and the variables that name it; the case's expected standard error
// with its placeholders filled in.
struct prepared {
    std::vector<std::string> env;
    std::string err;
};

// A fake /sys from its description: {"directories": [PATH, ...], "files": {PATH: CONTENT, ...},
// "links": {PATH: TARGET, ...}}, each part optional.
void make_tree(std::string_view description, const TempDir& tree, const std::string& root)
{
    using Event = support::JsonPull::Event;
    support::JsonPull json(description);
    ASSERT_EQ(json.next(), Event::object_begin);
    while (json.next() == Event::key) {
        const std::string part = json.text();
        json.next();
        for (Event event = json.next(); event == Event::text || event == Event::key; event = json.next()) {
            const std::string path = json.text();
            if (part == "directories") {
                fs::create_directories(fs::path { root } / path);
                continue;
            }
            ASSERT_EQ(json.next(), Event::text);
            if (part == "files") {
                tree.write("sys/" + path, json.text());
            } else {
                tree.link("sys/" + path, json.text());
            }
        }
    }
}

prepared prepare(const golden_case& c, const TempDir& tree)
{
    prepared p;
    std::string file;
    const std::string root = (tree.path() / "sys").string();
    if (c.snapshot) {
        file = tree.write("snapshot.json", *c.snapshot).string();
        p.env.push_back("DEVICE_REGISTRY_SNAPSHOT=" + file);
    } else {
        fs::create_directories(root);
        make_tree(*c.tree, tree, root);
        p.env.push_back("DEVICE_REGISTRY_SYSFS=" + root);
    }
    p.err = c.err;
    replace_all(p.err, "@FILE@", file);
    replace_all(p.err, "@ROOT@", root);
    return p;
}

ProgramRun oxel_stats(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    return support::testing::run_program({ .file = OXEL_STATS_BINARY,
        .args = args,
        .name = "oxel_stats",
        .env = env,
        .drop_env = { "DEVICE_REGISTRY_" } });
}

ProgramRun capture(const std::vector<std::string>& env)
{
    return support::testing::run_program({ .file = REGISTRY_SNAPSHOT_BINARY,
        .args = {},
        .name = "registry_snapshot",
        .env = env,
        .drop_env = { "DEVICE_REGISTRY_" } });
}

TEST(golden, transcripts)
{
    for (const golden_case& c : load_cases(OXEL_STATS_CASES)) {
        SCOPED_TRACE(c.name);
        const TempDir tree;
        const prepared p = prepare(c, tree);
        const ProgramRun t = oxel_stats(c.args, p.env);
        EXPECT_EQ(show_white_space(t.out), show_white_space(c.out));
        EXPECT_EQ(show_white_space(t.err), show_white_space(p.err));
        EXPECT_EQ(t.status, c.status);
    }
}

// A registry that loads is recorded, the recording replays to the case's transcript, and recording the
// recording, or the case's registry once more, gives the same bytes. A registry that does not load is not
// recorded, and the recorder says why in the registry's words.
TEST(golden, recordings_replay_to_the_same_transcripts)
{
    for (const golden_case& c : load_cases(OXEL_STATS_CASES)) {
        SCOPED_TRACE(c.name);
        const TempDir tree;
        const prepared p = prepare(c, tree);
        const ProgramRun recorded = capture(p.env);
        if (recorded.status != 0) {
            EXPECT_EQ(recorded.status, 1);
            EXPECT_EQ(recorded.out, "");
            EXPECT_EQ(
                show_white_space(recorded.err), show_white_space(p.err.substr(0, p.err.find('\n') + 1)));
            EXPECT_TRUE(p.err.starts_with("device registry: "))
                << "the recorder fails on a registry that oxel_stats loads";
            continue;
        }
        EXPECT_EQ(recorded.err, "");
        const std::string recording = tree.write("recording.json", recorded.out).string();
        const std::vector<std::string> replay_env { "DEVICE_REGISTRY_SNAPSHOT=" + recording };
        const ProgramRun replayed = oxel_stats(c.args, replay_env);
        EXPECT_EQ(show_white_space(replayed.out), show_white_space(c.out));
        EXPECT_EQ(show_white_space(replayed.err), show_white_space(p.err));
        EXPECT_EQ(replayed.status, c.status);

        EXPECT_EQ(capture(replay_env).out, recorded.out) << "recording the recording";
        EXPECT_EQ(capture(p.env).out, recorded.out) << "recording the same registry again";
    }
}

TEST(golden, missing_snapshot_file)
{
    const TempDir tree;
    const ProgramRun t = oxel_stats({}, { "DEVICE_REGISTRY_SNAPSHOT=/nonexistent/phone.json" });
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err,
        "device registry: /nonexistent/phone.json: No such file or directory\n"
        "Cannot find entries matching IOMedia - general failure\n");
    EXPECT_EQ(t.status, 1);
}

} // namespace
