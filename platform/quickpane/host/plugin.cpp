#include "plugin.h"

#include "hostkit/files.h"
#include "hostkit/text.h"

#include <nlohmann/json.hpp>

namespace quickpane {

std::filesystem::path manifest_path(const std::filesystem::path& library)
{
    return std::filesystem::path(library).replace_extension(".json");
}

std::string read_manifest(const std::filesystem::path& file, PluginManifest& manifest)
{
    const std::optional<std::string> text = hostkit::read_text_file(file);
    if (!text) {
        return file.string() + ": cannot be read";
    }
    const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
    const auto entry = json.is_object() ? json.find("entryClass") : json.end();
    if (json.is_discarded() || !json.is_object() || entry == json.end() || !entry->is_string()
        || entry->get_ref<const std::string&>().empty()) {
        return file.string() + ": not a manifest (an object with \"entryClass\", a class name)";
    }
    manifest.entry_class = entry->get<std::string>();
    return {};
}

} // namespace quickpane
