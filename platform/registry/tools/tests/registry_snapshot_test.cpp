// The registry_snapshot program: its command line, what a capture of a /sys tree holds, and how it
// writes and refuses to replace an output file.
#include "support/testing/program.h"
#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using support::testing::ProgramRun;
using support::testing::read_file;
using support::testing::show_white_space;
using support::testing::TempDir;

// Standard error ends with this line after each usage error below, following the message that
// names the mistake.
constexpr const char* hint = "Try 'registry_snapshot --help' for more information.\n";

// Inherited variables that start with DEVICE_REGISTRY_ are dropped, so the source a test reads is
// the one it names in env and not one set in the developer's shell. The program name matters too:
// getopt_long starts its messages with argv[0], and the tests compare those messages in full.
ProgramRun registry_snapshot(const std::vector<std::string>& args, const std::vector<std::string>& env,
    const std::string& stdout_file = "")
{
    return support::testing::run_program({ .file = REGISTRY_SNAPSHOT_BINARY,
        .args = args,
        .name = "registry_snapshot",
        .env = env,
        .drop_env = { "DEVICE_REGISTRY_" },
        .out_file = stdout_file });
}

// The files of a folder, by name.
std::vector<std::string> listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator { folder }) {
        names.push_back(item.path().filename().string());
    }
    // A directory iterator gives names in no particular order, so they are sorted to compare equal
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(registry_snapshot, help_goes_to_standard_output)
{
    for (const char* option : { "-h", "--help" }) {
        SCOPED_TRACE(option);
        // No source is named here. The program answers the option while it is still reading its
        // arguments, before it touches a registry.
        const ProgramRun t = registry_snapshot({ option }, {});
        EXPECT_TRUE(t.out.starts_with("Usage: registry_snapshot [-o FILE] [--force]\n")) << t.out;
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
    }
}

TEST(registry_snapshot, usage_errors_end_with_a_hint_and_status_1)
{
    struct usage_case {
        std::vector<std::string> args;
        std::string err;
    };
    // The messages of the first four cases come from getopt_long and have the C library's wording.
    // The last two are the program's own, printed once the options have been read.
    const usage_case cases[] = {
        { { "-x" }, "registry_snapshot: invalid option -- 'x'\n" },
        { { "-o" }, "registry_snapshot: option requires an argument -- 'o'\n" },
        { { "--output" }, "registry_snapshot: option '--output' requires an argument\n" },
        { { "--force=yes" }, "registry_snapshot: option '--force' doesn't allow an argument\n" },
        // An operand is most likely a file meant for -o; writing to standard output instead would lose it.
        { { "phone.json" }, "registry_snapshot: unexpected argument 'phone.json'\n" },
        { { "-o", "" }, "registry_snapshot: the output file name is empty\n" },
    };
    for (const auto& c : cases) {
        // This needs at least one argument in each case, as front() of an empty vector is
        // undefined.
        SCOPED_TRACE(c.args.front());
        // The source does not exist, which proves the order of work: if the registry were opened
        // before the arguments were checked, its own error would appear in t.err.
        const ProgramRun t = registry_snapshot(c.args, { "DEVICE_REGISTRY_SYSFS=/nonexistent" });
        EXPECT_EQ(t.out, "");
        EXPECT_EQ(t.err, c.err + hint);
        EXPECT_EQ(t.status, 1);
    }
}

