// settings_host end to end: the real program loads the EdviraSettings bundle with dlopen and
// runs scripts on the sample worlds; stdout is compared with a transcript, stderr and the exit
// status exactly. UPDATE_TRANSCRIPTS=1 rewrites the transcripts.
#include <gtest/gtest.h>

#include "support/testing/program.h"
#include "support/testing/temp_dir.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using support::testing::ProgramRun;
using support::testing::read_file;
using support::testing::TempDir;

// Runs the host (after prefix, a command that runs it, when one is given), its standard input what the
// shell command input writes (none: empty).
ProgramRun run_host(const std::string& arguments, const std::string& bundle = EDVIRA_SETTINGS_BUNDLE_DIR,
    const std::string& prefix = {}, const std::string& input = {})
{
    // The machine's language and time zone never decide a transcript.
    return support::testing::run_shell((input.empty() ? "" : input + " | ") + prefix + SETTINGS_HOST
            + " --bundle " + bundle + " " + arguments,
        { .env = { "LANGUAGE=", "LC_ALL=C.UTF-8", "TZ=UTC" } });
}

std::string sample(const char* name)
{
    return std::string(SAMPLES_DIR) + "/" + name;
}

TEST(SettingsHostTest, RunsScriptsOnTheSampleWorlds)
{
    struct Case {
        const char* transcript; // file in transcripts/
        std::string arguments;
    };
    const std::vector<Case> cases = {
        { "teacher_toggle", "--world " + sample("teacher.json") + " -c 'show; toggle 1; show'" },
        { "teacher_write_fails",
            "--world " + sample("teacher_write_fails.json") + " -c 'show; toggle 1; show'" },
        { "teacher_slow_user", "--world " + sample("teacher_slow_user.json") + " -c 'show; wait 0.1; show'" },
        { "both_roles", "--world " + sample("both_roles.json") + " -c 'show'" },
        { "neither_role", "--world " + sample("neither_role.json") + " -c 'show; reload; show'" },
        { "no_user", "--world " + sample("no_user.json") + " -c 'show; wait 1; show'" },
        { "student_3", "--world " + sample("student_3.json") + " -c show" },
        { "student_20", "--world " + sample("student_20.json") + " -c show" },
        // A student's road through the pane, in English and in German.
        { "student_3_walk",
            "--lang en --world " + sample("student_3.json")
                + " -c 'show; tap 3; show; back; link; show; done; show'" },
        { "student_20_walk",
            "--lang en --world " + sample("student_20.json")
                + " -c 'show; tap 1; show; back; tap 9; show; link; show; done'" },
        { "student_20_walk_de",
            "--lang de --world " + sample("student_20.json")
                + " -c 'show; tap 2; show; back; tap 9; show; link; show; done'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transcript);
        const ProgramRun run = run_host(c.arguments);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        const std::filesystem::path transcript
            = std::filesystem::path(TRANSCRIPTS_DIR) / (std::string(c.transcript) + ".txt");
        if (std::getenv("UPDATE_TRANSCRIPTS") != nullptr) {
            std::ofstream(transcript, std::ios::binary) << run.out;
        }
        EXPECT_EQ(run.out, read_file(transcript));
    }
}

TEST(SettingsHostTest, KeepsTheSettingInTheStoreFile)
{
    const TempDir scratch;
    const std::filesystem::path store = scratch.path() / "store.db";
    ProgramRun run
        = run_host("--world " + sample("teacher.json") + " --store " + store.string() + " -c 'toggle 1'");
    ASSERT_EQ(run.status, 0) << run.err;
    run = run_host("--store " + store.string() + " -c show");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("value: on"), std::string::npos) << run.out;
}

