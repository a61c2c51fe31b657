// A plug-in for the host's tests: its entry class says on standard output that it was entered.
#include "runtime/runtime.h"

#include <cstdio>

namespace {

class QPProbeEntry final : public rt::Object {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<QPProbeEntry>("QPProbeEntry",
            rt::class_method<&QPProbeEntry::accessibilityInitializeBundle>("accessibilityInitializeBundle"));
        return cls;
    }
    static void accessibilityInitializeBundle() { std::puts("probe: accessibilityInitializeBundle"); }
};

// Classes register as the library loads, so a host finds them by name; only a clash of class names (a
// build fault) or running out of memory throws here, and either ends the process.
// NOLINTNEXTLINE(cert-err58-cpp)
[[maybe_unused]] const rt::Class& kProbeClass = QPProbeEntry::runtime_class();

} // namespace
