// The quick panel as HTML: one element for each element the screen reader finds, in the same order,
// carrying the ARIA that its accessibility getters answer (the table in README.md) and showing
// the texts a person sees there.
#include "screen.h"

#include "hostkit/html.h"
#include "ui/view.h"

namespace quickpane {

using hostkit::html_escape;

// The first matching test decides the role, so the order of the tests is a ranking. Traits with
// both the button and the selected bit give "button", while the selected and static text bits
// together give "option", not "note". With none of the tested bits the role is "group".
AriaMapping aria_for_traits(std::uint64_t traits)
{
    AriaMapping aria;
    const bool button = (traits & ui::kTraitButton) != 0;
    const bool selected = (traits & ui::kTraitSelected) != 0;
    if (button) {
        aria.role = "button";
    } else if ((traits & ui::kTraitLink) != 0) {
        aria.role = "link";
    } else if ((traits & ui::kTraitHeader) != 0) {
        aria.role = "heading";
    } else if ((traits & ui::kTraitImage) != 0) {
        aria.role = "img";
    } else if (selected) {
        aria.role = "option";
    } else if ((traits & ui::kTraitStaticText) != 0) {
        aria.role = "note";
    } else {
        aria.role = "group";
    }
    // How selection is told depends on the role: an option gets aria-selected, a button
    // aria-pressed. A selected link, heading or image gets neither attribute.
    if (selected && aria.role == "option") {
        aria.attributes += " aria-selected=\"true\"";
    } else if (selected && aria.role == "button") {
        aria.attributes += " aria-pressed=\"true\"";
    }
    if ((traits & ui::kTraitNotEnabled) != 0) {
        aria.attributes += " aria-disabled=\"true\"";
    }
    return aria;
}

// Labels, values, steps and visible texts pass through html_escape, because they land inside
// quoted attributes or element text. The role and the attributes of the mapping go in as they are,
// being fixed strings from aria_for_traits.
std::string write_html(const PanelScreen& screen)
{
    std::string out = std::string("<main id=\"screen\" class=\"panel\" data-counting-down=\"")
        + (screen.counting_down ? "true" : "false") + "\" data-recording=\""
        + (screen.recording ? "true" : "false")
        + "\"><div class=\"module\" role=\"group\" aria-label=\"Screen Recording\">";
    for (const PanelElement& element : screen.elements) {
        const AriaMapping aria = aria_for_traits(element.traits);
        const bool record = element.step && *element.step == "tap record";
        out += std::string("<div class=\"element") + (record ? " record" : "") + "\" role=\"" + aria.role
            + "\"";
        if (element.reader.label) {
            out += " aria-label=\"" + html_escape(*element.reader.label) + "\"";
        }
        if (element.reader.value) {
            out += " aria-description=\"" + html_escape(*element.reader.value) + "\"";
        }
        out += aria.attributes;
        // Only an element with a step can take keyboard focus and carries data-step; the others
        // stay plain text.
        if (element.step) {
            out += " tabindex=\"0\" data-step=\"" + html_escape(*element.step) + "\"";
        }
        out += ">";
        // The first text gets the class "text" and later ones "detail", so a row with a title, a
        // check mark and a timer yields one "text" span and two "detail" spans.
        for (std::size_t i = 0; i < element.texts.size(); ++i) {
            out += std::string("<span class=\"") + (i == 0 ? "text" : "detail") + "\">"
                + html_escape(element.texts[i]) + "</span>";
        }
        out += "</div>";
    }
    return out + "</div></main>";
}

} // namespace quickpane