TEST(SettingsHostTest, StopsOnBadInputWithStatusTwo)
{
    const TempDir scratch;
    const std::filesystem::path& dir = scratch.path();
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    };
    const std::string bad_type = write("bad_type.json", R"({"user": {"roles": [2]}, "browse_sync": "on"})");
    const std::string bad_json
        = write("bad_json.json", "{\n  \"user\": {\"roles\": [2]},\n  \"apps\": [,]\n}\n");
    const std::string huge_number
        = write("huge_number.json", "{\"user\": {\"roles\": [1]}, \"x\": [1e400]}\n");
    const std::string script = write("steps.txt", "show\n# fine so far\ntoggle 1\ntap 9\nshow\n");
    struct Case {
        const char* name;
        std::string arguments;
        std::string err;
        bool shows; // anything on stdout
    };
    const std::vector<Case> cases = {
        { "wrong type", "--world " + bad_type + " -c show",
            "settings_host: " + bad_type + ": browse_sync: expected true or false\n", false },
        { "not JSON", "--world " + bad_json + " -c show",
            "settings_host: " + bad_json
                + ": line 3, column 12: unexpected character ','; expected a value\n",
            false },
        { "number beyond a double", "--world " + huge_number + " -c show",
            "settings_host: " + huge_number + ": line 1, column 32: number out of range\n", false },
        { "missing world", "--world " + (dir / "none.json").string() + " -c show",
            "settings_host: " + (dir / "none.json").string() + ": cannot be read\n", false },
        { "script is a directory", "--world " + sample("teacher.json") + " --script " + dir.string(),
            "settings_host: " + dir.string() + ": cannot be read\n", false },
        { "unknown step", "--world " + sample("teacher.json") + " -c 'show; jump 2'",
            "settings_host: -c:2: unknown step \"jump\"\n", false },
        { "no such row", "--world " + sample("teacher.json") + " --script " + script,
            "settings_host: " + script + ":4: tap 9: no row 9 on this page\n", true },
        { "not a switch", "--world " + sample("neither_role.json") + " -c 'toggle 1'",
            "settings_host: -c:1: toggle 1: row 1 is not a switch\n", true },
        { "nothing to go back to", "--world " + sample("teacher.json") + " -c back",
            "settings_host: -c:1: back: no page to go back to\n", true },
        { "no sheet", "--world " + sample("teacher.json") + " -c done",
            "settings_host: -c:1: done: no sheet is shown\n", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = run_host(c.arguments);
        EXPECT_EQ(run.status, 2);
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err);
        }
        EXPECT_EQ(!run.out.empty(), c.shows) << run.out;
    }
}

TEST(SettingsHostTest, RefusesAPortThatAnotherHostServes)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t first = fork();
    if (first == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        execl(SETTINGS_HOST, SETTINGS_HOST, "--bundle", EDVIRA_SETTINGS_BUNDLE_DIR, "--world",
            sample("teacher.json").c_str(), "--serve", "127.0.0.1:0", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    for (char c = 0; read(out[0], &c, 1) == 1 && c != '\n';) {
        line += c;
    }
    const std::string serving = "serving http://127.0.0.1:";
    ASSERT_TRUE(line.starts_with(serving)) << line;
    const std::string port = line.substr(serving.size(), line.find('/', serving.size()) - serving.size());

    // A second host on that port: bounded, in case it serves beside the first.
    const ProgramRun second = support::testing::run_program({ .file = "/usr/bin/timeout",
        .args = { "30", SETTINGS_HOST, "--bundle", EDVIRA_SETTINGS_BUNDLE_DIR, "--world",
            sample("teacher.json"), "--serve", "127.0.0.1:" + port } });
    kill(first, SIGTERM);
    int first_status = 0;
    waitpid(first, &first_status, 0);
    close(out[0]);

    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(
        second.err, "settings_host: cannot listen on 127.0.0.1 port " + port + ": Address already in use\n");
    EXPECT_EQ(second.out, "");
    EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0);
}

} // namespace

namespace {

TEST(SettingsHostTest, RefusesAStoreFileThatIsNotThere)
{
    const ProgramRun run = run_host("--store /nonexistent/store.db -c show");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("settings_host: /nonexistent/store.db: ", 0), 0U) << run.err;
    EXPECT_EQ(run.out, "");
}

// A bundle whose library cannot be loaded ends the host with one line and status 1, never a signal: a
// truncated copy of the pane's library (the dynamic loader would fault on its missing pages), and a
// library whose class takes a name the host already has.
TEST(SettingsHostTest, ReportsABundleLibraryThatCannotBeLoaded)
{
    const TempDir made("settings_host_bundle");
    const std::filesystem::path& dir = made.path();
    const std::string library
        = read_file(std::filesystem::path(EDVIRA_SETTINGS_BUNDLE_DIR) / "libEdviraSettings.so");
    struct Case {
        const char* what;
        std::string library; // the bytes of the bundle's library
        std::string reason; // after "settings_host: LIBRARY: "
    };
    const Case cases[] = {
        { "truncated to its first page", library.substr(0, 4096),
            "truncated: a loadable segment lies past the end of the file" },
        { "truncated to its ELF header", library.substr(0, 64),
            "truncated: its program headers lie past the end of the file" },
        { "empty", "", "not an ELF file (too short for its header)" },
        { "a class name the host has", read_file(CLASHING_PANE_LIBRARY),
            "class Specifier is already defined" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path bundle = dir / c.what;
        std::filesystem::copy(EDVIRA_SETTINGS_BUNDLE_DIR, bundle, std::filesystem::copy_options::recursive);
        const std::filesystem::path copy = bundle / "libEdviraSettings.so";
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << c.library;
        const ProgramRun run
            = run_host("--world " + sample("teacher.json") + " -c show", "'" + bundle.string() + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "settings_host: " + copy.string() + ": " + c.reason + "\n");
        EXPECT_EQ(run.out, "");
    }
    // A FIFO in the manifest's place, or in the library's, is refused before anything reads it, with no
    // writer to wait for.
    const std::filesystem::path fifo_manifest = dir / "a FIFO manifest";
    std::filesystem::copy(
        EDVIRA_SETTINGS_BUNDLE_DIR, fifo_manifest, std::filesystem::copy_options::recursive);
    std::filesystem::remove(fifo_manifest / "bundle.json");
    ASSERT_EQ(::mkfifo((fifo_manifest / "bundle.json").c_str(), 0600), 0);
    const ProgramRun no_manifest
        = run_host("--world " + sample("teacher.json") + " -c show", "'" + fifo_manifest.string() + "'");
    EXPECT_EQ(no_manifest.status, 1);
    EXPECT_EQ(
        no_manifest.err, "settings_host: " + fifo_manifest.string() + ": not a bundle (no bundle.json)\n");
    const std::filesystem::path bundle = dir / "a FIFO";
    std::filesystem::copy(EDVIRA_SETTINGS_BUNDLE_DIR, bundle, std::filesystem::copy_options::recursive);
    const std::filesystem::path fifo = bundle / "libEdviraSettings.so";
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ProgramRun run
        = run_host("--world " + sample("teacher.json") + " -c show", "'" + bundle.string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "settings_host: " + fifo.string() + ": not a regular file\n");
}

} // namespace

