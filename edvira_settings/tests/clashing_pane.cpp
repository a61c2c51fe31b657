// A pane library whose page takes a class name the settings host has already registered, so that the
// host must refuse it when it loads the library.
#include "runtime/runtime.h"
#include "settings_host/list_controller.h"

namespace {

class ClashingPage final : public ListController {
public:
    static rt::Class& runtime_class();
};

rt::Class& ClashingPage::runtime_class()
{
    static rt::Class& cls = rt::define_class<ClashingPage, ListController>("Specifier");
    return cls;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void rt_plugin_register_classes(support::Status* result)
{
    *result = rt::register_classes({ &ClashingPage::runtime_class() });
}
