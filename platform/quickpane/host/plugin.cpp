#include "plugin.h"

#include "hostkit/files.h"
#include "hostkit/text.h"

#include <nlohmann/json.hpp>

namespace quickpane {

std::string manifest_path(std::string_view library)
{
    // The extension as a path's replace_extension() finds it: after the file name's last dot, unless
    // that dot starts the name or the name is "..".
    const std::size_t name = library.rfind('/') + 1;
    const std::size_t dot = library.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot > name && library.substr(name) != "..";
    return std::string(library.substr(0, has_extension ? dot : library.size())) + ".json";
}

std::string read_manifest(const std::string& file, PluginManifest& manifest)
{
    const std::optional<std::string> text = hostkit::read_text_file(file);
    if (!text) {
        return file + ": cannot be read";
    }
    const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
    const auto entry = json.is_object() ? json.find("entryClass") : json.end();
    if (json.is_discarded() || !json.is_object() || entry == json.end() || !entry->is_string()
        || entry->get_ref<const std::string&>().empty()) {
        return file + ": not a manifest (an object with \"entryClass\", a class name)";
    }
    manifest.entry_class = entry->get<std::string>();
    return {};
}

} // namespace quickpane
