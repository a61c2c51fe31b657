// What the quick panel shows now: each element the screen reader finds, with what it reads there
// (label, traits, value) and what a person sees there (the visible texts of its views: a row's
// title, its check mark and timer; the record button's title). Built by the host, read by the
// writers (show's lines and HTML).
#pragma once

#include "transcript.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quickpane {

struct PanelElement {
    Element reader; // as show prints it
    std::uint64_t traits = 0; // the trait bits behind reader.traits
    std::vector<std::string> texts; // visible texts, in view order
    std::optional<std::string> step; // what a tap on it does, as a step: "tap record", "select 2"
    bool destination = false; // one of the destinations the recording goes to, one of them selected
};

struct PanelScreen {
    std::vector<PanelElement> elements;
    bool counting_down = false;
    bool recording = false;
};

// What a browser is told of an element with these traits (a destination is an option, selected or
// not, whatever its other traits).
struct AriaMapping {
    std::string role;
    std::string attributes; // further ARIA attributes, each with a leading blank
};
AriaMapping aria_for_traits(std::uint64_t traits, bool destination = false);

// The #screen element of the served page and of --html.
std::string write_html(const PanelScreen& screen);

} // namespace quickpane
