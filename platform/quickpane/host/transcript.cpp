#include "transcript.h"

#include "support/visible.h"

#include <algorithm>
#include <cstdio>

namespace quickpane {

std::string quote_text(std::string_view text)
{
    return support::quoted(text);
}

std::string format_time(double seconds)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    return buffer;
}

std::string format_step(double seconds, std::string_view step)
{
    return format_time(seconds) + " " + std::string(step);
}

std::string format_element(int number, const Element& element)
{
    std::string out = "  " + std::to_string(number) + ". label ";
    out += element.label ? quote_text(*element.label) : "none";
    out += "; traits " + (element.traits.empty() ? std::string("none") : element.traits);
    out += "; value ";
    out += element.value ? quote_text(*element.value) : "none";
    if (!element.value_attributes.empty()) {
        std::string attributes;
        for (const auto& [key, value] : element.value_attributes) {
            attributes += attributes.empty() ? "" : ", ";
            attributes += support::visible(key) + ": " + value;
        }
        out += " {" + attributes + "}";
    }
    return out;
}

std::string format_check(const CheckLine& check)
{
    return std::string(check.passed ? "  ok     " : "  FAILED ") + support::visible(check.description);
}

// Two checks of which one failed give "  2 checks, 1 failed"; an empty span gives zero for both.
std::string format_check_summary(std::span<const CheckLine> checks)
{
    const auto failed
        = std::count_if(checks.begin(), checks.end(), [](const CheckLine& c) { return !c.passed; });
    return "  " + std::to_string(checks.size()) + " checks, " + std::to_string(failed) + " failed";
}

} // namespace quickpane
