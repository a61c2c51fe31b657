// A test program's stand-ins for the recording module's classes: every member the overlays check,
// and a count of the load steps each instance received.
#pragma once

#include "runtime/runtime.h"
#include "ui/label.h"
#include "ui/table_view.h"
#include "ui/view_controller.h"

namespace targets {

// It adds nothing to a plain view; it gives the controller's _recordButtonView variable a class
// with the name the check expects.
class RecordButtonView : public ui::View {
public:
    static rt::Class& runtime_class()
    {
        // A function-local static is initialised on the first call only, so the class is defined
        // once however often it is asked for.
        static rt::Class& cls
            = rt::define_class<RecordButtonView, ui::View>("KRQuickpaneModuleRecordButtonView");
        return cls;
    }
};

class CellView : public ui::View {
public:
    static rt::Class& runtime_class()
    {
        // The strings are the names the overlays look up, while the C++ names are free: load here
        // answers to _accessibilityLoadAccessibilityInformation.
        static rt::Class& cls = rt::define_class<CellView, ui::View>("KRQuickpaneModuleCellView",
            rt::method<&CellView::isSelected>("isSelected"), rt::method<&CellView::setLabels>("setLabels"),
            rt::method<&CellView::recordingTimer>("recordingTimer"),
            rt::method<&CellView::load>("_accessibilityLoadAccessibilityInformation"));
        return cls;
    }
    // Never selected and without a timer, this view gives the overlays no trait or value to add.
    bool isSelected() const { return false; }
    void setLabels() { }
    std::shared_ptr<ui::Label> recordingTimer() const { return nullptr; }
    // This runs when a load step reaches the class's own method, so the count shows whether an
    // override still calls its base.
    void load() { ++loads; }
    int loads = 0;
};

class ViewController : public ui::ViewController {
public:
    static rt::Class& runtime_class()
    {
        using C = ViewController;
        // An instance variable is registered with its name and its type's name. The selector's
        // spelling "transistion" must stay as it is, because the check looks for exactly that.
        static rt::Class& cls = rt::define_class<C, ui::ViewController>("KRQuickpaneModuleViewController",
            rt::ivar<&C::_recordButtonView>("_recordButtonView", "KRQuickpaneModuleRecordButtonView"),
            rt::ivar<&C::_recordButtonLabel>("_recordButtonLabel", "UILabel"),
            rt::method<&C::extensionTableView>("extensionTableView"),
            rt::method<&C::setupRecordingButtonView>("setupRecordingButtonView"),
            rt::method<&C::setIsCountingDown>("setIsCountingDown:"),
            rt::method<&C::cell>("tableView:cellForRowAtIndexPath:"),
            rt::method<&C::transition>("transistionToCountdownStateFromCollapsedView:recording:"),
            rt::method<&C::load>("_accessibilityLoadAccessibilityInformation"));
        return cls;
    }
    std::shared_ptr<ui::TableView> extensionTableView() const { return nullptr; }
    void setupRecordingButtonView() { }
    void setIsCountingDown(bool) { }
    // A null cell is a valid answer, so an override calling this must cope with having no row to
    // update.
    rt::Id cell(const rt::Id&, const rt::Id&) { return nullptr; }
    void transition(bool, bool) { }
    void load() { ++loads; }

    std::shared_ptr<RecordButtonView> _recordButtonView;
    std::shared_ptr<ui::Label> _recordButtonLabel;
    int loads = 0;
};

// The returned references are not needed: the first call of each function defines its class. This
// has to happen before the plug-in is initialised.
inline void define_all()
{
    RecordButtonView::runtime_class();
    CellView::runtime_class();
    ViewController::runtime_class();
}

} // namespace targets
