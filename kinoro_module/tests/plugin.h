// Loads KinoroModule the way the accessibility runtime does, with dlopen, and initialises it through
// its entry class by name. Call it once the test's target classes are defined.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "runtime/runtime.h"

inline void initialize_kinoro_module()
{
    using namespace rt::literals;
    if (dlopen(KINORO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL) == nullptr)
        throw std::runtime_error(std::string("cannot load KinoroModule: ") + dlerror());
    rt::Class* glue = rt::Class::named("AXKinoroModuleGlue");
    if (glue == nullptr)
        throw std::runtime_error("KinoroModule has no class AXKinoroModuleGlue");
    rt::send(*glue, "accessibilityInitializeBundle"_sel);
}
