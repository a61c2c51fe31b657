// Scripts of settings_host steps: every step, separators, comments, and bad steps named by line.
#include "script.h"

#include <gtest/gtest.h>

namespace settings_host {
namespace {

TEST(ScriptTest, ParsesSteps)
{
    const ParsedScript script = parse_script("show\n  tap 3 ; toggle 1\n# a comment\nlink; done;back\n"
                                             "reload # again\nwait 0.25\n",
        hostkit::ScriptForm::file);
    ASSERT_EQ(script.error, "");
    using K = Step::Kind;
    const std::vector<std::pair<K, int>> expected = { { K::show, 1 }, { K::tap, 2 }, { K::toggle, 2 },
        { K::link, 4 }, { K::done, 4 }, { K::back, 4 }, { K::reload, 5 }, { K::wait, 6 } };
    ASSERT_EQ(script.steps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(script.steps[i].kind, expected[i].first) << i;
        EXPECT_EQ(script.steps[i].line, expected[i].second) << i;
    }
    EXPECT_EQ(script.steps[1].row, 3);
    EXPECT_EQ(script.steps[7].seconds, 0.25);
    EXPECT_EQ(script.steps[1].text, "tap 3");
}

TEST(ScriptTest, NumbersTheStepsOfAOneLineScriptLikeLines)
{
    const ParsedScript script = parse_script("show; toggle 1;; show", hostkit::ScriptForm::command_line);
    ASSERT_EQ(script.error, "");
    ASSERT_EQ(script.steps.size(), 3U);
    EXPECT_EQ(script.steps[2].line, 4);
}

// A wait of no time and one of a whole day are the ends of what a wait may be.
TEST(ScriptTest, AcceptsTheLimitsOfAWait)
{
    for (const auto& [text, seconds] : { std::pair { "wait 0", 0.0 }, std::pair { "wait 86400", 86400.0 } }) {
        SCOPED_TRACE(text);
        const ParsedScript script = parse_script(text, hostkit::ScriptForm::command_line);
        ASSERT_EQ(script.error, "");
        ASSERT_EQ(script.steps.size(), 1U);
        EXPECT_EQ(script.steps[0].seconds, seconds);
    }
}

TEST(ScriptTest, NamesTheLineOfABadStep)
{
    struct Case {
        const char* text;
        hostkit::ScriptForm form;
        const char* error;
    };
    const std::vector<Case> cases = {
        { "show\njump\n", hostkit::ScriptForm::file, "2: unknown step \"jump\"" },
        { "show; tap", hostkit::ScriptForm::command_line, "2: \"tap\" needs a row number (1 or more)" },
        { "tap 0", hostkit::ScriptForm::command_line, "1: \"tap\" needs a row number (1 or more)" },
        { "toggle x", hostkit::ScriptForm::command_line, "1: \"toggle\" needs a row number (1 or more)" },
        { "tap 2x", hostkit::ScriptForm::command_line, "1: \"tap\" needs a row number (1 or more)" },
        { "show now", hostkit::ScriptForm::command_line, "1: \"show\" takes no argument" },
        { "wait -1", hostkit::ScriptForm::command_line,
            "1: \"wait\" needs a number of seconds (0 to 86400)" },
        { "wait nan", hostkit::ScriptForm::command_line,
            "1: \"wait\" needs a number of seconds (0 to 86400)" },
        { "\n\nSHOW", hostkit::ScriptForm::file, "3: unknown step \"SHOW\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedScript script = parse_script(c.text, c.form);
        EXPECT_EQ(script.error, c.error);
    }
}

} // namespace
} // namespace settings_host
