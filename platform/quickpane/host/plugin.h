// An accessibility plug-in as quickpane_host loads it: a shared library NAME.so with a manifest
// NAME.json beside it that names the entry class, {"entryClass": "AXKinoroModuleGlue"}.
#pragma once

#include <string>
#include <string_view>

namespace quickpane {

struct PluginManifest {
    std::string entry_class;
};

// The manifest beside library: NAME.json for NAME.so.
std::string manifest_path(std::string_view library);

// Reads the manifest; answers why it cannot be used, or "".
std::string read_manifest(const std::string& file, PluginManifest& manifest);

} // namespace quickpane
