// The quick panel as HTML: one element for each element the screen reader finds, in the same order,
// carrying the ARIA that its accessibility getters answer (the table in README.md) and showing
// the texts a person sees there.
#include "screen.h"

#include "hostkit/html.h"
#include "ui/view.h"

namespace quickpane {

using hostkit::html_escape;

AriaMapping aria_for_traits(std::uint64_t traits, bool destination)
{
    AriaMapping aria;
    const bool selected = (traits & ui::kTraitSelected) != 0;
    if (destination) {
        aria.role = "option";
    } else if ((traits & ui::kTraitButton) != 0) {
        aria.role = "button";
    } else if ((traits & ui::kTraitLink) != 0) {
        aria.role = "link";
    } else if ((traits & ui::kTraitHeader) != 0) {
        aria.role = "heading";
    } else if ((traits & ui::kTraitImage) != 0) {
        aria.role = "img";
    } else if ((traits & ui::kTraitStaticText) != 0) {
        aria.role = "note";
    } else {
        aria.role = "group";
    }
    if (aria.role == "option") {
        aria.attributes += std::string(" aria-selected=\"") + (selected ? "true" : "false") + "\"";
    } else if (selected && aria.role == "button") {
        aria.attributes += " aria-pressed=\"true\"";
    }
    if ((traits & ui::kTraitNotEnabled) != 0) {
        aria.attributes += " aria-disabled=\"true\"";
    }
    return aria;
}

namespace {

std::string element_html(const PanelElement& element, const std::string& key)
{
    const AriaMapping aria = aria_for_traits(element.traits, element.destination);
    const bool record = element.step && *element.step == "tap record";
    std::string out
        = std::string("<div class=\"element") + (record ? " record" : "") + "\" role=\"" + aria.role + "\"";
    // An option whose label is its title is named by what it shows; its check mark and timer are
    // hidden, being its state and its value.
    const bool named_by_title
        = aria.role == "option" && !element.texts.empty() && element.reader.label == element.texts.front();
    if (element.reader.label && !named_by_title) {
        out += " aria-label=\"" + html_escape(*element.reader.label) + "\"";
    }
    if (element.reader.value) {
        out += " aria-description=\"" + html_escape(*element.reader.value) + "\"";
    }
    out += aria.attributes;
    if (element.step) {
        out += " tabindex=\"0\" data-step=\"" + html_escape(*element.step) + "\"";
    }
    out += " data-key=\"" + html_escape(key) + "\">";
    for (std::size_t i = 0; i < element.texts.size(); ++i) {
        out += std::string("<span class=\"") + (i == 0 ? "text\">" : "detail\" aria-hidden=\"true\">")
            + html_escape(element.texts[i]) + "</span>";
    }
    return out + "</div>";
}

} // namespace

// The destinations, one after another, are one listbox. Each element carries data-key (the record
// button, a destination by its place among them, the rest by their place), so that the page's script
// updates it in place.
std::string write_html(const PanelScreen& screen)
{
    std::string out = std::string("<main id=\"screen\" class=\"panel\" data-counting-down=\"")
        + (screen.counting_down ? "true" : "false") + "\" data-recording=\""
        + (screen.recording ? "true" : "false")
        + "\"><h1 id=\"panel-title\" tabindex=\"-1\">Screen Recording</h1>"
          "<div class=\"module\" role=\"group\" aria-labelledby=\"panel-title\">";
    bool in_list = false;
    int destinations = 0;
    int others = 0;
    for (const PanelElement& element : screen.elements) {
        if (element.destination != in_list) {
            out += element.destination
                ? "<div class=\"destinations\" role=\"listbox\" aria-label=\"Destinations\" "
                  "data-key=\"destinations\">"
                : "</div>";
            in_list = element.destination;
        }
        const bool record = element.step && *element.step == "tap record";
        out += element_html(element,
            record                    ? std::string("record")
                : element.destination ? "destination-" + std::to_string(++destinations)
                                      : "element-" + std::to_string(++others));
    }
    if (in_list) {
        out += "</div>";
    }
    return out + "</div></main>";
}

} // namespace quickpane
