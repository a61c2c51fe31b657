// Scripts of settings_host steps: every step, separators, comments, and bad steps named by line.
#include "script.h"

#include <gtest/gtest.h>

namespace settings_host {
namespace {

TEST(ScriptTest, ParsesSteps)
{
    const auto parsed = parse_script("show\n  tap 3 ; toggle 1\n# a comment\nlink; done;back\n"
                                     "reload # again\nwait 0.25\n",
        hostkit::ScriptForm::file, "script");
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    const std::vector<Step>& steps = parsed.value();
    using K = Step::Kind;
    const std::vector<std::pair<K, int>> expected = { { K::show, 1 }, { K::tap, 2 }, { K::toggle, 2 },
        { K::link, 4 }, { K::done, 4 }, { K::back, 4 }, { K::reload, 5 }, { K::wait, 6 } };
    // Fatal on a mismatch, since the loop and the checks of steps[1] and steps[7] below index
    // without a bounds test.
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(steps[i].kind, expected[i].first) << i;
        EXPECT_EQ(steps[i].line, expected[i].second) << i;
    }
    EXPECT_EQ(steps[1].row, 3);
    // 0.25 has an exact binary form, so plain equality is enough here.
    EXPECT_EQ(steps[7].seconds, 0.25);
    // The kept text loses the blanks around it: "  tap 3 " before the semicolon reads back as "tap
    // 3".
    EXPECT_EQ(steps[1].text, "tap 3");
}

TEST(ScriptTest, NumbersTheStepsOfAOneLineScriptLikeLines)
{
    const auto parsed = parse_script("show; toggle 1;; show", hostkit::ScriptForm::command_line, "-c");
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    ASSERT_EQ(parsed.value().size(), 3U);
    // In command_line form a semicolon raises the number as a newline does in a file. The empty
    // piece between the two semicolons gives no step but is still counted, so the third step is
    // number 4.
    EXPECT_EQ(parsed.value()[2].line, 4);
}

// A wait of no time and one of a whole day are the ends of what a wait may be.
TEST(ScriptTest, AcceptsTheLimitsOfAWait)
{
    for (const auto& [text, seconds] : { std::pair { "wait 0", 0.0 }, std::pair { "wait 86400", 86400.0 } }) {
        SCOPED_TRACE(text);
        const auto parsed = parse_script(text, hostkit::ScriptForm::command_line);
        ASSERT_TRUE(parsed.ok()) << parsed.message();
        ASSERT_EQ(parsed.value().size(), 1U);
        EXPECT_EQ(parsed.value()[0].seconds, seconds);
    }
}

TEST(ScriptTest, NamesTheLineOfABadStep)
{
    struct Case {
        const char* text;
        hostkit::ScriptForm form;
        int line;
        const char* error;
    };
    const std::vector<Case> cases = {
        { "show\njump\n", hostkit::ScriptForm::file, 2, "unknown step \"jump\"" },
        { "show; tap", hostkit::ScriptForm::command_line, 2, "\"tap\" needs a row number (1 or more)" },
        { "tap 0", hostkit::ScriptForm::command_line, 1, "\"tap\" needs a row number (1 or more)" },
        { "toggle x", hostkit::ScriptForm::command_line, 1, "\"toggle\" needs a row number (1 or more)" },
        { "tap 2x", hostkit::ScriptForm::command_line, 1, "\"tap\" needs a row number (1 or more)" },
        { "show now", hostkit::ScriptForm::command_line, 1, "\"show\" takes no argument" },
        { "wait -1", hostkit::ScriptForm::command_line, 1,
            "\"wait\" needs a number of seconds (0 to 86400)" },
        { "wait nan", hostkit::ScriptForm::command_line, 1,
            "\"wait\" needs a number of seconds (0 to 86400)" },
        { "\n\nSHOW", hostkit::ScriptForm::file, 3, "unknown step \"SHOW\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_script(c.text, c.form, "steps.txt");
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.code(), support::Code::invalid_input);
        EXPECT_EQ(parsed.message(), "steps.txt:" + std::to_string(c.line) + ": " + c.error);
        // A step typed or sent alone is answered with what is wrong only.
        const auto typed = parse_script(c.text, c.form);
        ASSERT_FALSE(typed.ok());
        EXPECT_EQ(typed.message(), c.error);
    }
}

} // namespace
} // namespace settings_host
