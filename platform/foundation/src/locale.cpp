/*
 * Keeps one locale and one time zone for the whole process behind a shared mutex. Until a setter
 * has run, the matching getter answers with ICU's own default, and the setters leave that default
 * untouched.
 */
#include "foundation/locale.h"

#include "icu_support.h"

#include <mutex>
#include <optional>

namespace foundation {
namespace {

struct Settings {
    std::mutex mutex;
    std::optional<std::string> locale;
    std::optional<std::string> time_zone;
};

Settings& settings()
{
    static Settings shared;
    return shared;
}

} // namespace

void set_current_locale(std::string_view identifier)
{
    auto& s = settings();
    const std::lock_guard lock { s.mutex };
    // Kept in ICU's canonical spelling, so "de-DE" reads back as "de_DE"; the time zone is stored
    // exactly as given.
    s.locale = detail::make_locale(identifier).getName();
}

std::string current_locale()
{
    auto& s = settings();
    const std::lock_guard lock { s.mutex };
    return s.locale ? *s.locale : std::string { icu::Locale::getDefault().getName() };
}

void set_current_time_zone(std::string_view identifier)
{
    auto& s = settings();
    const std::lock_guard lock { s.mutex };
    s.time_zone = std::string { identifier };
}

std::string current_time_zone()
{
    auto& s = settings();
    const std::lock_guard lock { s.mutex };
    if (s.time_zone) {
        return *s.time_zone;
    }
    const std::unique_ptr<icu::TimeZone> zone { icu::TimeZone::createDefault() };
    icu::UnicodeString id;
    zone->getID(id);
    return detail::to_utf8(id);
}

} // namespace foundation
