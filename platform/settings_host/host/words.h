// The host's own words around a pane (the page's title, Back, Done, the status lines), in the
// languages it has them in: English and German.
#pragma once

#include <string>
#include <string_view>

namespace settings_host {

struct HostWords {
    const char* language; // as the page's lang names it
    const char* settings; // the page's title, and a page's heading when it has no title of its own
    const char* back;
    const char* done; // a sheet's Done when its pane names it no other way
    const char* loading;
    const char* nothing;
};

// LANGUAGE's first part, lower case: "de" of "de_DE.UTF-8", "de-AT" or "DE".
std::string primary_language(std::string_view language);

// The words in language (as primary_language() reads it), or in English when the host has none.
const HostWords& host_words(std::string_view language);

} // namespace settings_host
