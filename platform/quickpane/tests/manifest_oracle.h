// The entry class as a full JSON library reads the manifest: the text parsed whole into a document,
// then its top-level "entryClass" taken when it is a string. The host's own reader must agree with it.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quickpane::testing {

inline std::optional<std::string> document_entry_class(std::string_view text)
{
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    const auto entry = json.find("entryClass");
    if (entry == json.end() || !entry->is_string()) {
        return std::nullopt;
    }
    return entry->get<std::string>();
}

} // namespace quickpane::testing