namespace {

// --html writes the screen after the script as a page of its own; the transcript stays as it is.
TEST(SettingsHostTest, WritesTheScreenAsAPage)
{
    const TempDir dir("settings_host_page");
    const std::filesystem::path page = dir / "screen.html";
    const ProgramRun run
        = run_host("--world " + sample("teacher.json") + " -c 'toggle 1' --html " + page.string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "> toggle 1\n");
    const std::string html = read_file(page);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0U);
    EXPECT_NE(html.find("role=\"switch\" aria-checked=\"true\" data-step=\"toggle 1\">"
                        "<span class=\"title\">Sync Browsed Contexts</span>"),
        std::string::npos)
        << html;
}

} // namespace

namespace {

// A store this user can only read (its mode, and a folder the user cannot write, where WAL's files
// cannot be made): the pages show it, and a write answers the store's error, so the switch shows the
// stored value again. Root writes through any mode, so as root the host runs as nobody.
TEST(SettingsHostTest, ShowsAStoreThatCanOnlyBeRead)
{
    const TempDir dir;
    const std::filesystem::path folder = dir.path() / "store";
    std::filesystem::create_directory(folder);
    const std::filesystem::path store = folder / "s.db";
    ASSERT_EQ(
        run_host("--world " + sample("teacher.json") + " --store " + store.string() + " -c show").status, 0);
    const std::string before = read_file(store);
    const std::string as_user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    for (const bool folder_writable : { false, true }) {
        SCOPED_TRACE(folder_writable);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(store.c_str(), 0444), 0);
        ASSERT_EQ(::chmod(folder.c_str(), folder_writable ? 0777 : 0555), 0);
        const ProgramRun run = run_host(
            "--store " + store.string() + " -c 'toggle 1; show'", EDVIRA_SETTINGS_BUNDLE_DIR, as_user);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(
            run.out.find("1  switch  \"Sync Browsed Contexts\"  value: off  enabled"), std::string::npos)
            << run.out;
        EXPECT_EQ(
            run.err, "settings_host: store: " + store.string() + ": attempt to write a readonly database\n");
        EXPECT_EQ(read_file(store), before);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    std::error_code ignored;
    std::filesystem::remove(store.string() + "-wal", ignored);
    std::filesystem::remove(store.string() + "-shm", ignored);
}

// A disk that is full for real: a small file system of its own, in a mount namespace of its own, which
// only root may make. A world whose new store cannot be made, or cannot be filled, says so in the
// import's one line and leaves no file behind; a store on a full disk names the disk's reason.
TEST(SettingsHostTest, SaysWhenTheDiskIsFullAndLeavesNoNewStoreBehind)
{
    if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0) {
        GTEST_SKIP() << "a file system of the test's own needs root and mount namespaces";
    }
    const TempDir scratch;
    const std::filesystem::path disk = scratch.path() / "disk";
    std::filesystem::create_directory(disk);
    std::string records;
    for (int i = 0; i < 60; ++i) {
        records += std::string(records.empty() ? "" : ",") + R"({"objectID": ")" + std::to_string(i)
            + std::string(4000, 'a') + R"("})";
    }
    const std::string big = (scratch.path() / "big.json").string();
    std::ofstream(big) << R"({"activities": [)" << records << "]}";
    const std::string host = std::string("LANGUAGE= LC_ALL=C.UTF-8 TZ=UTC ") + SETTINGS_HOST + " --bundle "
        + EDVIRA_SETTINGS_BUNDLE_DIR;
    const std::string d = disk.string();
    const std::string fill = "dd if=/dev/zero of=" + d + "/fill bs=1k 2>/dev/null; ";
    struct Case {
        const char* what;
        std::string before; // shell commands on the 300 kB disk
        std::string arguments;
        std::string err;
        std::string left; // the disk's files afterwards
    };
    const Case cases[] = {
        { "a new store with no room for its schema", fill,
            "--world " + sample("teacher.json") + " --store " + d + "/n.db -c show",
            "settings_host: " + sample("teacher.json") + ": store: " + d
                + "/n.db: database or disk is full\n",
            "fill\n" },
        { "an import that fills the disk", "", "--world " + big + " --store " + d + "/b.db -c show",
            "settings_host: " + big + ": store: " + d + "/b.db: database or disk is full\n", "" },
        { "a store on a full disk",
            host + " --world " + sample("teacher.json") + " --store " + d + "/t.db -c show >/dev/null; "
                + fill,
            "--store " + d + "/t.db -c show",
            // The store's own WAL files, which SQLite made when it opened it, stay with it.
            "settings_host: " + d + "/t.db: disk I/O error (No space left on device)\n",
            "fill\nt.db\nt.db-shm\nt.db-wal\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = (scratch.path() / "err").string();
        const std::string left = (scratch.path() / "left").string();
        const std::string script = "mount -t tmpfs -o size=300k tmpfs " + d + " && " + c.before + host + " "
            + c.arguments + " >/dev/null 2>" + err + "; status=$?; ls " + d + " >" + left + "; exit $status";
        const int status = std::system(("unshare -m sh -c '" + script + "'").c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
        EXPECT_EQ(read_file(err), c.err);
        EXPECT_EQ(read_file(left), c.left);
    }
}

// A world's text longer than a world may hold is refused with the one placed line and status 2, and
// no store file is left for it.
TEST(SettingsHostTest, RefusesAWorldTextLongerThanAWorldMayHold)
{
    const TempDir dir;
    const std::filesystem::path world = dir.path() / "long.json";
    std::ofstream(world) << R"({"items": [{"kind": "quantity", "objectID": "q", "title": ")"
                         << std::string(4097, 't') << R"("}]})";
    const std::filesystem::path store = dir.path() / "s.db";
    const ProgramRun run = run_host("--world " + world.string() + " --store " + store.string() + " -c show");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
        "settings_host: " + world.string() + ": items[0].title: expected a text of at most 4096 bytes\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(store));
}

