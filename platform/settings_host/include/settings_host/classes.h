// Registers the settings host's classes by name: the one explicit step that makes them known to Class::named.
#pragma once

#include "support/status.h"

namespace settings_host {

// Registers the toolkit's classes, then the host's, once per process; later calls answer the first call's
// outcome. Fails, naming the class, when a name is already taken (a plug-in loaded first defined it).
support::Status register_classes();

} // namespace settings_host
