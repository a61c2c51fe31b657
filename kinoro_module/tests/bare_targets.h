// Stand-ins for the recording module's classes with none of the members the overlays use. A class
// exists for the runtime once its runtime_class() has run, so a program leaves one out by not asking.
#pragma once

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

} // namespace bare
