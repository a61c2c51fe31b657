// quickpane_host with KinoroModule: the real program loads the plug-in through the runtime's loader, by its
// manifest, and prints what the screen reader finds and hears; compared with the same steps bare.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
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

TEST(QuickpaneHostWithKinoro, Transcripts)
{
    struct Case {
        const char* args;
        int status;
        const char* out;
    };
    const Case cases[] = {
        { "-c 'tap record; wait 4; show'", 0,
            "0.000 tap record\n"
            "0.000 speak \"3\"\n"
            "0.000 wait 4\n"
            "1.000 speak \"2\"\n"
            "2.000 speak \"1\"\n"
            "3.000 speak \"0\"\n"
            "4.000 show\n"
            "  1. label \"Stop Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits selected; value \"00:00\" {DurationTimeMMSS: true}\n"
            "  3. label \"Files\"; traits none; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n" },
        // Counting down false stops the numbers; a transition without recording speaks none.
        { "-c 'transition collapsed=true recording=true; wait 1.5; counting-down false; wait 3;"
          " transition collapsed=false recording=false; wait 4'",
            0,
            "0.000 transition collapsed=true recording=true\n"
            "0.000 speak \"3\"\n"
            "0.000 wait 1.5\n"
            "1.000 speak \"2\"\n"
            "1.500 counting-down false\n"
            "1.500 wait 3\n"
            "4.500 transition collapsed=false recording=false\n"
            "4.500 wait 4\n" },
        { "--script " QUICKPANE_SAMPLES "/tour.qp", 0,
            "0.000 show\n"
            "  1. label \"Start Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits selected; value none\n"
            "  3. label \"Files\"; traits none; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n"
            "0.000 select 2\n"
            "0.000 show\n"
            "  1. label \"Start Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits selected; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n"
            "0.000 tap record\n"
            "0.000 speak \"3\"\n"
            "0.000 wait 1.5\n"
            "1.000 speak \"2\"\n"
            "1.500 tap record\n"
            "1.500 wait 3\n"
            "4.500 tap record\n"
            "4.500 speak \"3\"\n"
            "4.500 wait 65\n"
            "5.500 speak \"2\"\n"
            "6.500 speak \"1\"\n"
            "7.500 speak \"0\"\n"
            "69.500 show\n"
            "  1. label \"Stop Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits selected; value \"01:01\" {DurationTimeMMSS: true}\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n"
            "69.500 stop\n"
            "69.500 show\n"
            "  1. label \"Start Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits selected; value none\n"
            "  4. label \"Kinoro Live\"; traits none; value none\n"
            "69.500 validations\n"
            "  ok     KRQuickpaneModuleCellView has instance method isSelected of type \"B\"\n"
            "  ok     KRQuickpaneModuleCellView has instance method setLabels of type \"v\"\n"
            "  ok     KRQuickpaneModuleCellView has instance method recordingTimer of type \"@\"\n"
            "  ok     KRQuickpaneModuleCellView exists\n"
            "  ok     KRQuickpaneModuleViewController has instance variable _recordButtonView of type "
            "KRQuickpaneModuleRecordButtonView\n"
            "  ok     KRQuickpaneModuleViewController has instance variable _recordButtonLabel of type "
            "UILabel\n"
            "  ok     KRQuickpaneModuleViewController has instance method extensionTableView of type \"@\"\n"
            "  ok     KRQuickpaneModuleViewController has instance method setupRecordingButtonView of type "
            "\"v\"\n"
            "  ok     KRQuickpaneModuleViewController has instance method setIsCountingDown: of type \"vB\"\n"
            "  ok     KRQuickpaneModuleViewController has instance method tableView:cellForRowAtIndexPath: "
            "of type "
            "\"@@@\"\n"
            "  ok     KRQuickpaneModuleViewController has instance method "
            "transistionToCountdownStateFromCollapsedView:recording: of type \"vBB\"\n"
            "  11 checks, 0 failed\n" },
        // Named explicitly, the plug-in is the same as the default one.
        { "--plugin " KINORO_MODULE_PATH " -c 'select 3; show'", 0,
            "0.000 select 3\n"
            "0.000 show\n"
            "  1. label \"Start Recording\"; traits button; value none\n"
            "  2. label \"Photos\"; traits none; value none\n"
            "  3. label \"Files\"; traits none; value none\n"
            "  4. label \"Kinoro Live\"; traits selected; value none\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const HostRun run = run_host(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
    }
}

// A copy of the plug-in cut short, beside its manifest, is refused with one line and status 1: the
// dynamic loader would fault on the pages missing from the file.
TEST(QuickpaneHostWithKinoro, RefusesATruncatedCopyOfThePlugin)
{
    std::string name = (std::filesystem::temp_directory_path() / "quickpane_plugin_XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    const std::filesystem::path dir = name;
    const std::filesystem::path plugin(KINORO_MODULE_PATH);
    std::filesystem::copy_file(plugin.parent_path() / "KinoroModule.json", dir / "KinoroModule.json");
    const std::filesystem::path copy = dir / "KinoroModule.so";
    {
        std::ifstream in(plugin, std::ios::binary);
        std::string bytes(4096, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(copy, std::ios::binary) << bytes;
    }
    const HostRun run = run_host("--plugin '" + copy.string() + "' -c show");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
        "quickpane_host: cannot load " + copy.string() + ": " + copy.string()
            + ": truncated: a loadable segment lies past the end of the file\n");
    std::filesystem::remove_all(dir);
}

} // namespace
