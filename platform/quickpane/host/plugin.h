// An accessibility plug-in as quickpane_host loads it: a shared library NAME.so with a manifest
// NAME.json beside it that names the entry class, {"entryClass": "AXKinoroModuleGlue"}.
#pragma once

#include "support/status.h"

#include <optional>
#include <string>
#include <string_view>

namespace quickpane {

struct PluginManifest {
    std::string entry_class;
};

// The manifest beside library: NAME.json for NAME.so.
std::string manifest_path(std::string_view library);

// The entry class a manifest's text names: the text is one JSON object whose member "entryClass" (the
// last, if the key repeats) is a string; none when it is not.
std::optional<std::string> manifest_entry_class(std::string_view text);

// Reads the manifest, or answers why it cannot be used.
support::Result<PluginManifest> read_manifest(const std::string& file);

} // namespace quickpane
