// Loads KinoroModule the way the accessibility runtime does, through the runtime's plug-in loader, and
// initialises it through its entry class by name. Call it once the test's target classes are registered.
#pragma once

#include <stdexcept>
#include <string>

#include "accessibility/classes.h"
#include "runtime/runtime.h"

inline void initialize_kinoro_module()
{
    using namespace rt::literals;
    if (const support::Status platform = ax::register_classes(); !platform)
        throw std::runtime_error(platform.message());
    if (const rt::LoadedPlugin loaded = rt::load_plugin(KINORO_MODULE_PATH); !loaded.status.ok())
        throw std::runtime_error("cannot load KinoroModule: " + loaded.status.message());
    rt::Class* glue = rt::Class::named("AXKinoroModuleGlue");
    if (glue == nullptr)
        throw std::runtime_error("KinoroModule has no class AXKinoroModuleGlue");
    rt::send(*glue, "accessibilityInitializeBundle"_sel);
}
