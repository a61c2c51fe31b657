// The activity cell: its class-level answers, and the subtitle it builds from a row's date and
// context type, also when a cell is reused for another row.
#include "student_fixture.h"
#include "support/testing/temp_dir.h"

#include "EDVSettingsActivityListCell.h"
#include "settings_keys.h"

#include "settings_host/table_cell.h"

#include <chrono>
#include <fstream>

namespace {

using support::testing::TempDir;

using namespace rt::literals;
using namespace std::chrono;

// The nine hours after midnight do not appear in any expected text, because the formatter leaves
// out the time of day.
rt::Id a_date()
{
    return rt::box(system_clock::time_point { sys_days { year { 2026 } / 12 / 20 } + hours { 9 } });
}

// A null argument leaves the property unset, so the cases cover a row that lacks the key
// altogether.
std::shared_ptr<Specifier> activity_row(const rt::Id& date, const rt::Id& type)
{
    auto row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
        rt::box("Fractions"), nullptr, nullptr, nullptr, nullptr, LinkListCell, nullptr);
    row->setProperty(rt::box(true), LazyIconLoading);
    row->setProperty(rt::box("org.example.Math"), LazyIconAppID);
    if (date) {
        row->setProperty(date, EDVSettingsSpecifierActivityLastModifiedDate);
    }
    if (type) {
        row->setProperty(type, EDVSettingsSpecifierContextType);
    }
    return row;
}

// Quotes real text so that an empty string, shown as a pair of quotes, can be told from null,
// shown as (null).
std::string text_of(const rt::Id& value)
{
    return value ? "\"" + rt::unbox_string(value) + "\"" : "(null)";
}

using ActivityCell = StudentPaneTest;

// The answers are asked for by selector, which also checks that the methods are registered under
// these names. The style is compared with the plain number 3, so a changed constant would fail
// here.
TEST_F(ActivityCell, ClassAnswersTheHostAsks)
{
    rt::Class& cls = EDVSettingsActivityListCell::runtime_class();
    EXPECT_TRUE(cls.is_subclass_of(TableCell::runtime_class()));
    EXPECT_EQ(rt::send<std::int64_t>(cls, "cellStyle"_sel), 3);
    EXPECT_EQ(rt::send<double>(cls, "defaultCellHeight"_sel), TableViewAutomaticDimension);
    EXPECT_TRUE(rt::send<bool>(cls.create(), "canReload"_sel));
}

TEST_F(ActivityCell, SubtitleFromTheDateAndTheContextType)
{
    struct Case {
        const char* name;
        rt::Id date;
        rt::Id type;
        const char* expected;
    };
    // In the last case the date property is set, but "yesterday" gives no date text, so only the
    // type is left. An empty type is returned as it is when there is no date, which is why that
    // case expects empty text and not null.
    const Case cases[] = {
        { "neither", nullptr, nullptr, "(null)" },
        { "date only", a_date(), nullptr, "\"Dec 20, 2026\"" },
        { "type only", nullptr, rt::box("Quiz"), "\"Quiz\"" },
        { "an empty type counts as none", a_date(), rt::box(""), "\"Dec 20, 2026\"" },
        { "an empty type without a date is given back as it is", nullptr, rt::box(""), "\"\"" },
        { "both, the date first", a_date(), rt::box("Quiz"), "\"Dec 20, 2026 · Quiz\"" },
        { "a date property that is not a date", rt::box("yesterday"), rt::box("Quiz"), "\"Quiz\"" },
    };
    // One cell serves all cases, so each refresh also has to replace the subtitle of the case
    // before.
    const auto cell = rt::make<EDVSettingsActivityListCell>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = activity_row(c.date, c.type);
        EXPECT_EQ(text_of(cell->constructSubtitleStringWithSpecifier(row)), c.expected);
        // Checks the path a table takes: the refresh must put the same text in the label that the
        // direct call returned.
        rt::send(cell, "refreshCellContentsWithSpecifier:"_sel, rt::Id(row));
        EXPECT_EQ(text_of(cell->detailTextLabel()->text()), c.expected);
    }
}

