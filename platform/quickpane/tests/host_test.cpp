// quickpane_host from the outside, without KinoroModule: scripts in, the transcript, the messages and
// the exit status out, bare and with a probe plug-in found by its manifest.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct HostRun {
    std::string out;
    int status = -1;
};

// Runs the host with args (already quoted for the shell); stderr joins stdout.
HostRun run_host(const std::string& args)
{
    HostRun run;
    const std::string command = std::string(QUICKPANE_HOST) + " " + args + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> buffer {};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        run.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(QuickpaneHost, Transcripts)
{
    struct Case {
        const char* args;
        int status;
        const char* out;
    };
    const Case cases[] = {
        { "--without-plugin -c 'tap record; wait 4; show'", 0,
            "0.000 tap record\n"
            "0.000 wait 4\n"
            "4.000 show\n"
            "  1. label \"Stop Recording\"; traits static text; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits none; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n" },
        { "--without-plugin -c validations", 0, "0.000 validations\n  0 checks, 0 failed\n" },
        { "-c 'show; tap recrod'", 2, "quickpane_host: -c:2: \"tap\" takes one argument, \"record\"\n" },
        { "--without-plugin -c 'select 4'", 2,
            "0.000 select 4\nquickpane_host: -c:1: no row 4, the table has 3\n" },
        { "--script /nonexistent.qp", 2, "quickpane_host: cannot read /nonexistent.qp\n" },
        { "--script " QUICKPANE_SAMPLES, 2, "quickpane_host: cannot read " QUICKPANE_SAMPLES "\n" },
        { "--plugin " PROBE_PLUGIN " -c show", 0,
            "probe: accessibilityInitializeBundle\n"
            "0.000 show\n"
            "  1. label \"Start Recording\"; traits static text; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits none; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const HostRun run = run_host(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
    }
}

// A plug-in whose manifest is missing, is not one, or names a class the library lacks is not
// entered: the host says why and exits with 1 before any step runs.
TEST(QuickpaneHost, RefusesAPluginItsManifestDoesNotDescribe)
{
    std::string made = (std::filesystem::temp_directory_path() / "quickpane_host_plugins_XXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const std::filesystem::path dir = made;
    struct Case {
        const char* name;
        const char* manifest; // null: none beside the library
        std::string reason;
    };
    const std::string json = (dir / "probe.json").string();
    const Case cases[] = {
        { "no manifest", nullptr, json + ": cannot be read" },
        { "not JSON", "{entryClass",
            json + ": not a manifest (an object with \"entryClass\", a class name)" },
        { "no entry class", "{\"entry\": \"QPProbeEntry\"}",
            json + ": not a manifest (an object with \"entryClass\", a class name)" },
        { "a class the library lacks", "{\"entryClass\": \"QPAbsent\"}",
            (dir / "probe.so").string() + ": no class \"QPAbsent\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(PROBE_PLUGIN, dir / "probe.so");
        if (c.manifest != nullptr) {
            std::ofstream(dir / "probe.json") << c.manifest;
        }
        const HostRun run = run_host("--plugin " + (dir / "probe.so").string() + " -c show");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(
            run.out, "quickpane_host: cannot load " + (dir / "probe.so").string() + ": " + c.reason + "\n");
    }
    std::filesystem::remove_all(dir);
}

TEST(QuickpaneHost, UsageErrors)
{
    for (const char* args : { "", "-c show --script x", "--bogus -c show", "-c show extra",
             "--without-plugin --plugin x.so -c show", "--speech loud -c show" }) {
        SCOPED_TRACE(args);
        const HostRun run = run_host(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.out.find("usage: quickpane_host"), std::string::npos) << run.out;
    }
}

} // namespace
