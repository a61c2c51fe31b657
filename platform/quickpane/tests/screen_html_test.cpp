// The quick panel as HTML: the ARIA each set of traits becomes, and the label, value and visible
// texts of an element escaped, in the order the screen reader finds the elements.
#include "screen.h"

#include "ui/view.h"

#include <gtest/gtest.h>

namespace quickpane {
namespace {

// Each case passes its traits and destination flag to aria_for_traits and compares the role and
// the attribute text exactly, so the order and spacing of the attributes are part of the contract.
TEST(PanelHtml, TraitsBecomeRolesAndStates)
{
    struct Case {
        std::uint64_t traits;
        bool destination;
        std::string_view role;
        // Every attribute brings its own leading space, so the text can follow the role in a tag
        // directly and an empty one adds nothing.
        std::string_view attributes;
    };
    // The same trait reads differently by context: kTraitSelected gives aria-pressed on a button,
    // aria-selected on a destination, and nothing on a plain group, a role for which ARIA defines
    // neither state.
    const Case cases[] = {
        { 0, false, "group", "" },
        { ui::kTraitButton, false, "button", "" },
        { ui::kTraitButton | ui::kTraitSelected, false, "button", " aria-pressed=\"true\"" },
        { ui::kTraitLink, false, "link", "" },
        { ui::kTraitHeader, false, "heading", "" },
        { ui::kTraitImage, false, "img", "" },
        // Only a destination is an option, selected or not, whatever else its traits say.
        { ui::kTraitSelected, true, "option", " aria-selected=\"true\"" },
        { ui::kTraitSelected | ui::kTraitUpdatesFrequently, true, "option", " aria-selected=\"true\"" },
        { 0, true, "option", " aria-selected=\"false\"" },
        { ui::kTraitButton | ui::kTraitNotEnabled, true, "option",
            " aria-selected=\"false\" aria-disabled=\"true\"" },
        { ui::kTraitSelected, false, "group", "" },
        { ui::kTraitStaticText, false, "note", "" },
        // A button's role wins over static text; a disabled element is disabled whatever its role.
        { ui::kTraitButton | ui::kTraitStaticText | ui::kTraitNotEnabled, false, "button",
            " aria-disabled=\"true\"" },
        { ui::kTraitNotEnabled, false, "group", " aria-disabled=\"true\"" },
        { ui::kTraitUpdatesFrequently, false, "group", "" },
    };
    for (const Case& c : cases) {
        // The trace names the traits alone; cases that differ only in destination are told apart
        // by the expected role.
        SCOPED_TRACE(ui::trait_names(c.traits));
        const AriaMapping aria = aria_for_traits(c.traits, c.destination);
        EXPECT_EQ(aria.role, c.role);
        EXPECT_EQ(aria.attributes, c.attributes);
    }
}

// The whole markup is compared as one string, so a change in attribute order, keys or nesting
// shows here as well as a missed escape.
TEST(PanelHtml, ElementsCarryWhatTheScreenReaderGetsEscaped)
{
    PanelScreen screen;
    screen.recording = true;
    PanelElement button;
    // The label differs from the visible text by its quotes, so an aria-label is expected; the row
    // below, whose label equals its first text, gets none.
    button.reader.label = "Stop \"<Recording>\"";
    button.traits = ui::kTraitButton;
    button.texts = { "Stop <Recording>" };
    button.step = "tap record";
    PanelElement row;
    row.reader.label = "Photos & Videos";
    row.reader.value = "00:04'";
    row.traits = ui::kTraitSelected;
    // The first text becomes the "text" span; the later ones become "detail" spans hidden from the
    // screen reader, which gets the value through aria-description.
    row.texts = { "Photos & Videos", "\u2713", "00:04" };
    row.step = "select 1";
    row.destination = true;
    // The copy keeps destination set, so both rows land in one listbox, and clearing the traits
    // must still give an explicit aria-selected="false".
    PanelElement other = row;
    other.reader = { "Files & More", "", std::nullopt, {} }; // not what it shows
    other.traits = 0;
    other.texts = { "Files" };
    other.step = "select 2";
    // Without a step there is no tabindex or data-step. Its key is element-1 although it stands
    // fourth, and it comes after the listbox has closed.
    PanelElement unnamed; // no label, no value, nothing to tap
    screen.elements = { button, row, other, unnamed };

    EXPECT_EQ(write_html(screen),
        "<main id=\"screen\" class=\"panel\" data-counting-down=\"false\" data-recording=\"true\">"
        "<h1 id=\"panel-title\" tabindex=\"-1\">Screen Recording</h1>"
        "<div class=\"module\" role=\"group\" aria-labelledby=\"panel-title\">"
        "<div class=\"element record\" role=\"button\" aria-label=\"Stop &quot;&lt;Recording&gt;&quot;\" "
        "tabindex=\"0\" data-step=\"tap record\" data-key=\"record\"><span class=\"text\">Stop "
        "&lt;Recording&gt;</span></div>"
        "<div class=\"destinations\" role=\"listbox\" aria-label=\"Destinations\" data-key=\"destinations\">"
        "<div class=\"element\" role=\"option\" "
        "aria-description=\"00:04&#39;\""
        " aria-selected=\"true\" tabindex=\"0\" data-step=\"select 1\" data-key=\"destination-1\"><span "
        "class=\"text\">Photos &amp; "
        "Videos</span><span class=\"detail\" aria-hidden=\"true\">\u2713</span><span class=\"detail\" "
        "aria-hidden=\"true\">00:04</span></div>"
        "<div class=\"element\" role=\"option\" aria-label=\"Files &amp; More\""
        " aria-selected=\"false\" tabindex=\"0\" data-step=\"select 2\" data-key=\"destination-2\"><span "
        "class=\"text\">Files</span></div>"
        "</div>"
        "<div class=\"element\" role=\"group\" data-key=\"element-1\"></div>"
        "</div></main>");
}

} // namespace
} // namespace quickpane
