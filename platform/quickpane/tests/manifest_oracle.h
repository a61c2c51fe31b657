// The entry class as the tree's JSON reader shows the manifest, event by event: the whole text
// pulled, and the last top-level "entryClass" taken when it is a text. The host's reading of a
// manifest must agree with it.
#pragma once

#include "support/json_pull.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quickpane::testing {

inline std::optional<std::string> document_entry_class(std::string_view text)
{
    using Event = support::JsonPull::Event;
    support::JsonPull json(text.substr(0, text.find('\0')));
    std::optional<std::string> entry;
    try {
        if (json.next() != Event::object_begin) {
            return std::nullopt;
        }
        std::size_t depth = 1;
        bool is_entry = false;
        for (Event event = json.next(); depth > 0; event = json.next()) {
            const bool value_of_entry = std::exchange(is_entry, false);
            if (event == Event::key) {
                is_entry = depth == 1 && json.text() == "entryClass";
                continue;
            }
            if (value_of_entry) {
                entry = event == Event::text ? std::optional<std::string>(json.text()) : std::nullopt;
            }
            if (event == Event::object_begin || event == Event::array_begin) {
                ++depth;
            } else if (event == Event::object_end || event == Event::array_end) {
                --depth;
            }
        }
        json.drain();
    } catch (const support::JsonFault&) {
        return std::nullopt;
    }
    return entry;
}

} // namespace quickpane::testing
