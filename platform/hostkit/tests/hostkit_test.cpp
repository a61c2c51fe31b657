// What both hosts share: how a script splits into numbered steps, how long outside text is clipped,
// which files a host refuses to read as a script, and how the command line is read.
#include "hostkit/files.h"
#include "hostkit/html.h"
#include "hostkit/options.h"
#include "hostkit/steps.h"
#include "hostkit/text.h"

#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace hostkit {
namespace {

using support::testing::TempDir;

using namespace std::string_view_literals;

std::string numbered(std::string_view script, ScriptForm form)
{
    std::string out;
    for (const StepText& step : split_steps(script, form)) {
        out += std::to_string(step.line) + ":" + std::string(step.text) + "|";
    }
    return out;
}

// Reads words as a host's command line with one option of a host's own, --world FILE; answers the
// command line as one text ("steps=... serve=ADDRESS:PORT ... world=FILE") or "error: WHY".
std::string read_command_line(std::vector<std::string> words)
{
    words.insert(words.begin(), "host");
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    static constexpr HostOption own[] = { { "world", true, 'w', "world" } };
    std::string world;
    const support::Result<CommandLine> line
        = parse_command_line(std::span<char* const>(argv.data(), argv.size() - 1), own,
            [&](int key, std::string_view value) -> std::string {
                if (key == 'w' && value.empty()) {
                    return "--world takes a file";
                }
                world = value;
                return {};
            });
    if (!line.ok()) {
        EXPECT_EQ(line.code(), support::Code::invalid_input);
        return "error: " + line.message();
    }
    std::string out = line->asks == CommandLine::Asks::help ? "help"
        : line->asks == CommandLine::Asks::version          ? "version"
                                                            : "run";
    out += line->steps ? " steps=" + *line->steps : "";
    out += line->script_file ? " script=" + *line->script_file : "";
    out += line->serve ? " serve=" + line->serve->address + ":" + std::to_string(line->serve->port) : "";
    out += line->html_file.empty() ? "" : " html=" + line->html_file;
    out += line->force ? " force" : "";
    out += line->real_clock ? " real" : " virtual";
    out += world.empty() ? "" : " world=" + world;
    return out;
}

TEST(CommandLine, ReadsTheOptionsEveryHostTakesAndItsOwn)
{
    struct Case {
        std::vector<std::string> words;
        const char* read;
    };
    const std::vector<Case> cases = {
        { {}, "run virtual" },
        { { "-c", "show", "--world", "w.json", "--html", "p.html" },
            "run steps=show html=p.html virtual world=w.json" },
        // --serve's value, wherever --serve stands; serving is on the real clock unless asked otherwise.
        { { "--serve" }, "run serve=127.0.0.1:0 real" },
        { { "--serve", "8080", "--world", "w.json" }, "run serve=127.0.0.1:8080 real world=w.json" },
        { { "--world", "w.json", "--serve", "[::1]:8080" }, "run serve=::1:8080 real world=w.json" },
        { { "--serve=0.0.0.0:80", "-c", "show" }, "run steps=show serve=0.0.0.0:80 real" },
        { { "--serve", "--world", "w.json" }, "run serve=127.0.0.1:0 real world=w.json" },
        { { "--serve", "--virtual-clock" }, "run serve=127.0.0.1:0 virtual" },
        { { "--real-time", "--script", "s.txt" }, "run script=s.txt real" },
        // Help and the version are answered when asked before any problem, and not after one.
        { { "--world", "w.json", "--help", "--bogus" }, "help virtual world=w.json" },
        { { "-V" }, "version virtual" },
        { { "--bogus", "--help" }, "error: unknown option \"--bogus\"" },
        { { "-x" }, "error: unknown option \"-x\"" },
        { { "-c" }, "error: -c needs a value" },
        { { "--world" }, "error: --world needs a value" },
        { { "--world", "" }, "error: --world takes a file" },
        { { "-c", "show", "extra", "--world", "w.json" }, "error: unexpected \"extra\"" },
        { { "--serve", "here" }, "error: --serve takes [[ADDRESS:]PORT], not \"here\"" },
        { { "--serve=:80" }, "error: --serve takes [[ADDRESS:]PORT], not \":80\"" },
        { { "-c", "show", "--script", "s.txt" }, "error: -c and --script cannot be used together" },
        { { "--world", "a", "--world", "b" }, "error: --world given twice" },
        { { "--serve", "--serve" }, "error: --serve given twice" },
        { { "--virtual-clock", "--real-time" },
            "error: --real-time and --virtual-clock cannot be used together" },
    };
    for (const Case& c : cases) {
        std::string named;
        for (const std::string& word : c.words) {
            named += " [" + word + "]";
        }
        SCOPED_TRACE(named);
        EXPECT_EQ(read_command_line(c.words), c.read);
    }
}

TEST(SplitSteps, NumbersEachStepByItsLine)
{
    struct Case {
        std::string_view script;
        ScriptForm form;
        std::string_view steps;
    };
    const Case cases[] = {
        { "show; tap 1;; back;", ScriptForm::command_line, "1:show|2:tap 1|4:back|" },
        { " \t show \r", ScriptForm::command_line, "1:show|" },
        { "# not a step; show", ScriptForm::command_line, "2:show|" },
        { "", ScriptForm::command_line, "" },
        { "show\n\ntap 1 ; toggle 2\n", ScriptForm::file, "1:show|3:tap 1|3:toggle 2|" },
        // A comment runs to the end of its line, ";" and all, and a CR LF ends a line as LF does.
        { "# head\r\nshow # and; toggle 1\r\nback", ScriptForm::file, "2:show|3:back|" },
        // In a file a ";" is no line: the second line stays line 2.
        { "a;b\nc", ScriptForm::file, "1:a|1:b|2:c|" },
        // A NUL is a byte of a step, not its end.
        { "sh\0ow"sv, ScriptForm::command_line, "1:sh\0ow|"sv },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script));
        EXPECT_EQ(numbered(c.script, c.form), c.steps);
    }
}

