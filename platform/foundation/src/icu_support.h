#pragma once

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <string_view>

namespace foundation::detail {

inline std::string to_utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The process's default locale is ICU's own and already in its canonical form; canonicalising an
// identifier loads ICU's alias tables, a large part of a short run's start.
inline icu::Locale make_locale(std::string_view identifier)
{
    const icu::Locale& fallback = icu::Locale::getDefault();
    if (identifier == fallback.getName()) {
        return fallback;
    }
    return icu::Locale::createCanonical(std::string { identifier }.c_str());
}

inline std::unique_ptr<icu::TimeZone> make_time_zone(std::string_view identifier)
{
    return std::unique_ptr<icu::TimeZone> { icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece { identifier.data(), static_cast<int32_t>(identifier.size()) })) };
}

} // namespace foundation::detail
