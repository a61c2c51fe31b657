// The pane's own row property keys: the student page writes them on every activity row, the
// activity cell reads the date and the context type, the detail page the activity identifier.
#pragma once

#include <string_view>

inline constexpr std::string_view EDVSettingsSpecifierActivityID = "EDVSettingsSpecifierActivityID";
inline constexpr std::string_view EDVSettingsSpecifierActivityLastModifiedDate
    = "EDVSettingsSpecifierActivityLastModifiedDate";
inline constexpr std::string_view EDVSettingsSpecifierContextType = "EDVSettingsSpecifierContextType";