// The page is checked before anything runs: a file that is not a page is replaced only with --force,
// keeps its mode when replaced, and a run that fails leaves it as it was.
TEST(SettingsHostTest, TheScreensPageReplacesOnlyAPageUnlessForced)
{
    const TempDir dir;
    const std::filesystem::path page = dir.path() / "notes.txt";
    const std::string notes = "do not lose these\n";
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        std::string err;
        bool replaced;
    };
    const std::string world = "--world " + sample("teacher.json");
    const Case cases[] = {
        { "not a page", world + " -c show --html " + page.string(), 1,
            "settings_host: " + page.string()
                + " is not an HTML page (it does not start with <!DOCTYPE html>); --force replaces it\n",
            false },
        { "a failed step", world + " -c 'tap 9' --force --html " + page.string(), 2, "", false },
        { "forced", world + " -c show --force --html " + page.string(), 0, "", true },
        { "a page", world + " -c show --html " + page.string(), 0, "", true },
        { "a folder", world + " -c show --force --html " + dir.path().string(), 1,
            "settings_host: " + dir.path().string() + ": not a regular file; it is never replaced\n", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string_view(c.what) != "a page") {
            std::ofstream(page, std::ios::binary | std::ios::trunc) << notes;
        }
        ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
        const ProgramRun run = run_host(c.arguments);
        EXPECT_EQ(run.status, c.status);
        if (!c.err.empty()) {
            EXPECT_EQ(run.err, c.err);
        }
        EXPECT_EQ(read_file(page) != notes, c.replaced);
        EXPECT_EQ(std::filesystem::status(page).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
                | std::filesystem::perms::group_read);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

} // namespace

namespace {

// Text from a world file or a script reaches the terminal with its control characters shown as
// escapes: it can neither move the cursor nor start a line of its own, and a NUL does not end it.
TEST(SettingsHostTest, ShowsOutsideTextWithItsControlCharactersVisible)
{
    const TempDir made("settings_host_visible");
    const std::filesystem::path& dir = made.path();
    std::ofstream(dir / "world.json") << R"({"user": {"roles": [1]}, "browse_sync": false,
 "apps": [{"appIdentifier": "app.q", "bundleIdentifier": "org.q\u0007Q"}],
 "contexts": [{"objectID": "c1", "title": "Frac\u001b[2Jtions\u0000\u0085!", "type": 2, "appIdentifier": "app.q"}],
 "activities": [{"objectID": "a1", "parentObjectID": "c1", "dateLastModified": "2026-03-02T08:15:00Z",
   "progress": 0.5, "duration": 60, "primaryActivityItemIdentifier": "x", "additionalActivityItems": []}],
 "items": []})";
    std::ofstream(dir / "steps.txt", std::ios::binary) << std::string("show\n\x1b[31mjump\0x\n", 17);
    const std::string world = (dir / "world.json").string();
    const std::string steps = (dir / "steps.txt").string();

    const ProgramRun shown = run_host("--world " + world + " -c show");
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(
        shown.out.find(
            "    1  link  \"Frac\\u001B[2Jtions\\u0000\\u0085!\"  subtitle: \"Mar 2, 2026 \u00b7 Unit\"  "
            "enabled  icon: org.q\\u0007Q\n"),
        std::string::npos)
        << shown.out;
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);

    const ProgramRun refused = run_host("--world " + world + " --script " + steps);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "settings_host: " + steps + ":2: unknown step \"\\u001B[31mjump\\u0000x\"\n");
    EXPECT_EQ(refused.out, "");
}

