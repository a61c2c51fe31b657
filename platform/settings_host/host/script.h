// Steps of a settings_host script: show, tap N, toggle N, link, done, back, reload,
// wait SECONDS, split into steps as hostkit/steps.h says.
#pragma once

#include "hostkit/steps.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings_host {

struct Step {
    enum class Kind { show, tap, toggle, link, done, back, reload, wait };
    Kind kind = Kind::show;
    int row = 0; // tap, toggle: 1-based row number
    double seconds = 0; // wait
    int line = 0; // where the step stands, for messages
    std::string text; // the step as written
};

struct ParsedScript {
    std::vector<Step> steps;
    std::string error; // "LINE: what", empty when every step is good
};

// Parses script text: the text of -c, whose ";"-separated steps count as lines, or of a file.
ParsedScript parse_script(std::string_view text, hostkit::ScriptForm form);

} // namespace settings_host
