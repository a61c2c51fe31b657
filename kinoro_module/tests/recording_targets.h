// Stand-ins for the recording module's classes, with every member the overlays check, that note what
// the overlays make of them: every call of a method the overlays take over, with its arguments, every
// load step, and every closure a row cell is given.
#pragma once

#include <stdexcept>

#include <functional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "ui/label.h"
#include "ui/table_view.h"
#include "ui/view_controller.h"

namespace recording {

using namespace rt::literals;

class RecordButtonView : public ui::View {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls
            = rt::define_class<RecordButtonView, ui::View>("KRQuickpaneModuleRecordButtonView");
        return cls;
    }
};

class CellView : public ui::View {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<CellView, ui::View>("KRQuickpaneModuleCellView",
            rt::method<&CellView::isSelected>("isSelected"), rt::method<&CellView::setLabels>("setLabels"),
            rt::method<&CellView::recordingTimer>("recordingTimer"),
            rt::method<&CellView::load>("_accessibilityLoadAccessibilityInformation"));
        return cls;
    }
    bool isSelected() const { return selected; }
    // Like the module's own: it makes the timer an element of its own.
    void setLabels()
    {
        ++own_set_labels;
        if (timer)
            rt::send(timer, "setIsAccessibilityElement:"_sel, true);
    }
    std::shared_ptr<ui::Label> recordingTimer() const { return timer; }
    // A load step of its own that, like setLabels, makes the timer an element: the overlay's comes after.
    void load()
    {
        ++own_loads;
        if (timer)
            rt::send(timer, "setIsAccessibilityElement:"_sel, true);
    }

    bool selected = false;
    std::shared_ptr<ui::Label> timer;
    int own_set_labels = 0;
    int own_loads = 0;
};

class CellViewSubclass final : public CellView {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls
            = rt::define_class<CellViewSubclass, CellView>("KRQuickpaneModuleCellViewSubclass");
        return cls;
    }
};

// A row cell that keeps every closure it is given, so a test can call one after the cell is gone.
class RowCell final : public ui::TableViewCell {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<RowCell, ui::TableViewCell>("RecordingTestRowCell",
            rt::method<&RowCell::setTraitsBlock>("_setAccessibilityTraitsBlock:"),
            rt::method<&RowCell::setValueBlock>("_setAccessibilityValueBlock:"));
        return cls;
    }
    void setTraitsBlock(const rt::Id& block)
    {
        traits_blocks().push_back(block);
        setAccessibilityTraitsBlock(block);
    }
    void setValueBlock(const rt::Id& block)
    {
        value_blocks().push_back(block);
        setAccessibilityValueBlock(block);
    }
    // Every traits and value closure given to any row cell, in order.
    static std::vector<rt::Id>& traits_blocks()
    {
        static std::vector<rt::Id> blocks;
        return blocks;
    }
    static std::vector<rt::Id>& value_blocks()
    {
        static std::vector<rt::Id> blocks;
        return blocks;
    }
};

class ViewController final : public ui::ViewController {
public:
    static rt::Class& runtime_class()
    {
        using C = ViewController;
        static rt::Class& cls = rt::define_class<C, ui::ViewController>("KRQuickpaneModuleViewController",
            rt::ivar<&C::_recordButtonView>("_recordButtonView", "KRQuickpaneModuleRecordButtonView"),
            rt::ivar<&C::_recordButtonLabel>("_recordButtonLabel", "UILabel"),
            rt::method<&C::extensionTableView>("extensionTableView"),
            rt::method<&C::setupRecordingButtonView>("setupRecordingButtonView"),
            rt::method<&C::setIsCountingDown>("setIsCountingDown:"),
            rt::method<&C::cellForRow>("tableView:cellForRowAtIndexPath:"),
            rt::method<&C::transition>("transistionToCountdownStateFromCollapsedView:recording:"),
            rt::method<&C::load>("_accessibilityLoadAccessibilityInformation"));
        return cls;
    }
    rt::Id extensionTableView() const { return table; }
    void setupRecordingButtonView()
    {
        calls.push_back("setupRecordingButtonView");
        _recordButtonView = rt::make<RecordButtonView>();
        _recordButtonLabel = rt::make<ui::Label>("Start Recording");
        _recordButtonView->add_subview(_recordButtonLabel);
    }
    void setIsCountingDown(bool counting_down)
    {
        calls.push_back(std::string("setIsCountingDown: ") + (counting_down ? "true" : "false"));
    }
    rt::Id cellForRow(const rt::Id& table_view, const rt::Id& index_path)
    {
        calls.push_back(
            "tableView:cellForRowAtIndexPath: " + (table_view ? table_view->description() : "null") + " "
            + (index_path ? index_path->description() : "null"));
        return next_cell;
    }
    void transition(bool from_collapsed_view, bool recording)
    {
        calls.push_back(std::string("transition ") + (from_collapsed_view ? "true " : "false ")
            + (recording ? "true" : "false"));
        if (counts_down_in_transition)
            rt::send(rt::ref(*this), "setIsCountingDown:"_sel, true);
    }
    // A load step of its own that gives the button traits: the overlay's settings come after it.
    void load()
    {
        calls.push_back("load");
        if (_recordButtonView)
            _recordButtonView->setAccessibilityTraits(ui::kTraitStaticText | ui::kTraitSelected);
    }

    std::shared_ptr<RecordButtonView> _recordButtonView;
    std::shared_ptr<ui::Label> _recordButtonLabel;
    rt::Id table; // what extensionTableView answers
    rt::Id next_cell; // what tableView:cellForRowAtIndexPath: answers
    bool counts_down_in_transition = false;
    std::vector<std::string> calls; // the target's own methods, as they ran
};

// A table of rows whose cells a test builds: the data source answers the prepared cells in order.
class Rows final : public rt::Object {
public:
    static rt::Class& runtime_class()
    {
        static rt::Class& cls = rt::define_class<Rows>(
            "RecordingTestRows", rt::method<&Rows::cellForRow>("tableView:cellForRowAtIndexPath:"));
        return cls;
    }
    rt::Id cellForRow(const rt::Id&, const rt::Id& index_path)
    {
        return cells.at(static_cast<std::size_t>(ui::index_path_row(index_path)));
    }
    std::vector<rt::Id> cells;
};

// Registers the stand-ins by name, as the recording module would before the plug-in is loaded.
inline void define_all()
{
    const support::Status registered = rt::register_classes(
        { &RecordButtonView::runtime_class(), &CellView::runtime_class(), &CellViewSubclass::runtime_class(),
            &RowCell::runtime_class(), &ViewController::runtime_class(), &Rows::runtime_class() });
    if (!registered)
        throw std::runtime_error(registered.message());
}

} // namespace recording