// A capture holds the entries the live source makes and nothing else of the tree: not the files it does
// not read, nor the fields of a stat file beyond the counters.
TEST(registry_snapshot, a_capture_holds_what_the_registry_shows_and_no_more)
{
    const TempDir tree;
    // The size, serial and model files, and the stat fields after the eighth, such as 99, are here
    // only to be absent from the capture.
    tree.write_all({
        { "sys/block/sda/stat", "100 5 2000 30 40 2 800 7 99 37 37 1 2 3 4\n" },
        { "sys/block/sda/queue/logical_block_size", "512\n" },
        { "sys/block/sda/sda1/partition", "1\n" },
        { "sys/block/sda/size", "976773168\n" },
        { "sys/block/sda/device/serial", "WD-SECRET-1234\n" },
        { "sys/block/sda/device/model", "Disk Model\n" },
    });
    const ProgramRun t = registry_snapshot({}, { "DEVICE_REGISTRY_SYSFS=" + (tree.path() / "sys").string() });
    // Both sides pass through show_white_space, so a difference in blanks or line ends can be seen
    // in the failure message. The driver is written before its disk and the disk before its
    // partition. The byte counts are sectors times 512: 2000 gives 1024000 and 800 gives 409600.
    // The partition has no driver of its own; its parent is the disk.
    EXPECT_EQ(show_white_space(t.out), show_white_space(R"j({
  "classes": {
    "IOBlockStorageDriver": "IOService",
    "IOMedia": "IOService"
  },
  "entries": [
    {"id": "sda driver", "class": "IOBlockStorageDriver", "name": "IOBlockStorageDriver", "properties": {"Statistics": {"Operations (Read)": 100, "Bytes (Read)": 1024000, "Total Time (Read)": 30000000, "Operations (Write)": 40, "Bytes (Write)": 409600, "Total Time (Write)": 7000000}}},
    {"id": "sda", "class": "IOMedia", "name": "sda", "parents": ["sda driver"], "properties": {"BSD Name": "sda", "Whole": true, "Preferred Block Size": 512}},
    {"id": "sda1", "class": "IOMedia", "name": "sda1", "parents": ["sda"], "properties": {"BSD Name": "sda1", "Whole": false, "Preferred Block Size": 512}}
  ]
}
)j"));
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
}

TEST(registry_snapshot, a_text_that_is_not_UTF_8_is_refused_and_shown_escaped)
{
    const TempDir tree;
    // The byte FF cannot occur in UTF-8, and 1B is a control character that would act on a
    // terminal if it were printed raw. The slash ends the second hex escape.
    tree.write("sys/block/sd\xff\x1b/stat", "1 0 8 1 0 0 0 0\n");
    const ProgramRun t = registry_snapshot({}, { "DEVICE_REGISTRY_SYSFS=" + (tree.path() / "sys").string() });
    // The whole text is built before the first byte is written, so a refused registry leaves no
    // partial output.
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err,
        "registry_snapshot: entry \"sd\\xFF\\u001B driver\": the text \"sd\\xFF\\u001B driver\" is not "
        "UTF-8\n");
    EXPECT_EQ(t.status, 1);
}

// Each test starts with a small snapshot as its source and an empty folder for the output. The
// source stays outside that folder, so a listing shows just what the program left there. SetUp
// runs the program once without -o and keeps its standard output, which the tests then expect to
// find in the file.
class output_file : public ::testing::Test {
protected:
    void SetUp() override
    {
        source
            = tree.write("source.json", R"j({"classes": {}, "entries": [{"id": "x", "class": "IOMedia"}]})j");
        env = { "DEVICE_REGISTRY_SNAPSHOT=" + source.string() };
        fs::create_directories(out_dir);
        const ProgramRun t = registry_snapshot({}, env);
        ASSERT_EQ(t.status, 0) << t.err;
        expected = t.out;
    }

    TempDir tree;
    fs::path source;
    std::vector<std::string> env;
    // Members are initialized in the order of their declaration: tree has to stay above out_dir,
    // and out_dir above target.
    const fs::path out_dir = tree.path() / "out";
    const fs::path target = out_dir / "phone.json";
    std::string expected; // what goes to standard output
};

TEST_F(output_file, holds_what_standard_output_would_and_nothing_else_is_left_behind)
{
    // The first round creates the file and the second replaces it. That works without --force
    // because the first round left a snapshot there.
    for (const char* option : { "-o", "--output" }) {
        SCOPED_TRACE(option);
        const ProgramRun t = registry_snapshot({ option, target.string() }, env);
        EXPECT_EQ(t.out, "");
        EXPECT_EQ(t.err, "");
        EXPECT_EQ(t.status, 0);
        EXPECT_EQ(read_file(target), expected);
        EXPECT_EQ(listing(out_dir), std::vector<std::string> { "phone.json" });
    }
}

