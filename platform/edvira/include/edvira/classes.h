// Registers the data store's classes by name: the one explicit step that makes them known to Class::named.
#pragma once

#include "support/status.h"

namespace edvira {

// Registers the data store's classes, once per process; later calls answer the first call's outcome. Fails,
// naming the class, when a name is already taken (a plug-in loaded first defined it).
support::Status register_classes();

} // namespace edvira