// Two options that name where the same thing comes from are refused with the reason, before anything
// runs; a world never replaces what a store file holds already.
TEST(SettingsHostTest, RefusesRepeatedOrConflictingSources)
{
    const TempDir dir("settings_host_kept");
    const std::filesystem::path store = dir / "kept.db";
    ASSERT_EQ(run_host("--world " + sample("teacher.json") + " --store " + store.string() + " -c 'toggle 1'")
                  .status,
        0);
    const std::string kept = read_file(store);
    struct Case {
        std::string arguments;
        std::string reason; // the first line on stderr
    };
    const std::string teacher = "--world " + sample("teacher.json");
    const Case cases[] = {
        { teacher + " -c show -c 'toggle 1'", "settings_host: -c given twice" },
        { teacher + " -c show --script steps.txt", "settings_host: -c and --script cannot be used together" },
        { teacher + " " + teacher + " -c show", "settings_host: --world given twice" },
        { "--store a.db --store b.db -c show", "settings_host: --store given twice" },
        { teacher + " --lang de --lang en -c show", "settings_host: --lang given twice" },
        { teacher + " -c show extra", "settings_host: unexpected \"extra\"" },
        { teacher + " --script", "settings_host: --script needs a value" },
        { teacher + " --frob", "settings_host: unknown option \"--frob\"" },
        { teacher + " --store " + store.string() + " -c show",
            "settings_host: --world and --store: " + store.string()
                + " holds data already, which the world would replace (open it without --world, or name a "
                  "new "
                  "file)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun run = run_host(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.reason) << run.err;
        if (c.reason.find("--world and --store") == std::string::npos) {
            EXPECT_TRUE(run.err.ends_with("\nTry 'settings_host --help' for more information.\n")) << run.err;
        }
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(read_file(store), kept);
}

} // namespace

namespace {

// Without a script, on a terminal (here the one script(1) makes), steps are typed at a prompt: a
// banner says how to get help and leave, "help" lists the steps, a bad step is reported and the next
// one still runs, and "quit" leaves.
TEST(SettingsHostTest, TakesStepsTypedAtAPrompt)
{
    const ProgramRun run = support::testing::run_on_terminal(std::string(SETTINGS_HOST) + " --bundle "
            + EDVIRA_SETTINGS_BUNDLE_DIR + " --world " + sample("teacher.json"),
        "help\ntap 7\ntoggle 1; show\nquit\nshow\n", { .env = { "LANGUAGE=", "LC_ALL=C.UTF-8" } });
    EXPECT_EQ(run.status, 0);
    const std::string& out = run.out;
    EXPECT_NE(
        out.find("settings_host: the settings pane. Type steps, \"help\" for the list, \"quit\" or Ctrl-D to "
                 "leave.\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("\n  toggle N    flip the switch in row N\n"), std::string::npos) << out;
    EXPECT_NE(out.find("settings_host: tap 7: no row 7 on this page\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    1  switch  \"Sync Browsed Contexts\"  value: on  enabled\n"), std::string::npos)
        << out;
    // quit left before the last show.
    EXPECT_EQ(out.find("value: on"), out.rfind("value: on")) << out;
}

// Runs the host with args (each a word of its own, after --bundle) until it says where it serves, then
// stops it with SIGTERM; answers what it wrote on standard output and error and its exit status. A
// host that does not serve ends by itself.
ProgramRun serve_and_stop(const std::vector<std::string>& args)
{
    std::vector<std::string> with_bundle { "--bundle", EDVIRA_SETTINGS_BUNDLE_DIR };
    with_bundle.insert(with_bundle.end(), args.begin(), args.end());
    return support::testing::run_until_said(
        { .file = SETTINGS_HOST, .args = with_bundle }, "serving http://127.0.0.1:");
}

// --serve takes no value, a value after "=", or the next word, wherever it stands among the other
// options, as quickpane_host does; serving is on the loopback address.
TEST(SettingsHostTest, TakesServeWhereverItStands)
{
    const std::string world = sample("teacher.json");
    const std::vector<std::vector<std::string>> cases = {
        { "--serve", "127.0.0.1:0", "--world", world },
        { "--serve", "0", "--world", world, "-c", "show" },
        { "--serve=127.0.0.1:0", "--world", world },
        { "--world", world, "--serve", "--virtual-clock" },
        { "--world", world, "--serve" },
    };
    for (const auto& args : cases) {
        std::string named;
        for (const std::string& arg : args) {
            named += " " + arg;
        }
        SCOPED_TRACE(named);
        const ProgramRun run = serve_and_stop(args);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("serving http://127.0.0.1:"), std::string::npos) << run.out;
    }
}

// Steps come from a pipe when standard input is no terminal and neither -c nor --script is given.
TEST(SettingsHostTest, ReadsStepsFromAPipe)
{
    const ProgramRun piped = run_host(
        "--world " + sample("teacher.json"), EDVIRA_SETTINGS_BUNDLE_DIR, {}, "printf 'toggle 1\\nshow\\n'");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("> toggle 1\n> show\n"), std::string::npos) << piped.out;
    EXPECT_NE(piped.out.find("value: on"), std::string::npos) << piped.out;
}

// A usage error is one line saying what is wrong and the pointer to the help, with status 2, as in
// quickpane_host.
TEST(SettingsHostTest, UsageErrors)
{
    struct Case {
        const char* args;
        const char* reason;
    };
    const Case cases[] = {
        { "--frobnicate -c show", "unknown option \"--frobnicate\"" },
        { "-c show extra", "unexpected \"extra\"" },
        { "--world", "--world needs a value" },
        { "--serve 70000 -c show", "--serve takes [[ADDRESS:]PORT], not \"70000\"" },
        { "--real-time --virtual-clock -c show", "--real-time and --virtual-clock cannot be used together" },
        { "-c show --script x", "-c and --script cannot be used together" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun run = run_host(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
            "settings_host: " + std::string(c.reason)
                + "\nTry 'settings_host --help' for more information.\n");
    }
}

// The page speaks the pane's language: with --lang de its lang, title, heading and Back are German. A
// language the host has no words in is shown in English after one line that says so.
TEST(SettingsHostTest, WritesThePageInThePanesLanguage)
{
    const TempDir scratch;
    const std::string page = (scratch.path() / "page.html").string();
    ProgramRun run
        = run_host("--lang de --world " + sample("student_20.json") + " -c 'tap 2' --html " + page);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string html = read_file(page);
    for (const char* german : { "<html lang=\"de\">", "<title>Einstellungen</title>",
             "<button class=\"back\" data-step=\"back\">\u2039 Zur\u00fcck</button>" }) {
        EXPECT_NE(html.find(german), std::string::npos) << german << "\n" << html;
    }
    run = run_host("--lang de --world " + sample("student_20.json") + " -c '' --html " + page);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(read_file(page).find(">Einstellungen</h1>"), std::string::npos);

    const ProgramRun english
        = run_host("--lang en --world " + sample("student_3.json") + " -c show --html " + page);
    html = read_file(page);
    const ProgramRun unknown
        = run_host("--lang fr --world " + sample("student_3.json") + " -c show --html " + page);
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(
        unknown.err, "settings_host: --lang \"fr\": no such language here (en, de); English is shown\n");
    EXPECT_EQ(unknown.out, english.out);
    EXPECT_EQ(read_file(page), html);
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
}

// Help and the version go to standard output and end the program well.
TEST(SettingsHostTest, HelpAndVersion)
{
    const ProgramRun help = run_host("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: settings_host", 0), 0U) << help.out;
    EXPECT_NE(help.out.find("  --serve [[ADDRESS:]PORT]"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    const ProgramRun version = run_host("-V");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("settings_host ", 0), 0U) << version.out;
    EXPECT_EQ(version.err, "");
}

} // namespace

namespace {

// A folder of its own for a test's store files, removed when the test ends.
struct StoreDir : TempDir {
    StoreDir()
        : TempDir("settings_host_store")
    {
    }
    std::string file(const char* name) const { return (path() / name).string(); }
};

// Runs SQL on a file through a connection of its own; answers SQLite's error, or empty.
std::string sql(const std::string& file, const std::string& statements)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &message);
    std::string error = rc == SQLITE_OK ? "" : (message != nullptr ? message : "error");
    sqlite3_free(message);
    sqlite3_close(db);
    return error;
}

// Overwrites the first page of a table with junk bytes.
void damage_table(const std::string& file, const char* table)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* statement = nullptr;
    const std::string query = std::string("SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM "
                                          "sqlite_schema WHERE name = '")
        + table + "'";
    sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr);
    sqlite3_step(statement);
    const std::int64_t page = sqlite3_column_int64(statement, 0);
    const std::int64_t size = sqlite3_column_int64(statement, 1);
    sqlite3_finalize(statement);
    sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp((page - 1) * size);
    const std::string junk(static_cast<std::size_t>(size), '\x5a');
    out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// A store file whose switch is on, made by the program itself.
