#include "words.h"

namespace settings_host {
namespace {

constexpr HostWords kWords[] = {
    { "en", "Settings", "Back", "Done", "Loading\u2026", "Nothing to show" },
    { "de", "Einstellungen", "Zur\u00fcck", "Fertig", "Wird geladen\u2026", "Nichts anzuzeigen" },
};

} // namespace

std::string primary_language(std::string_view language)
{
    std::string primary;
    for (const char c : language.substr(0, language.find_first_of("_-.@"))) {
        primary += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return primary;
}

const HostWords& host_words(std::string_view language)
{
    const std::string primary = primary_language(language);
    for (const HostWords& words : kWords) {
        if (primary == words.language) {
            return words;
        }
    }
    return kWords[0];
}

} // namespace settings_host
