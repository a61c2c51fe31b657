// Loading a plug-in library: the one path both hosts take.
//
// A plug-in is a shared library that exports, with C linkage, the function named kRegisterClassesSymbol.
// load_plugin checks the file before the dynamic loader maps it, loads it, and has it register its
// classes; every failure comes back as an error, never as a signal or an exception.
#pragma once

#include <string>

#include "support/status.h"

namespace rt {

// Checks that the file is an ELF shared object for this machine whose program headers and loadable
// segments all lie within the file, so that mapping it cannot fault on a page past its end (a
// truncated copy, a library still being written). The reason names the file.
support::Status check_shared_object(const std::string& file);

struct LoadedPlugin {
    void* handle = nullptr; // the dlopen handle; the library stays loaded for the life of the process
    support::Status status; // loaded and registered, or why not
};

// check_shared_object, then dlopen, then the library's rt_plugin_register_classes. A library whose
// registration fails stays loaded (its classes may already be known by their C++ types) but its classes
// are not known by name.
LoadedPlugin load_plugin(const std::string& file);

// The function a plug-in exports as extern "C": it registers the library's classes (rt::register_classes)
// and stores the outcome in *result.
using RegisterClassesFunction = void (*)(support::Status* result);
inline constexpr const char* kRegisterClassesSymbol = "rt_plugin_register_classes";

} // namespace rt
