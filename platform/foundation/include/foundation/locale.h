#pragma once

#include <string>
#include <string_view>

namespace foundation {

// The locale and time zone that a new formatter takes. Until a host sets them they follow
// the process environment (LANG and LC_ALL for the locale, TZ for the zone), as ICU reads it.
// Identifiers are ICU or BCP 47 forms: "de", "de_DE", "de-DE"; "UTC", "Europe/Berlin".
void set_current_locale(std::string_view identifier);
std::string current_locale();

void set_current_time_zone(std::string_view identifier);
std::string current_time_zone();

} // namespace foundation
