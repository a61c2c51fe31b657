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

} // namespace

extern "C" __attribute__((visibility("default"))) void rt_plugin_register_classes(rt::Status* result)
{
    *result = rt::register_classes({ &QPProbeEntry::runtime_class() });
}
