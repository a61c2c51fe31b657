#include "plugin.h"

#include "hostkit/files.h"
#include "support/json_pull.h"

#include <utility>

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

std::optional<std::string> manifest_entry_class(std::string_view text)
{
    std::optional<support::TextMembers> members = support::json_text_members(text);
    if (!members) {
        return std::nullopt;
    }
    const auto entry = members->find("entryClass");
    if (entry == members->end()) {
        return std::nullopt;
    }
    return std::move(entry->second);
}

support::Result<PluginManifest> read_manifest(const std::string& file)
{
    const std::optional<std::string> text = hostkit::read_text_file(file);
    if (!text) {
        return support::Status(support::Code::not_found, file + ": cannot be read");
    }
    std::optional<std::string> entry = manifest_entry_class(*text);
    if (!entry || entry->empty()) {
        return support::Status(support::Code::invalid_input,
            file + ": not a manifest (an object with \"entryClass\", a class name)");
    }
    return PluginManifest { std::move(*entry) };
}

} // namespace quickpane
