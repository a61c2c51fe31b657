// Recording a registry: the installed registry written as one snapshot, which the snapshot source reads
// back to the same registry, so that a tree seen on one machine can be replayed on another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace registry {

// Appends the installed registry (chosen from the environment when none is installed yet) to text as
// snapshot text: the classes by name, the match errors, then every entry in the registry's order with its
// id, class, name, parents, properties, property error, driver, contents and statistics result. The same
// registry always gives the same bytes. Answers why it cannot be written instead: a source that could not
// be loaded, or a value that the format cannot hold (a text that is not UTF-8, a number that is not
// finite); text is then left as it was.
std::optional<std::string> write_snapshot(std::string& text);

// Why text is not a snapshot that the snapshot source would load, or nothing when it is one. The installed
// registry stays as it is.
std::optional<std::string> snapshot_error(std::string_view text);

} // namespace registry
