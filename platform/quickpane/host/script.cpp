#include "script.h"

#include "hostkit/steps.h"
#include "support/status.h"
#include "support/visible.h"

#include <charconv>
#include <optional>

namespace quickpane {
namespace {

constexpr double max_wait_seconds = 86400;

std::optional<bool> parse_bool(std::string_view word)
{
    if (word == "true") {
        return true;
    }
    if (word == "false") {
        return false;
    }
    return std::nullopt;
}

// The whole word must be a number: from_chars stops at the first character it cannot use, and the
// test against end then refuses "3x", or "1.5" when Number is an integer. An empty word, a leading
// "+" and a value out of range give none as well.
template <typename Number> std::optional<Number> parse_number(std::string_view word)
{
    Number value {};
    const auto* const end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value);
    if (ec != std::errc {} || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::string quoted(std::string_view s)
{
    return support::quoted(s);
}

// A step the script cannot run: its message.
support::Status wrong(std::string message)
{
    return { support::Code::invalid_input, std::move(message) };
}

// One step, or the message for a bad one.
support::Result<Step> parse_step(std::string_view text)
{
    const auto words = hostkit::split_words(text);
    const auto name = words.front();
    const auto argc = words.size() - 1;
    Step step;
    step.text = std::string(text);

    const auto expect_no_arguments = [&](StepKind kind) -> support::Result<Step> {
        if (argc != 0) {
            return wrong(quoted(name) + " takes no argument");
        }
        step.kind = kind;
        return step;
    };

    if (name == "show") {
        return expect_no_arguments(StepKind::show);
    }
    if (name == "stop") {
        return expect_no_arguments(StepKind::stop);
    }
    if (name == "validations") {
        return expect_no_arguments(StepKind::validations);
    }
    if (name == "tap") {
        if (argc != 1 || words[1] != "record") {
            return wrong("\"tap\" takes one argument, \"record\"");
        }
        step.kind = StepKind::tap_record;
        return step;
    }
    if (name == "select") {
        const auto row = argc == 1 ? parse_number<std::int64_t>(words[1]) : std::nullopt;
        if (!row || *row < 1) {
            return wrong("\"select\" takes a row number from 1");
        }
        step.kind = StepKind::select;
        step.row = *row;
        return step;
    }
    if (name == "wait") {
        // At most a day, so the deadline fits the clock; this also refuses "inf" and "nan".
        const auto seconds = argc == 1 ? parse_number<double>(words[1]) : std::nullopt;
        if (!seconds || !(*seconds >= 0 && *seconds <= max_wait_seconds)) {
            return wrong("\"wait\" takes a number of seconds from 0 to 86400");
        }
        step.kind = StepKind::wait;
        step.seconds = *seconds;
        return step;
    }
    if (name == "counting-down") {
        const auto flag = argc == 1 ? parse_bool(words[1]) : std::nullopt;
        if (!flag) {
            return wrong("\"counting-down\" takes true or false");
        }
        step.kind = StepKind::counting_down;
        step.flag = *flag;
        return step;
    }
    if (name == "transition") {
        std::optional<bool> collapsed;
        std::optional<bool> recording;
        const std::string usage = "\"transition\" takes collapsed=BOOL recording=BOOL";
        for (std::size_t i = 1; i < words.size(); ++i) {
            const auto eq = words[i].find('=');
            const auto key = words[i].substr(0, eq);
            const auto value
                = eq == std::string_view::npos ? std::nullopt : parse_bool(words[i].substr(eq + 1));
            auto* const slot = key == "collapsed" ? &collapsed : key == "recording" ? &recording : nullptr;
            if (slot == nullptr || slot->has_value() || !value) {
                return wrong(usage);
            }
            *slot = value;
        }
        if (!collapsed || !recording) {
            return wrong(usage);
        }
        step.kind = StepKind::transition;
        step.collapsed = *collapsed;
        step.recording = *recording;
        return step;
    }
    return wrong("unknown step " + quoted(text));
}

} // namespace

support::Result<std::vector<Step>> parse_script(
    std::string_view text, hostkit::ScriptForm form, std::string_view source)
{
    std::vector<Step> steps;
    for (const hostkit::StepText& piece : hostkit::split_steps(text, form)) {
        auto parsed = parse_step(piece.text);
        if (!parsed.ok()) {
            if (source.empty()) {
                return parsed.status();
            }
            return { parsed.code(),
                std::string(source) + ":" + std::to_string(piece.line) + ": " + parsed.message() };
        }
        Step& step = *parsed;
        step.line = piece.line;
        steps.push_back(std::move(step));
    }
    return steps;
}

} // namespace quickpane
