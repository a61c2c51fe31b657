#include "script.h"

#include "hostkit/text.h"
#include "support/visible.h"

#include <charconv>
#include <cmath>

namespace settings_host {
namespace {

// One step; an empty text on success, else what is wrong.
std::string parse_step(std::string_view text, Step& step)
{
    const std::size_t space = text.find_first_of(" \t");
    const std::string_view word = text.substr(0, space);
    const std::string_view argument
        = space == std::string_view::npos ? std::string_view() : hostkit::trim_blanks(text.substr(space));
    struct Name {
        std::string_view word;
        Step::Kind kind;
        bool takes_row;
        bool takes_seconds;
    };
    constexpr Name names[] = {
        { "show", Step::Kind::show, false, false },
        { "tap", Step::Kind::tap, true, false },
        { "toggle", Step::Kind::toggle, true, false },
        { "link", Step::Kind::link, false, false },
        { "done", Step::Kind::done, false, false },
        { "back", Step::Kind::back, false, false },
        { "reload", Step::Kind::reload, false, false },
        { "wait", Step::Kind::wait, false, true },
    };
    for (const Name& name : names) {
        if (name.word != word) {
            continue;
        }
        step.kind = name.kind;
        const char* first = argument.data();
        const char* last = argument.data() + argument.size();
        if (name.takes_row) {
            const auto [end, error] = std::from_chars(first, last, step.row);
            if (argument.empty() || error != std::errc() || end != last || step.row < 1) {
                return support::quoted(word) + " needs a row number (1 or more)";
            }
        } else if (name.takes_seconds) {
            const auto [end, error] = std::from_chars(first, last, step.seconds);
            if (argument.empty() || error != std::errc() || end != last || !std::isfinite(step.seconds)
                || step.seconds < 0 || step.seconds > 86400) {
                return "\"wait\" needs a number of seconds (0 to 86400)";
            }
        } else if (!argument.empty()) {
            return support::quoted(word) + " takes no argument";
        }
        return {};
    }
    return "unknown step " + support::quoted(hostkit::clipped(word));
}

} // namespace

support::Result<std::vector<Step>> parse_script(
    std::string_view text, hostkit::ScriptForm form, std::string_view source)
{
    std::vector<Step> steps;
    for (const hostkit::StepText& piece : hostkit::split_steps(text, form)) {
        Step step;
        step.line = piece.line;
        step.text = std::string(piece.text);
        const std::string error = parse_step(piece.text, step);
        if (!error.empty()) {
            return { support::Code::invalid_input,
                source.empty() ? error
                               : std::string(source) + ":" + std::to_string(step.line) + ": " + error };
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

} // namespace settings_host
