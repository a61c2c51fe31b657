#include "hostkit/prompt.h"

#include "hostkit/steps.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <readline.h>

namespace hostkit {

Prompt::Prompt(std::string_view program, std::string_view what)
    : prompt_("> ")
{
    std::printf("%.*s: %.*s. Type steps, \"help\" for the list, \"quit\" or Ctrl-D to leave.\n",
        static_cast<int>(program.size()), program.data(), static_cast<int>(what.size()), what.data());
    std::fflush(stdout);
}

std::optional<std::string> Prompt::read_line()
{
    const std::unique_ptr<char, decltype(&std::free)> line(readline(prompt_.c_str()), &std::free);
    if (line == nullptr) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
        return std::nullopt;
    }
    if (!trim_blanks(line.get()).empty()) {
        add_history(line.get());
    }
    return std::string(line.get());
}

PromptWord prompt_word(std::string_view line)
{
    const std::string_view word = trim_blanks(line);
    if (word == "help") {
        return PromptWord::help;
    }
    if (word == "quit" || word == "exit") {
        return PromptWord::quit;
    }
    return PromptWord::none;
}

} // namespace hostkit
