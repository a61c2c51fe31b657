// Steps of a settings_host script: show, tap N, toggle N, link, done, back, reload,
// wait SECONDS, split into steps as hostkit/steps.h says.
#pragma once

#include "hostkit/steps.h"
#include "support/status.h"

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

// Parses script text: the text of -c, whose ";"-separated steps count as lines, or of a file.
// The first bad step fails the whole script. Its
// message is "SOURCE:LINE: what is wrong" for a script from a source (a file, standard input, -c), and
// only what is wrong for one without (a line typed at the prompt, a step sent by the page), whose step
// the person has just given.
support::Result<std::vector<Step>> parse_script(
    std::string_view text, hostkit::ScriptForm form, std::string_view source = {});

} // namespace settings_host
