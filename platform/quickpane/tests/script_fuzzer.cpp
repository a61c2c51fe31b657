// Any bytes are a script, read both as a file and as -c steps: parsing answers steps in line order
// (several steps may share a line of a file),
// or the first bad line, and never reads outside the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "script.h"

namespace {

void check(std::string_view text, char separator, hostkit::ScriptForm form)
{
    const auto result = quickpane::parse_script(text, form);
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), separator)) + 1;
    if (const auto* error = std::get_if<quickpane::ScriptError>(&result)) {
        if (error->line < 1 || error->line > lines || error->message.empty())
            std::abort();
        return;
    }
    int previous = 0;
    for (const auto& step : std::get<std::vector<quickpane::Step>>(result)) {
        if (step.line < previous || step.line > lines || step.text.empty())
            std::abort();
        previous = step.line;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text, '\n', hostkit::ScriptForm::file);
    check(text, ';', hostkit::ScriptForm::command_line);
    return 0;
}
