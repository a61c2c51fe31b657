// The settings screen as HTML: every text that comes from the pane or the store is escaped wherever
// it lands, and each kind of row becomes the control a person taps, with the step it runs and the
// state a screen reader reads.
#include "screen.h"

#include <gtest/gtest.h>

namespace settings_host {
namespace {

// Markup in outside text: every character HTML gives a meaning, and a control character.
constexpr std::string_view kHostile = "<b id='x' title=\"y\">&amp;\x1b";
constexpr std::string_view kEscaped = "&lt;b id=&#39;x&#39; title=&quot;y&quot;&gt;&amp;amp;\\u001B";

std::size_t count(const std::string& text, std::string_view part)
{
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

ScreenRow row(int number, RowKind kind)
{
    ScreenRow made;
    made.number = number;
    made.kind = kind;
    made.title = std::string(kHostile);
    return made;
}

TEST(SettingsScreenHtml, EscapesEveryOutsideText)
{
    const std::string hostile(kHostile);
    SettingsScreen screen;
    screen.page_class = hostile;
    screen.title = hostile;
    screen.rows = SettingsScreen::Rows::shown;
    ScreenGroup& group = screen.groups.emplace_back();
    group.opened_by_group_row = true;
    group.header = hostile;
    ScreenRow value = row(1, RowKind::value);
    value.has_value = true;
    value.value = hostile;
    ScreenRow link = row(2, RowKind::link);
    link.subtitle = hostile;
    link.icon = hostile;
    group.rows = { value, link, row(3, RowKind::switch_row), row(4, RowKind::button) };
    group.row_count = group.rows.size();
    group.list = hostile;
    group.rows[2].on = true;
    group.footer = ScreenFooter { hostile + hostile,
        std::pair<std::size_t, std::size_t> { kHostile.size(), 2 * kHostile.size() } };

    const std::string html = write_html(screen);
    EXPECT_EQ(count(html, kHostile), 0U) << html;
    // page class, title, header twice (label and heading), the list, four row titles, value,
    // subtitle, icon (its app and its initial is "<"), the footer's text and link.
    EXPECT_EQ(count(html, kEscaped), 14U) << html;
    EXPECT_NE(html.find("data-step=\"link\">" + std::string(kEscaped) + "</a>"), std::string::npos) << html;

    screen.sheet = ScreenSheet { hostile, hostile, hostile, {} };
    screen.sheet->texts.emplace_back().append(hostile + "\n" + hostile, { true, false });
    const std::string sheet = write_html(screen);
    EXPECT_EQ(count(sheet, kHostile), 0U) << sheet;
    EXPECT_NE(
        sheet.find("<p><b>" + std::string(kEscaped) + "</b></p><p><b>" + std::string(kEscaped) + "</b></p>"),
        std::string::npos)
        << sheet;
}

TEST(SettingsScreenHtml, EachRowIsTheControlItsKindIs)
{
    struct Case {
        const char* name;
        ScreenRow row;
        std::string_view expected; // a part of the row's markup
    };
    const auto with = [](ScreenRow made, auto&& change) {
        change(made);
        return made;
    };
    const Case cases[] = {
        { "switch on", with(row(1, RowKind::switch_row), [](ScreenRow& r) { r.on = true; }),
            "role=\"switch\" aria-checked=\"true\" data-step=\"toggle 1\">" },
        { "switch off, disabled",
            with(row(2, RowKind::switch_row),
                [](ScreenRow& r) {
                    r.on = false;
                    r.enabled = false;
                }),
            "role=\"switch\" aria-checked=\"false\" data-step=\"toggle 2\" disabled>" },
        { "link", row(3, RowKind::link), "<button class=\"row link\" data-step=\"tap 3\">" },
        { "button", row(4, RowKind::button), "<button class=\"row button\" data-step=\"tap 4\">" },
        { "value without a value", with(row(5, RowKind::value), [](ScreenRow& r) { r.has_value = true; }),
            "<span class=\"value\">\u2014</span>" },
        { "disabled value",
            with(row(6, RowKind::value),
                [](ScreenRow& r) {
                    r.has_value = true;
                    r.enabled = false;
                }),
            "<div class=\"row value disabled\" aria-disabled=\"true\">" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsScreen screen;
        screen.rows = SettingsScreen::Rows::shown;
        ScreenGroup& group = screen.groups.emplace_back();
        group.rows.push_back(c.row);
        group.row_count = 1;
        const std::string html = write_html(screen);
        EXPECT_NE(html.find(c.expected), std::string::npos) << html;
    }
}

// A list holds the rows it has and says where they stand in the whole: a window of a long list is
// marked as one, and every row carries its place and the list's length.
TEST(SettingsScreenHtml, AListSaysItsLengthAndEachRowItsPlace)
{
    ScreenGroup group;
    group.list = "3.1";
    group.revision = 7;
    group.first = 999'998;
    group.row_count = 1'000'000;
    group.rows = { row(1'000'003, RowKind::link), row(1'000'004, RowKind::link) };
    group.rows[0].key = "#1000003";
    group.rows[1].key = "#1000004";
    const std::string window = write_list_html(group, "group-2-rows");
    EXPECT_TRUE(window.starts_with(
        "<ul role=\"list\" class=\"rows windowed\" data-revision=\"7\" data-key=\"group-2-rows\" "
        "data-list=\"3.1\" data-count=\"1000000\" data-first=\"999998\">"))
        << window;
    EXPECT_NE(window.find("<li data-key=\"row:#1000003\" aria-setsize=\"1000000\" aria-posinset=\"999999\" "
                          "data-row=\"1000003\">"
                          "<button class=\"row link\" data-step=\"tap 1000003\">"),
        std::string::npos)
        << window;
    EXPECT_NE(window.find("aria-setsize=\"1000000\" aria-posinset=\"1000000\" data-row=\"1000004\">"),
        std::string::npos)
        << window;

    group.first = 0;
    group.row_count = 2;
    const std::string whole = write_list_html(group);
    EXPECT_TRUE(whole.starts_with(
        "<ul role=\"list\" class=\"rows\" data-list=\"3.1\" data-count=\"2\" data-first=\"0\">"))
        << whole;
    EXPECT_NE(whole.find("aria-setsize=\"2\" aria-posinset=\"2\""), std::string::npos) << whole;
}

// The sheet's document: headings below the sheet's h1, items of lists as lists (nested where the
// levels nest, without their markers), the rest as paragraphs.
TEST(SettingsScreenHtml, SheetHeadingsAndListsAreHeadingsAndLists)
{
    using ui::text::ParagraphStyle;
    ui::text::StyledText text;
    const auto paragraph = [&](std::string_view line, ParagraphStyle style, ui::text::TextStyle look = {}) {
        text.append(line, look);
        text.set_paragraph_style(style);
        text.append("\n", look);
    };
    paragraph("Title", { 0, std::nullopt, 0 }, { true, false });
    paragraph("Intro", {});
    paragraph("Part", { 1, std::nullopt, 0 });
    paragraph("\u2022\tOne", { std::nullopt, 0, 4 });
    paragraph("-\tInner", { std::nullopt, 1, 2 });
    paragraph("\u2022\tTwo", { std::nullopt, 0, 4 });
    paragraph("Plain item", { std::nullopt, 0, 0 });
    paragraph("End", {});
    SettingsScreen screen;
    screen.sheet = ScreenSheet { "Sheet", "Sheet Title", "Done", { text } };
    const std::string html = write_html(screen);
    EXPECT_NE(html.find("<article class=\"document\"><h2><b>Title</b></h2><p>Intro</p><h3>Part</h3>"
                        "<ul><li>One<ul><li>Inner</li></ul></li><li>Two</li><li>Plain item</li></ul>"
                        "<p>End</p></article>"),
        std::string::npos)
        << html;
    EXPECT_EQ(count(html, "<h1"), 1U) << html;
}

TEST(SettingsScreenHtml, ShowsWhereThePageStands)
{
    SettingsScreen screen;
    EXPECT_NE(write_html(screen).find("role=\"status\">Loading"), std::string::npos);
    EXPECT_EQ(write_html(screen).find("data-step=\"back\""), std::string::npos);
    screen.can_go_back = true;
    screen.rows = SettingsScreen::Rows::none;
    const std::string html = write_html(screen);
    EXPECT_NE(html.find("role=\"status\">Nothing to show"), std::string::npos) << html;
    EXPECT_NE(html.find("data-step=\"back\""), std::string::npos) << html;
}

} // namespace
} // namespace settings_host
