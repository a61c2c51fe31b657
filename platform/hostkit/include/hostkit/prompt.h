// Steps typed at a terminal: a prompt with line editing and history (libedit), and what every
// interactive host says and understands besides its own steps: a one-line banner, "help", "quit".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hostkit {

class Prompt {
public:
    // Prints the banner: what the program shows and how to get help and leave.
    Prompt(std::string_view program, std::string_view what);

    // The next line typed, kept in the history; none at the end of input (Ctrl-D), after ending
    // the prompt's line so that the shell's prompt starts on a line of its own.
    std::optional<std::string> read_line();

private:
    std::string prompt_;
};

// The words every interactive host takes before its own steps.
enum class PromptWord { none, help, quit };
PromptWord prompt_word(std::string_view line);

} // namespace hostkit
