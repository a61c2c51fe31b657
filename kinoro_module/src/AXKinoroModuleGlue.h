// The plug-in's entry class: the accessibility runtime finds it by its name, "AXKinoroModuleGlue".
#pragma once

#include "runtime/runtime.h"

class AXKinoroModuleGlue final : public rt::Object {
public:
    static rt::Class& runtime_class();

    // Always null.
    static rt::Id accessibilityBundles();
    // The first call in the process hands the ValidationManager one request that installs both
    // overlays; later calls, and calls made while the first one runs, return once it has been made.
    static void accessibilityInitializeBundle();
};

// Registers the plug-in's classes by name (the platform's first); the host calls it right after loading
// the library.
extern "C" __attribute__((visibility("default"))) void rt_plugin_register_classes(support::Status* result);
