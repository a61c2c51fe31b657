/*
 * Tests the program runner and the temporary folder against ordinary system commands. One table
 * covers the argument, input, environment and status handling of run_program(); separate tests
 * cover the terminal, the wait for a line and the life of a TempDir. The expected outputs rest on
 * what sh, printf, cat and env print.
 */
#include "support/testing/program.h"
#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using support::testing::Program;
using support::testing::ProgramRun;
using support::testing::run_program;
using support::testing::run_shell;
using support::testing::run_until_said;
using support::testing::TempDir;

TEST(RunProgram, PassesArgumentsInputAndEnvironmentAndKeepsWhatComesBack)
{
    // One run and what must come back from it; name only labels a failure.
    struct Case {
        const char* name;
        Program program;
        int status;
        std::string out;
        const char* err;
    };
    const TempDir dir;
    // printf repeats its format for each argument, so the brackets show where one ends and that
    // the empty one arrives. The input with a NUL is given an explicit length, as a plain literal
    // would stop at that byte. Signal 15 is SIGTERM, hence 128 + 15.
    const Case cases[] = {
        { "arguments as given, with their spaces and quotes",
            { .file = "/bin/printf", .args = { "[%s]", "a b", "'c'", "" } }, 0, "[a b]['c'][]", "" },
        { "input to its end, NUL and all", { .file = "/bin/cat", .input = std::string("x\0y\n", 4) }, 0,
            std::string("x\0y\n", 4), "" },
        { "its own name", { .file = "/bin/sh", .args = { "-c", "echo $0" }, .name = "named" }, 0, "named\n",
            "" },
        { "standard error apart, and the exit status",
            { .file = "/bin/sh", .args = { "-c", "echo out; echo err >&2; exit 3" } }, 3, "out\n", "err\n" },
        { "standard error joined in the order written",
            { .file = "/bin/sh", .args = { "-c", "echo 1; echo 2 >&2; echo 3" }, .err_to_out = true }, 0,
            "1\n2\n3\n", "" },
        { "a signal", { .file = "/bin/sh", .args = { "-c", "kill -TERM $$" } }, 128 + 15, "", "" },
        { "no such program", { .file = "/nonexistent/program" }, -1, "", "" },
        { "standard output on a device", { .file = "/bin/echo", .args = { "gone" }, .out_file = "/dev/null" },
            0, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = run_program(c.program);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(run_shell("pwd", { .dir = dir.path() }).out, dir.path().string() + "\n");

    // This process's PATH is left out, its HOME replaced.
    const std::string env = run_program(
        { .file = "/usr/bin/env",
            .env = { "HANDSET_KIT_GIVEN=given", "HOME=/replaced" },
            .drop_env
            = { "PAT" } }).out;
    // The line ends on both sides make this match a whole entry, not part of a longer one.
    EXPECT_NE(env.find("\nHANDSET_KIT_GIVEN=given\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nHOME=/replaced\n"), std::string::npos) << env;
    // A line end is put in front so that PATH would be found even as the first line.
    EXPECT_EQ(("\n" + env).find("\nPATH="), std::string::npos) << env;
}

TEST(RunProgram, OnATerminalTheInputIsTypedAndTheLinesComeWithoutCarriageReturns)
{
    // test -t 0 succeeds only when standard input is a terminal, so the rest runs only if one was
    // really made.
    const auto run
        = support::testing::run_on_terminal("test -t 0 && read line && echo \"[$line]\"", "typed it\n");
    EXPECT_EQ(run.status, 0);
    // The first line is the terminal's echo of what was typed, the second the command's answer.
    EXPECT_EQ(run.out, "typed it\n[typed it]\n");
}

// A server is ended once it has said the whole line it is waited for; a program that never says it
// ends by itself.
TEST(RunProgram, UntilSaidEndsTheProgramOnceTheLineIsWhole)
{
    // "serving " is written apart from the rest of its line, so a stop at the bare words could
    // lose "here". exec puts tail in the shell's place: the signal then reaches the process that
    // holds the pipe open.
    const ProgramRun served = run_until_said(
        { .file = "/bin/sh",
            .args = { "-c", "echo before; printf 'serving '; echo here; exec tail -f /dev/null" } },
        "serving");
    EXPECT_EQ(served.status, 128 + SIGTERM);
    EXPECT_EQ(served.out, "before\nserving here\n");

    // The words never come, so no signal is sent and the status is the program's own. Its line
    // went to standard error, which shows that the two streams are joined.
    const ProgramRun silent
        = run_until_said({ .file = "/bin/sh", .args = { "-c", "echo other >&2; exit 4" } }, "serving");
    EXPECT_EQ(silent.status, 4);
    EXPECT_EQ(silent.out, "other\n");
}

TEST(TempDir, HoldsWhatIsWrittenAndGoesWithEverythingInIt)
{
    std::filesystem::path kept;
    {
        // Lives only in the inner block, so that its removal can be seen from outside, where only
        // the copied path is left.
        const TempDir dir("kit");
        kept = dir.path();
        EXPECT_EQ(kept.filename().string().rfind("kit-", 0), 0U);
        const auto file = dir.write("a/b/c.txt", "text");
        EXPECT_EQ(file, dir / "a/b/c.txt");
        EXPECT_EQ(support::testing::read_file(file), "text");
        // The target is relative to the folder of the link, which here is the temporary folder
        // itself.
        dir.link("l", "a/b/c.txt");
        EXPECT_EQ(support::testing::read_file(dir / "l"), "text");
        // The same prefix must still give another folder while the first one exists.
        const TempDir other("kit");
        EXPECT_NE(other.path(), kept);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

} // namespace