// Replacing a file: a snapshot is replaced; other text only with --force; a folder never. A refused
// target keeps its contents and no temporary file is left beside it.
TEST_F(output_file, replaces_only_a_snapshot_unless_forced)
{
    struct target_case {
        const char* what;
        std::string contents; // of the file already there
        bool force;
        int status;
        std::string err; // @FILE@ stands for the target
    };
    // Even an empty file is refused without --force: what counts is whether the contents are a
    // snapshot, not whether anything would be lost.
    const target_case cases[] = {
        { "an earlier snapshot", R"j({"classes": {}, "entries": []})j", false, 0, "" },
        { "a file of notes", "do not lose these\n", false, 1, "is not a snapshot" },
        { "an empty file", "", false, 1, "is not a snapshot" },
        { "a file of notes, forced", "do not lose these\n", true, 0, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The contents are written again for each case, since a successful run before it has
        // replaced them.
        tree.write("out/phone.json", c.contents);
        std::vector<std::string> args { "-o", target.string() };
        if (c.force) {
            args.emplace_back("--force");
        }
        const ProgramRun t = registry_snapshot(args, env);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(read_file(target), c.status == 0 ? expected : c.contents);
        EXPECT_EQ(listing(out_dir), std::vector<std::string> { "phone.json" });
        if (c.status == 0) {
            EXPECT_EQ(t.err, "");
        } else {
            // The reason in parentheses depends on the contents, so only the text before and after
            // it is compared.
            EXPECT_TRUE(t.err.starts_with("registry_snapshot: " + target.string() + " is not a snapshot ("))
                << t.err;
            EXPECT_TRUE(t.err.ends_with("); --force replaces it\n")) << t.err;
        }
    }
}

TEST_F(output_file, through_a_link_the_file_it_leads_to_is_replaced)
{
    tree.write("out/phone-1.json", R"j({"classes": {}, "entries": []})j");
    // The link's target is relative to the link's own folder, so it leads to out/phone-1.json.
    tree.link("out/phone.json", "phone-1.json");
    const ProgramRun t = registry_snapshot({ "-o", target.string() }, env);
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    // Renaming a new file over the name given would have turned the link into a regular file and
    // left phone-1.json as it was.
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(read_file(out_dir / "phone-1.json"), expected);
    EXPECT_EQ(listing(out_dir), (std::vector<std::string> { "phone-1.json", "phone.json" }));
}

// A replaced file keeps its mode and owner; a link that leads nowhere is refused, not made a file.
TEST_F(output_file, a_replaced_file_keeps_its_mode_and_owner_and_a_dangling_link_is_refused)
{
    tree.write("out/phone.json", expected);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // Giving a file to another owner takes root, so the owner is set and checked only then. The
    // mode is checked for any user.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    const ProgramRun t = registry_snapshot({ "-o", target.string() }, env);
    EXPECT_EQ(t.err, "");
    EXPECT_EQ(t.status, 0);
    // The word struct is required: the function stat has the same name and hides the type.
    struct stat info { };
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The mask keeps the permission, set-id and sticky bits and drops the file type, which st_mode
    // also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640U);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534U);
        EXPECT_EQ(info.st_gid, 65534U);
    }

    fs::remove(target);
    tree.link("out/phone.json", "gone.json");
    const ProgramRun dangling = registry_snapshot({ "-o", target.string() }, env);
    EXPECT_EQ(dangling.err,
        "registry_snapshot: " + target.string()
            + ": a link to a file that does not exist; it is never replaced\n");
    EXPECT_EQ(dangling.status, 1);
    EXPECT_TRUE(fs::is_symlink(target));
    // The list holds the link alone, which shows that gone.json was not created through it.
    EXPECT_EQ(listing(out_dir), std::vector<std::string> { "phone.json" });
}