std::string teacher_store_on(const StoreDir& dir)
{
    std::string store = dir.file("store.db");
    const ProgramRun made
        = run_host("--world " + sample("teacher.json") + " --store " + store + " -c 'toggle 1'");
    EXPECT_EQ(made.status, 0) << made.err;
    return store;
}

// A store file that fails the pane's reads or writes: the run goes on to its end with status 0,
// the switch shows what the teacher page says for a failed read or write, and the host names each
// error of the store once on standard error.
TEST(SettingsHostStoreTest, ReportsAFaultOfTheStoreFileOnceAndGoesOn)
{
    const std::string show = "-c 'show; toggle 1; show'";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> fault;
        std::vector<std::string> reasons; // of the lines on standard error, in order
        const char* first_value; // the first show's switch, before the toggle
        const char* last_value; // the switch after the failed write, read again
    };
    const std::vector<Case> cases = {
        { "missing column",
            [](const std::string& f) { EXPECT_EQ(sql(f, "ALTER TABLE settings DROP COLUMN value"), ""); },
            { "no such column: value", "table settings has no column named value" }, "off", "off" },
        { "damaged table page", [](const std::string& f) { damage_table(f, "settings"); },
            { "database disk image is malformed" }, "off", "off" },
        // Root writes through a mode of 0444; the store's own tests open such a file read-only instead.
        { "read-only file",
            [](const std::string& f) {
                std::filesystem::permissions(f,
                    std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                        | std::filesystem::perms::others_read);
            },
            { "attempt to write a readonly database" }, "on", "on" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "read-only file" && ::geteuid() == 0) {
            continue;
        }
        const StoreDir dir;
        const std::string store = teacher_store_on(dir);
        c.fault(store);
        const ProgramRun run = run_host("--store " + store + " " + show);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string err;
        for (const std::string& reason : c.reasons) {
            err += "settings_host: store: " + store + ": " + reason + "\n";
        }
        EXPECT_EQ(run.err, err);
        const auto value_lines = [&] {
            std::vector<std::string> values;
            for (std::size_t at = run.out.find("value: "); at != std::string::npos;
                 at = run.out.find("value: ", at + 1)) {
                values.push_back(run.out.substr(at + 7, run.out.find(' ', at + 7) - at - 7));
            }
            return values;
        };
        EXPECT_EQ(value_lines(), (std::vector<std::string> { c.first_value, c.last_value })) << run.out;
        EXPECT_NE(run.out.find("> toggle 1\n> show\n"), std::string::npos) << run.out;
    }
}

