// A script split into its steps. On the command line steps are separated by ";" and each counts
// as a line; in a file each line holds one step or several separated by ";", and "#" starts a
// comment that runs to the end of the line. Blanks around a step are dropped, empty steps and
// comments skipped, and every step keeps the line it stands on for messages.
#pragma once

#include <string_view>
#include <vector>

namespace hostkit {

enum class ScriptForm { command_line, file };

struct StepText {
    int line = 0; // from 1
    std::string_view text; // inside the script's text
};

std::vector<StepText> split_steps(std::string_view script, ScriptForm form);

// The step's words, split at blanks.
std::vector<std::string_view> split_words(std::string_view step);

// text without the blanks (space, tab, carriage return) at either end.
std::string_view trim_blanks(std::string_view text);

} // namespace hostkit