// A write that fails part way (here the file size limit, as a full disk would) exits 1 and leaves the
// old snapshot as it was, with no temporary file beside it.
TEST_F(output_file, a_failed_write_leaves_the_old_file_as_it_was)
{
    // The recording must exceed the limit set below. An entry such as {"id": "disk0", "class":
    // "IOMedia"} takes at least 35 characters, so 400 of them make at least 14,000 bytes against
    // 4096.
    std::string entries;
    for (int i = 0; i < 400; ++i) {
        entries += std::string(i == 0 ? "" : ",") + R"j({"id": "disk)j" + std::to_string(i)
            + R"j(", "class": "IOMedia"})j";
    }
    // The source is larger than 4096 bytes itself, so it has to be written before the limit
    // applies to this process. The recording from SetUp no longer matches it, and the test
    // compares with old instead.
    tree.write("source.json", R"j({"classes": {}, "entries": [)j" + entries + "]}");
    const std::string old = R"j({"classes": {}, "entries": []})j";
    tree.write("out/phone.json", old);
    struct sigaction ignore { };
    // By default SIGXFSZ kills a process that writes past the limit. An ignored signal stays
    // ignored across exec, so in the program the write fails with an error that it can report.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous { };
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered. With the hard limit untouched, the old value can be restored
    // without privileges. The program inherits the limit from this process.
    const rlimit small { 4096, limit.rlim_max };
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ProgramRun t = registry_snapshot({ "-o", target.string() }, env);
    // Both settings belong to the whole test process, so they are put back before the expectations
    // and before any later test writes a file.
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(t.err, "registry_snapshot: " + target.string() + ": File too large\n");
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(read_file(target), old);
    EXPECT_EQ(listing(out_dir), std::vector<std::string> { "phone.json" });
}

// Only fixtures made here serve as targets: a test that named a device of the machine would replace
// it if the guard failed.
TEST_F(output_file, a_folder_or_a_pipe_is_never_replaced)
{
    // The pipe has no process at its other end, so a check that opened it for reading in the
    // ordinary way would wait forever instead of failing.
    const fs::path pipe = tree.path() / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path& path : { out_dir, pipe }) {
        SCOPED_TRACE(path);
        // The refusal has to hold with --force as well, as that option only lifts the demand that
        // the old contents be a snapshot.
        const ProgramRun t = registry_snapshot({ "--force", "-o", path.string() }, env);
        EXPECT_EQ(
            t.err, "registry_snapshot: " + path.string() + ": not a regular file; it is never replaced\n");
        EXPECT_EQ(t.status, 1);
    }
    EXPECT_TRUE(fs::is_directory(out_dir));
    EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(output_file, a_missing_folder_is_reported)
{
    const std::string missing = (out_dir / "none" / "phone.json").string();
    const ProgramRun t = registry_snapshot({ "-o", missing }, env);
    // The message names the folder that is missing, not the file that was asked for.
    EXPECT_EQ(t.err, "registry_snapshot: " + (out_dir / "none").string() + ": No such file or directory\n");
    EXPECT_EQ(t.status, 1);
}

TEST_F(output_file, a_source_that_does_not_load_leaves_the_file_as_it_was)
{
    // The old file is a valid snapshot and passes the check made before the registry is read, so
    // the run gets as far as loading the broken source.
    tree.write("out/phone.json", expected);
    tree.write("source.json", "{");
    const ProgramRun t = registry_snapshot({ "-o", target.string() }, env);
    // The registry's own one-line report, and nothing after it.
    EXPECT_TRUE(t.err.starts_with("device registry: " + source.string() + ": line 1, ")) << t.err;
    // The first line break is also the last character, so there is exactly one line. An empty text
    // would pass this comparison, since both sides would be the largest size_t, but the
    // expectation above rules that out.
    EXPECT_EQ(t.err.find('\n'), t.err.size() - 1) << t.err;
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(read_file(target), expected);
    EXPECT_EQ(listing(out_dir), std::vector<std::string> { "phone.json" });
}

TEST_F(output_file, a_failed_write_to_standard_output_is_reported)
{
    // On Linux each write to this device fails as if the disk were full. Systems without it skip
    // the test.
    if (!fs::is_character_file("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const ProgramRun t = registry_snapshot({}, env, "/dev/full");
    EXPECT_EQ(t.err, "registry_snapshot: standard output: No space left on device\n");
    EXPECT_EQ(t.status, 1);
}

TEST_F(output_file, a_name_with_control_characters_is_shown_escaped)
{
    const std::string odd = (out_dir / "a\x1b[2Jb").string();
    // The file has to exist and hold something other than a snapshot, because the refusal is the
    // message that contains the name. The bracket ends the hex escape, so the name holds one
    // escape character followed by plain text.
    tree.write("out/a\x1b[2Jb", "notes");
    const ProgramRun t = registry_snapshot({ "-o", odd }, env);
    EXPECT_TRUE(
        t.err.starts_with("registry_snapshot: " + out_dir.string() + "/a\\u001B[2Jb is not a snapshot"))
        << t.err;
    EXPECT_EQ(t.status, 1);
}

} // namespace
