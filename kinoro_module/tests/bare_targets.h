// Stand-ins for the recording module's classes with none of the members the overlays use. A class is
// known by name once registered, so a program leaves one out by not registering it.
#pragma once

#include <stdexcept>

#include "ui/view_controller.h"

namespace bare {

class ViewController final : public ui::ViewController {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls
            = rt::define_class<ViewController, ui::ViewController>("KRQuickpaneModuleViewController");
        return cls;
    }
};

class CellView final : public ui::View {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<CellView, ui::View>("KRQuickpaneModuleCellView");
        return cls;
    }
};

// Registers the given stand-ins by name.
inline void register_targets(std::initializer_list<rt::Class*> classes)
{
    if (const support::Status registered = rt::register_classes(classes); !registered)
        throw std::runtime_error(registered.message());
}

} // namespace bare
