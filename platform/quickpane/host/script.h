// The steps of a quickpane_host script, split as hostkit/steps.h says. Parsing is separate from
// running so a script with a bad line is refused before any step has run.
#pragma once

#include "hostkit/steps.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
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

struct ScriptError {
    int line = 0;
    std::string message; // what is wrong, without the line
};

using ParseResult = std::variant<std::vector<Step>, ScriptError>;

// Splits text into its steps and parses each one.
ParseResult parse_script(std::string_view text, hostkit::ScriptForm form);

} // namespace quickpane
