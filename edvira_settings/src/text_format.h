// Filling a localized format with texts. The formats come from the bundle's strings tables,
// which are data files, so they are never handed to a printf-style function: only the text
// placeholders "%@" (the next text in order) and "%1$@" to "%9$@" (a text by position) are
// replaced; every other "%" sequence, and a placeholder with no text to take, stays as written.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace edvira_settings {

std::string format_with_texts(std::string_view format, std::initializer_list<std::string_view> texts);

} // namespace edvira_settings