// A file that is not a store of this schema is refused with one line and status 1, before
// anything is shown or imported, and keeps every byte.
TEST(SettingsHostStoreTest, RefusesAFileThatIsNotAStoreAndLeavesItAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        { "another application's database",
            [](const std::string& f) {
                EXPECT_EQ(sql(f, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x')"), "");
            },
            "not a store: the file holds tables of another application" },
        { "another application's id",
            [](const std::string& f) { EXPECT_EQ(sql(f, "PRAGMA application_id = 7"), ""); },
            "not a store: the file belongs to another application (application id 7)" },
        { "a newer schema",
            [](const std::string& f) {
                // The store's own application id ("EDVS").
                EXPECT_EQ(sql(f, "PRAGMA application_id = 1162106451; PRAGMA user_version = 99"), "");
            },
            "made by a newer version of the store (schema 99; this one reads up to 1)" },
        { "not a database", [](const std::string& f) { std::ofstream(f) << "plain text\n"; },
            "file is not a database" },
    };
    for (const Case& c : cases) {
        for (const std::string& world : { std::string(), "--world " + sample("teacher.json") + " " }) {
            SCOPED_TRACE(std::string(c.name) + (world.empty() ? "" : ", with a world"));
            const StoreDir dir;
            const std::string store = dir.file("other.db");
            c.make(store);
            const std::string before = read_file(store);
            const ProgramRun run = run_host(world + "--store " + store + " -c show");
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "settings_host: " + store + ": " + c.reason + "\n");
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(read_file(store), before) << "the file was changed";
        }
    }
}

// A write that was asked for is made before the program exits, however long the store takes
// to answer on the virtual clock.
TEST(SettingsHostStoreTest, MakesAQueuedWriteBeforeExit)
{
    const StoreDir dir;
    const std::string world = dir.write("slow_write.json",
        R"({"user": {"roles": [2]}, "browse_sync": false, "faults": {"browseSyncWrite": {"delay_ms": 500}}})");
    const std::string store = dir.file("store.db");
    ProgramRun run = run_host("--world " + world + " --store " + store + " -c 'toggle 1'");
    ASSERT_EQ(run.status, 0) << run.err;
    run = run_host("--store " + store + " -c show");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("value: on"), std::string::npos) << run.out;
}

