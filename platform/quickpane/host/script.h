// The steps of a quickpane_host script, split as hostkit/steps.h says. Parsing is separate from
// running so a script with a bad line is refused before any step has run.
#pragma once

#include "hostkit/steps.h"
#include "support/status.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quickpane {

enum class StepKind {
    show, // show: print every element the screen reader finds
    tap_record, // tap record
    select, // select N (rows counted from 1)
    stop, // stop
    wait, // wait SECONDS
    transition, // transition collapsed=BOOL recording=BOOL
    counting_down, // counting-down BOOL
    validations, // validations: print the recorded checks
};

struct Step {
    StepKind kind {};
    int line = 0; // 1-based line (or ';'-separated step) of the script
    std::string text; // the step as written, without surrounding blanks
    std::int64_t row = 0; // select
    double seconds = 0; // wait
    bool collapsed = false; // transition
    bool recording = false; // transition
    bool flag = false; // counting-down
};

// Splits text into its steps and parses each one; the first bad step fails the whole script. Its
// message is "SOURCE:LINE: what is wrong" for a script from a source (a file, standard input, -c), and
// only what is wrong for one without (a line typed at the prompt, a step sent by the page), whose step
// the person has just given.
support::Result<std::vector<Step>> parse_script(
    std::string_view text, hostkit::ScriptForm form, std::string_view source = {});

} // namespace quickpane
