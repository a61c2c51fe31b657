// The quick panel as HTML: the ARIA each set of traits becomes, and the label, value and visible
// texts of an element escaped, in the order the screen reader finds the elements.
#include "screen.h"

#include "ui/view.h"

#include <gtest/gtest.h>

namespace quickpane {
namespace {

TEST(PanelHtml, TraitsBecomeRolesAndStates)
{
    struct Case {
        std::uint64_t traits;
        std::string_view role;
        std::string_view attributes;
    };
    const Case cases[] = {
        { 0, "group", "" },
        { ui::kTraitButton, "button", "" },
        { ui::kTraitButton | ui::kTraitSelected, "button", " aria-pressed=\"true\"" },
        { ui::kTraitLink, "link", "" },
        { ui::kTraitHeader, "heading", "" },
        { ui::kTraitImage, "img", "" },
        { ui::kTraitSelected, "option", " aria-selected=\"true\"" },
        { ui::kTraitSelected | ui::kTraitUpdatesFrequently, "option", " aria-selected=\"true\"" },
        { ui::kTraitStaticText, "note", "" },
        // A button's role wins over static text; a disabled element is disabled whatever its role.
        { ui::kTraitButton | ui::kTraitStaticText | ui::kTraitNotEnabled, "button",
            " aria-disabled=\"true\"" },
        { ui::kTraitNotEnabled, "group", " aria-disabled=\"true\"" },
        { ui::kTraitUpdatesFrequently, "group", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ui::trait_names(c.traits));
        const AriaMapping aria = aria_for_traits(c.traits);
        EXPECT_EQ(aria.role, c.role);
        EXPECT_EQ(aria.attributes, c.attributes);
    }
}

TEST(PanelHtml, ElementsCarryWhatTheScreenReaderGetsEscaped)
{
    PanelScreen screen;
    screen.recording = true;
    PanelElement button;
    button.reader.label = "Stop \"<Recording>\"";
    button.traits = ui::kTraitButton;
    button.texts = { "Stop <Recording>" };
    button.step = "tap record";
    PanelElement row;
    row.reader.label = "Photos & Videos";
    row.reader.value = "00:04'";
    row.traits = ui::kTraitSelected;
    row.texts = { "Photos & Videos", "\u2713", "00:04" };
    row.step = "select 1";
    PanelElement unnamed; // no label, no value, nothing to tap
    screen.elements = { button, row, unnamed };

    EXPECT_EQ(write_html(screen),
        "<main id=\"screen\" class=\"panel\" data-counting-down=\"false\" data-recording=\"true\">"
        "<div class=\"module\" role=\"group\" aria-label=\"Screen Recording\">"
        "<div class=\"element record\" role=\"button\" aria-label=\"Stop &quot;&lt;Recording&gt;&quot;\" "
        "tabindex=\"0\" data-step=\"tap record\"><span class=\"text\">Stop &lt;Recording&gt;</span></div>"
        "<div class=\"element\" role=\"option\" aria-label=\"Photos &amp; Videos\" "
        "aria-description=\"00:04&#39;\""
        " aria-selected=\"true\" tabindex=\"0\" data-step=\"select 1\"><span class=\"text\">Photos &amp; "
        "Videos</span><span class=\"detail\">\u2713</span><span class=\"detail\">00:04</span></div>"
        "<div class=\"element\" role=\"group\"></div>"
        "</div></main>");
}

} // namespace
} // namespace quickpane
