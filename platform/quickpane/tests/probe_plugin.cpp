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

// An entry that a manifest may name by mistake: it does not answer the entry's message at all.
class QPProbeSilent final : public rt::Object {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<QPProbeSilent>("QPProbeSilent");
        return cls;
    }
};

// An entry whose accessibilityInitializeBundle answers a number, which no entry does.
class QPProbeCounting final : public rt::Object {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<QPProbeCounting>("QPProbeCounting",
            rt::class_method<&QPProbeCounting::accessibilityInitializeBundle>(
                "accessibilityInitializeBundle"));
        return cls;
    }
    static long long accessibilityInitializeBundle() { return 1; }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void rt_plugin_register_classes(support::Status* result)
{
    *result = rt::register_classes({ &QPProbeEntry::runtime_class(), &QPProbeSilent::runtime_class(),
        &QPProbeCounting::runtime_class() });
}