TEST(SplitWords, SplitsAtBlanks)
{
    const std::vector<std::string_view> words
        = split_words(" transition\tcollapsed=true  recording=false \r");
    EXPECT_EQ(words, (std::vector<std::string_view> { "transition", "collapsed=true", "recording=false" }));
    EXPECT_TRUE(split_words(" \t").empty());
}

TEST(OutsideText, LongTextIsClippedAtACharacterBoundary)
{
    EXPECT_EQ(clipped("short", 10), "short");
    EXPECT_EQ(clipped("abcdefghij", 4), "abcd... (6 more bytes)");
    // "é" is two bytes: a cut inside it moves before it.
    EXPECT_EQ(clipped("ab\xC3\xA9xyz", 3), "ab... (5 more bytes)");
}

TEST(HtmlPage, EscapesTextAndHoldsOnlyWhatThePageNeeds)
{
    EXPECT_EQ(html_escape("<a href='x'>\"Tom & Jerry\"</a>\x07\t"),
        "&lt;a href=&#39;x&#39;&gt;&quot;Tom &amp; Jerry&quot;&lt;/a&gt;\\u0007\t");
    EXPECT_EQ(caption_html({ 1.0, "<3>" }),
        "<li><time datetime=\"PT1.000S\" aria-hidden=\"true\">1.000</time> <q>&lt;3&gt;</q></li>");

    HtmlPage page { "A & B", "<main id=\"screen\"></main>", false, {}, false };
    const std::string still = html_document(page);
    EXPECT_NE(still.find("<title>A &amp; B</title>"), std::string::npos);
    EXPECT_NE(still.find("<main id=\"screen\"></main>"), std::string::npos);
    EXPECT_NE(still.find("name=\"viewport\""), std::string::npos);
    EXPECT_NE(still.find("prefers-color-scheme: dark"), std::string::npos);
    // A written page is a document alone: no script, nothing it would fetch.
    EXPECT_EQ(still.find("<script"), std::string::npos);
    EXPECT_EQ(still.find("id=\"captions\""), std::string::npos);

    page.speaks = true;
    page.captions = { { 0, "3" }, { 1, "2" } };
    page.live = true;
    const std::string live = html_document(page);
    EXPECT_NE(live.find("<ol id=\"captions\" aria-live=\"polite\">" + caption_html({ 0, "3" })
                  + caption_html({ 1, "2" }) + "</ol>"),
        std::string::npos)
        << live;
    EXPECT_NE(live.find("new EventSource(\"/events\")"), std::string::npos);
}

TEST(ScriptFiles, ReadsAFileWholeAndRefusesWhatIsNoFile)
{
    const TempDir made("hostkit_test");
    const std::filesystem::path& dir = made.path();
    std::ofstream(dir / "steps.txt", std::ios::binary) << std::string("show\n\0tap 1\n", 12);
    EXPECT_EQ(read_text_file(dir / "steps.txt"), std::string("show\n\0tap 1\n", 12));
    EXPECT_EQ(read_text_file(dir), std::nullopt);
    EXPECT_EQ(read_text_file(dir / "absent.txt"), std::nullopt);
    // A device without an end is read up to its first NUL.
    EXPECT_EQ(read_text_file("/dev/zero"), std::string(1, '\0'));
    EXPECT_EQ(read_text_file("/dev/null"), std::string());
    EXPECT_TRUE(std::filesystem::is_regular_file(program_directory() / "hostkit_test"));
}

// A path beside the program folds as the library's lexically_normal() folds it.
TEST(ScriptFiles, JoinsARelativePathToAFolderAsTheLibraryNormalisesIt)
{
    const struct {
        const char* folder;
        const char* relative;
    } cases[] = {
        { "/usr/bin", "../lib/handset/KinoroModule.so" },
        { "/opt/x/build/bin", "../lib/handset/../handset/EdviraSettings.bundle" },
        { "/usr/bin", "./plugins//KinoroModule.so" },
        { "/bin", "../../../KinoroModule.so" },
        { "/", "../lib/KinoroModule.so" },
        { "/usr/bin/", "KinoroModule.so" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joined_path(c.folder, c.relative),
            (std::filesystem::path(c.folder) / c.relative).lexically_normal().string())
            << c.folder << " + " << c.relative;
    }
    EXPECT_EQ(beside_program("hostkit_test"), (program_directory() / "hostkit_test").string());
}

} // namespace
} // namespace hostkit
