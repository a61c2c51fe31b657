// Any bytes are a script, read both as a file and as -c steps: parsing answers steps in line order
// (several steps may share a line of a file),
// or the first bad line, and never reads outside the text.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "script.h"

namespace {

void check(std::string_view text, char separator, hostkit::ScriptForm form)
{
    const auto result = quickpane::parse_script(text, form, "f");
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), separator)) + 1;
    if (!result.ok()) {
        // "f:LINE: what", LINE one of the script's.
        const std::string& message = result.message();
        int line = 0;
        const char* const end = message.data() + message.size();
        const auto [after, error]
            = std::from_chars(message.data() + std::min<std::size_t>(2, message.size()), end, line);
        if (!message.starts_with("f:") || error != std::errc() || line < 1 || line > lines
            || std::string_view(after, end).size() <= 2 || !std::string_view(after, end).starts_with(": "))
            std::abort();
        return;
    }
    int previous = 0;
    for (const auto& step : result.value()) {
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
