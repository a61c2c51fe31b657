// Registers the accessibility runtime's classes by name: the one explicit step that makes them known to
// Class::named.
#pragma once

#include "support/status.h"

namespace ax {

// Registers the toolkit's classes, then the accessibility runtime's, and adds the runtime's
// members to every object and view, once per process; later calls answer the first call's outcome. Fails,
// naming the class, when a name is already taken (a plug-in loaded first defined it).
support::Status register_classes();

} // namespace ax
