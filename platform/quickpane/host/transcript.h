// The lines quickpane_host prints. Every line that happens at a moment starts with the
// clock's time in seconds, three decimals; what belongs to it follows indented.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quickpane {

// What the screen reader finds on one element.
struct Element {
    std::optional<std::string> label;
    std::string traits; // the trait names, or empty for none
    std::optional<std::string> value;
    std::vector<std::pair<std::string, std::string>> value_attributes; // key, value as text
};

struct CheckLine {
    std::string description;
    bool passed = false;
};

std::string quote_text(std::string_view text);
std::string format_time(double seconds);
// 1.250 select 2
std::string format_step(double seconds, std::string_view step);
//   2. label "Photos"; traits selected; value "00:04" {DurationTimeMMSS: true}
std::string format_element(int number, const Element& element);
//   ok     KRQuickpaneModuleCellView exists
std::string format_check(const CheckLine& check);
std::string format_check_summary(std::span<const CheckLine> checks);

} // namespace quickpane