// A disk that fills during an import is a failure of the store file, not a fault of the world: the
// store's one line and status 1, with nothing shown. The disk fills for the program alone: the files
// it writes may not grow beyond a limit (which it inherits with the signal of that limit ignored),
// big enough for a new store's tables and too small for the world.
TEST(SettingsHostStoreTest, AFullDiskDuringAnImportIsAFailureOfTheStore)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime faults in a process with a file size limit";
#endif
    const StoreDir dir;
    std::string world = R"({"user": {"roles": [1]}, "activities": [)";
    for (int i = 0; i < 4000; ++i) {
        world += (i == 0 ? "" : ",") + std::string(R"({"objectID": "activity-)") + std::to_string(i)
            + R"(", "parentObjectID": "a context with a long enough name to fill pages"})";
    }
    world += "]}";
    const std::string big = dir.write("big.json", world);
    const std::string store = dir.file("store.db");

    rlimit unlimited {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    rlimit limited = unlimited;
    limited.rlim_cur = rlim_t { 256 } * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    void (*const previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    const ProgramRun run = run_host("--world " + big + " --store " + store + " -c show");
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "settings_host: " + big + ": store: " + store + ": disk I/O error\n");
    EXPECT_EQ(run.out, "");
}

// Texts from a world file and from a step are printed with their control characters visible: an escape
// sequence cannot reach the terminal, a NUL does not cut the row short, and each row stays one line.
TEST(SettingsHostStoreTest, PrintsOutsideTextWithItsControlCharactersVisible)
{
    const StoreDir dir;
    const std::string world = dir.write("controls.json",
        R"({"user": {"roles": [1]},
            "apps": [{"appIdentifier": "app", "bundleIdentifier": "org.example\u001b]0;x\u0007App"}],
            "contexts": [{"objectID": "ctx", "title": "Evil\u001b[2J\u0000tail\r\nnext\u0085", "type": 2,
                          "appIdentifier": "app"}],
            "activities": [{"objectID": "act", "parentObjectID": "ctx",
                            "dateLastModified": "2026-03-02T08:15:00Z"}]})");
    struct Case {
        const char* what;
        std::string steps;
        int status;
        std::string out_line; // a line of stdout, whole
        std::string err;
    };
    const Case cases[] = {
        { "a row's title and icon", "show", 0,
            "    1  link  \"Evil\\u001B[2J\\u0000tail\\r\\nnext\\u0085\"  subtitle: \"Mar 2, 2026 \xC2\xB7 "
            "Unit\"  enabled"
            "  icon: org.example\\u001B]0;x\\u0007App",
            "" },
        { "an unknown step", "show\x1B[2J", 2, "", "settings_host: -c:1: unknown step \"show\\u001B[2J\"\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = run_host("--world " + world + " -c '" + c.steps + "'");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        if (!c.out_line.empty()) {
            EXPECT_NE(run.out.find("\n" + c.out_line + "\n"), std::string::npos) << run.out;
        }
        EXPECT_EQ(run.out.find_first_of(std::string("\x1B\x07\r\0", 4)), std::string::npos) << run.out;
    }
}

// The first column of a query's first row, through a connection of its own.
std::string sql_value(const std::string& file, const char* query)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, query, -1, &statement, nullptr);
    std::string value;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// An import killed halfway leaves no half-written store: the world comes through a pipe, and the
// host is killed once it has taken in most of it (the pipe's writes block until it has), with
// thousands of activities written into the store's transaction. The file then opens as a sound,
// empty store.
TEST(SettingsHostStoreTest, AKilledImportLeavesNoHalfWrittenStore)
{
    const StoreDir dir;
    const std::string world = dir.file("world.json");
    const std::string store = dir.file("killed.db");
    ASSERT_EQ(::mkfifo(world.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN); // a host gone early fails the writes instead
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        // Held open for reading, so that the test's writes fail rather than wait should the host not start.
        (void)::open(world.c_str(), O_RDONLY | O_NONBLOCK);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl(SETTINGS_HOST, SETTINGS_HOST, "--bundle", EDVIRA_SETTINGS_BUNDLE_DIR, "--world",
            world.c_str(), "--store", store.c_str(), "-c", "", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    {
        std::ofstream out(world, std::ios::binary);
        out << R"({"user": {"roles": [1]}, "activities": [)";
        for (int i = 0; i < 50000; ++i) {
            out << (i == 0 ? "" : ",") << R"({"objectID": "activity-)" << i
                << R"(", "parentObjectID": "context", "dateLastModified": "2026-03-01T09:30:00Z"})";
        }
        out.flush();
        ASSERT_TRUE(out.good()) << "the host stopped reading early";
        ASSERT_EQ(::kill(host, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(host, &status, 0), host);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the host ended before it was killed";
    }
    EXPECT_TRUE(std::filesystem::exists(store + "-journal") || std::filesystem::exists(store + "-wal"))
        << "the host was killed outside its import";
    EXPECT_EQ(sql_value(store, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(sql_value(store, "SELECT count(*) FROM activities"), "0");
    EXPECT_EQ(sql_value(store, "SELECT count(*) FROM current_user_roles"), "0");
    const ProgramRun run = run_host("--store " + store + " -c show");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(sql_value(store, "PRAGMA journal_mode"), "wal")
        << "the store stayed in the import's journal mode";
}

} // namespace
