// The script parser accepts every step form, names the line of the first bad step, and
// the transcript lines keep their exact shape.
#include "script.h"
#include "transcript.h"

#include <gtest/gtest.h>

namespace quickpane {
namespace {

std::vector<Step> parse_ok(std::string_view text, hostkit::ScriptForm form)
{
    auto result = parse_script(text, form, "script");
    if (!result.ok()) {
        ADD_FAILURE() << result.message();
        return {};
    }
    return std::move(result).value();
}

TEST(ScriptParse, EveryStepForm)
{
    // One step of each form, with both argument orders of transition and both values of
    // counting-down. The newline after the last step must not add an eleventh.
    const auto steps = parse_ok("show\n"
                                "  tap   record  \n"
                                "select 2\n"
                                "stop\n"
                                "wait 1.25\n"
                                "transition collapsed=true recording=false\n"
                                "transition recording=true collapsed=false\n"
                                "counting-down true\n"
                                "counting-down false\n"
                                "validations\n",
        hostkit::ScriptForm::file);
    // ASSERT ends the test here on a wrong count, since the checks below would index past the end
    // of a shorter list.
    ASSERT_EQ(steps.size(), 10U);
    EXPECT_EQ(steps[0].kind, StepKind::show);
    EXPECT_EQ(steps[1].kind, StepKind::tap_record);
    // The step's text loses its outer spaces but keeps the three inner ones, while the words still
    // match as tap record.
    EXPECT_EQ(steps[1].text, "tap   record");
    EXPECT_EQ(steps[1].line, 2);
    EXPECT_EQ(steps[2].kind, StepKind::select);
    EXPECT_EQ(steps[2].row, 2);
    EXPECT_EQ(steps[3].kind, StepKind::stop);
    EXPECT_EQ(steps[4].kind, StepKind::wait);
    EXPECT_DOUBLE_EQ(steps[4].seconds, 1.25);
    EXPECT_EQ(steps[5].kind, StepKind::transition);
    EXPECT_TRUE(steps[5].collapsed);
    EXPECT_FALSE(steps[5].recording);
    // The second transition names recording first. Its values are the opposite of the first one's,
    // so arguments read by position instead of by name would be caught.
    EXPECT_FALSE(steps[6].collapsed);
    EXPECT_TRUE(steps[6].recording);
    EXPECT_EQ(steps[7].kind, StepKind::counting_down);
    EXPECT_TRUE(steps[7].flag);
    EXPECT_FALSE(steps[8].flag);
    EXPECT_EQ(steps[9].kind, StepKind::validations);
}

TEST(ScriptParse, BlankAndCommentLinesCountButDoNotRun)
{
    // The five lines are a comment, an empty line, a step ending in a carriage return, a line of
    // spaces and a last step. Only the third and fifth answer steps, and they keep those numbers.
    const auto steps = parse_ok("# countdown\n\ntap record\r\n  \nwait 4\n", hostkit::ScriptForm::file);
    ASSERT_EQ(steps.size(), 2U);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].line, 5);
}

TEST(ScriptParse, CommandLineStepsAreSeparatedBySemicolons)
{
    // The space after a separator is optional, and the semicolon at the end adds no fourth step.
    const auto steps = parse_ok("tap record; wait 4;show;", hostkit::ScriptForm::command_line);
    ASSERT_EQ(steps.size(), 3U);
    EXPECT_EQ(steps[0].kind, StepKind::tap_record);
    EXPECT_EQ(steps[1].kind, StepKind::wait);
    EXPECT_DOUBLE_EQ(steps[1].seconds, 4);
    EXPECT_EQ(steps[2].kind, StepKind::show);
    EXPECT_EQ(steps[2].line, 3);
}

