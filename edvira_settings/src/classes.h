// The pane's one registration step, which the settings host calls right after loading the bundle.
#pragma once

#include "support/status.h"

// Registers the platform's classes the pane uses, then the pane's own, by name.
extern "C" __attribute__((visibility("default"))) void rt_plugin_register_classes(support::Status* result);
