// Recording a registry: the installed registry written as one snapshot, which the snapshot source reads
// back to the same registry, so that a tree seen on one machine can be replayed on another.
#pragma once

#include "support/status.h"

#include <optional>
#include <string>
#include <string_view>

namespace registry {

// The installed registry (chosen from the environment when none is installed yet) as snapshot text: the
// classes by name, the match errors, then every entry in the registry's order with its id, class, name,
// parents, properties, property error, driver, contents and statistics result. The same registry always
// gives the same bytes. Fails with why it cannot be written: a source that could not be loaded, or a
// value that the format cannot hold (a text that is not UTF-8, a number that is not finite).
support::Result<std::string> write_snapshot();

// Succeeds when text is a snapshot that the snapshot source would load, else says why not. The installed
// registry stays as it is.
support::Status check_snapshot(std::string_view text);

} // namespace registry