TEST(ScriptParse, FirstBadStepIsNamedByItsLine)
{
    struct Case {
        std::string_view script;
        int line;
        std::string_view message;
    };
    const Case cases[] = {
        { "show\ntap recrod", 2, "\"tap\" takes one argument, \"record\"" },
        { "tap", 1, "\"tap\" takes one argument, \"record\"" },
        { "show extra", 1, "\"show\" takes no argument" },
        { "stop now", 1, "\"stop\" takes no argument" },
        { "validations all", 1, "\"validations\" takes no argument" },
        { "dance", 1, "unknown step \"dance\"" },
        { "Show", 1, "unknown step \"Show\"" }, // steps are case-sensitive
        { "wait", 1, "\"wait\" takes a number of seconds from 0 to 86400" },
        { "wait -1", 1, "\"wait\" takes a number of seconds from 0 to 86400" },
        { "wait 1s", 1, "\"wait\" takes a number of seconds from 0 to 86400" },
        { "wait inf", 1, "\"wait\" takes a number of seconds from 0 to 86400" }, // would never end
        { "wait nan", 1, "\"wait\" takes a number of seconds from 0 to 86400" },
        { "wait 86400.001", 1, "\"wait\" takes a number of seconds from 0 to 86400" }, // longer than a day
        { "wait 1e308", 1, "\"wait\" takes a number of seconds from 0 to 86400" }, // no clock reaches it
        { "wait 1 2", 1, "\"wait\" takes a number of seconds from 0 to 86400" },
        { "select 0", 1, "\"select\" takes a row number from 1" },
        { "select two", 1, "\"select\" takes a row number from 1" },
        { "select 99999999999999999999", 1, "\"select\" takes a row number from 1" }, // overflows
        { "counting-down yes", 1, "\"counting-down\" takes true or false" },
        { "counting-down", 1, "\"counting-down\" takes true or false" },
        { "transition collapsed=true", 1, "\"transition\" takes collapsed=BOOL recording=BOOL" },
        { "transition collapsed=true recording=maybe", 1,
            "\"transition\" takes collapsed=BOOL recording=BOOL" },
        { "transition collapsed=true collapsed=false", 1,
            "\"transition\" takes collapsed=BOOL recording=BOOL" },
        // Both keys given, one of them twice: only the repeat is wrong.
        { "transition collapsed=true recording=true collapsed=false", 1,
            "\"transition\" takes collapsed=BOOL recording=BOOL" },
        { "transition collapsed recording=true", 1, "\"transition\" takes collapsed=BOOL recording=BOOL" },
        { "transition collapsed=true recording=true fast=true", 1,
            "\"transition\" takes collapsed=BOOL recording=BOOL" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto result = parse_script(c.script, hostkit::ScriptForm::file, "steps.txt");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.code(), support::Code::invalid_input);
        EXPECT_EQ(result.message(), "steps.txt:" + std::to_string(c.line) + ": " + std::string(c.message));
        // A step typed or sent alone is answered with what is wrong only.
        const auto typed = parse_script(c.script, hostkit::ScriptForm::file);
        ASSERT_FALSE(typed.ok());
        EXPECT_EQ(typed.message(), c.message);
    }
}

TEST(ScriptParse, SemicolonStepsCountAsLines)
{
    const auto result = parse_script("show; ; wait x", hostkit::ScriptForm::command_line, "-c");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "-c:3: \"wait\" takes a number of seconds from 0 to 86400");
}

TEST(Transcript, LineShapes)
{
    EXPECT_EQ(format_step(12.5, "tap record"), "12.500 tap record");
    // Times are rounded to three decimals, so 1.0004 shows as 1.000.
    EXPECT_EQ(format_step(1.0004, "show"), "1.000 show");
    // Both the quotes and the backslash get a backslash in front, and the whole text is put in
    // quotes.
    EXPECT_EQ(quote_text("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");

    Element element;
    // An element with nothing set still prints all three parts, each with the bare word none,
    // which the quotes tell apart from a label that reads "none".
    EXPECT_EQ(format_element(1, element), "  1. label none; traits none; value none");
    element.label = "Photos";
    element.traits = "button, selected";
    element.value = "00:04";
    // Attribute values are printed as they stand: true stays bare, and "en" shows quotes only
    // because the value itself holds them.
    element.value_attributes = { { "TokenDurationTimeMMSS", "true" }, { "lang", "\"en\"" } };
    EXPECT_EQ(format_element(2, element),
        "  2. label \"Photos\"; traits button, selected; value \"00:04\" {TokenDurationTimeMMSS: true, lang: "
        "\"en\"}");

    const CheckLine checks[] = { { "validateClass: \"A\"", true }, { "validateClass: \"B\"", false } };
    // The word ok is padded to the width of FAILED, so the check names line up in one column.
    EXPECT_EQ(format_check(checks[0]), "  ok     validateClass: \"A\"");
    EXPECT_EQ(format_check(checks[1]), "  FAILED validateClass: \"B\"");
    EXPECT_EQ(format_check_summary(checks), "  2 checks, 1 failed");
}

} // namespace
} // namespace quickpane