TEST_F(ActivityCell, RefreshRunsTheBaseCellFirstAndReplacesAReusedCellsSubtitle)
{
    const auto cell = rt::make<EDVSettingsActivityListCell>();
    rt::send(cell, "refreshCellContentsWithSpecifier:"_sel, rt::Id(activity_row(a_date(), rt::box("Quiz"))));
    // The title and icon identifier come from the base cell, so finding them shows that the
    // override still calls it.
    EXPECT_EQ(text_of(cell->textLabel()->text()), "\"Fractions\"");
    EXPECT_EQ(text_of(cell->iconAppIdentifier()), "\"org.example.Math\"");
    EXPECT_EQ(text_of(cell->detailTextLabel()->text()), "\"Dec 20, 2026 · Quiz\"");

    // The new row has no date, so any part of "Dec 20, 2026" left in the label would show that the
    // old subtitle was kept.
    rt::send(cell, "refreshCellContentsWithSpecifier:"_sel, rt::Id(activity_row(nullptr, rt::box("Lesson"))));
    EXPECT_EQ(text_of(cell->detailTextLabel()->text()), "\"Lesson\"");
    // A row with neither value must clear the label to null and not leave "Lesson" in place.
    rt::send(cell, "refreshCellContentsWithSpecifier:"_sel, rt::Id(activity_row(nullptr, nullptr)));
    EXPECT_EQ(cell->detailTextLabel()->text(), nullptr);
}

TEST_F(ActivityCell, EveryCellSharesOneDateFormatter)
{
    const auto first = rt::make<EDVSettingsActivityListCell>();
    const auto second = rt::make<EDVSettingsActivityListCell>();
    const auto formatter = first->subtitleDateFormatter();
    // Compares pointers, so two formatters with equal settings would not pass. The next line
    // expects the same object through the runtime.
    EXPECT_EQ(second->subtitleDateFormatter(), formatter);
    EXPECT_EQ(rt::send<rt::Id>(second, "subtitleDateFormatter"_sel), formatter);
    EXPECT_EQ(formatter->dateStyle(), DateFormatter::Style::medium);
    EXPECT_EQ(formatter->timeStyle(), DateFormatter::Style::none);
}

// The format comes from the strings table of whatever language is chosen: German uses the
// positional form, and a table holding printf conversions gets them back as plain text.
TEST_F(ActivityCell, TheJoiningFormatIsTheStringsTables)
{
    const auto cell = rt::make<EDVSettingsActivityListCell>();
    const auto row = activity_row(a_date(), rt::box("Quiz"));
    settings_host::Bundle::setPreferredLanguage("de");
    // Only the joining format follows the chosen language in this test; the date text keeps its
    // English form.
    EXPECT_EQ(text_of(cell->constructSubtitleStringWithSpecifier(row)), "\"Dec 20, 2026 · Quiz\"");

    const TempDir scratch;
    const std::filesystem::path dir = scratch.path() / "hostile.bundle";
    std::filesystem::create_directories(dir / "strings" / "en");
    // "%2$@" takes "Quiz" and does not advance the plain counter, so the later "%@" still takes
    // the first text, the date. "%3$@" has no third text and stays, as do "%s", "%n", "%x" and
    // "%d%%".
    std::ofstream(dir / "strings" / "en" / "EdviraSettings.txt")
        << "DATE_AND_CONTEXT_TYPE = %2$@ %s%n%x %d%% %@ (%3$@)\n";
    use_bundle_at(dir);
    // The scratch bundle has a table for "en" only, so the language is switched back from German
    // before the subtitle is built again.
    settings_host::Bundle::setPreferredLanguage("en");
    EXPECT_EQ(
        text_of(cell->constructSubtitleStringWithSpecifier(row)), "\"Quiz %s%n%x %d%% Dec 20, 2026 (%3$@)\"");
}

} // namespace
