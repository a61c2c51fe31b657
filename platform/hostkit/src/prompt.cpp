/*
 * Runs the interactive prompt: it greets the user, reads one line at a time and recognises the few
 * words that are not steps. Editing and history come from a library bound at run time; if that
 * fails, the constructor says so once and read_line falls back to plain getline.
 */
#include "hostkit/prompt.h"

#include "hostkit/steps.h"
#include "support/shared_library.h"
#include "support/visible.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <readline.h>

namespace hostkit {
namespace {

// Line editing and history from libedit, opened when a host first prompts.
struct LineEditor {
    // The two pointers may be called only while this is empty.
    std::string error; // why there is no line editing, or ""
    decltype(&::readline) readline = nullptr;
    decltype(&::add_history) add_history = nullptr;
};

const LineEditor& line_editor()
{
    // Bound once per process, so a failed attempt is not repeated for each line.
    static const LineEditor bound = [] {
        LineEditor editor;
        support::SharedLibrary library(LIBEDIT_LIBRARY);
        if (!library.bind(editor.readline, "readline") || !library.bind(editor.add_history, "add_history")) {
            editor.error = library.status().message();
        }
        return editor;
    }();
    return bound;
}

} // namespace

Prompt::Prompt(std::string_view program, std::string_view what)
    : prompt_("> ")
{
    std::printf("%.*s: %.*s. Type steps, \"help\" for the list, \"quit\" or Ctrl-D to leave.\n",
        static_cast<int>(program.size()), program.data(), static_cast<int>(what.size()), what.data());
    std::fflush(stdout);
    if (const std::string& error = line_editor().error; !error.empty()) {
        std::fprintf(stderr, "%.*s: no line editing: %s\n", static_cast<int>(program.size()), program.data(),
            support::visible(error).c_str());
    }
}

// Returns nullopt at end of input, and an empty string for an empty line.
std::optional<std::string> Prompt::read_line()
{
    const LineEditor& editor = line_editor();
    if (!editor.error.empty()) {
        std::fputs(prompt_.c_str(), stdout);
        std::fflush(stdout);
        char* read = nullptr;
        std::size_t capacity = 0;
        const ssize_t length = ::getline(&read, &capacity, stdin);
        // Takes ownership before the length check, because getline may allocate the buffer even
        // when it fails.
        const std::unique_ptr<char, decltype(&std::free)> owned(read, &std::free);
        if (length < 0) {
            // Ctrl-D leaves the cursor on the prompt's line, so this ends that line.
            std::fputs("\n", stdout);
            std::fflush(stdout);
            return std::nullopt;
        }
        std::string_view line(read, static_cast<std::size_t>(length));
        // A last line without a newline is kept whole.
        if (!line.empty() && line.back() == '\n') {
            line.remove_suffix(1);
        }
        return std::string(line);
    }
    const std::unique_ptr<char, decltype(&std::free)> line(editor.readline(prompt_.c_str()), &std::free);
    if (line == nullptr) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
        return std::nullopt;
    }
    // Blank lines stay out of the history; others are stored untrimmed.
    if (!trim_blanks(line.get()).empty()) {
        editor.add_history(line.get());
    }
    return std::string(line.get());
}

// The whole trimmed line must match, case included: " help " is help, but "help me" is none.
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
