/*
 * Makes the recording module's view controller usable through accessibility: it labels the record
 * button, lets row cells answer for the cell views inside them, and speaks a countdown. Loading
 * applies the button settings and updates the visible rows, while the overrides of button setup
 * and cell creation do the same for views that come later. The countdown runs as a chain of
 * delayed steps on one timer, which is attached to the controller and reused. The overrides call
 * the target's implementation first, and blocks that outlive a call hold their controller or cell
 * weakly.
 */
#include "overlays.h"

#include "ui/table_view.h"

using namespace rt::literals;

namespace {
constexpr const char* kTarget = "KRQuickpaneModuleViewController";

// Boxes a signature's type codes in the order given, return type first: { "v", "B" } describes a
// method that takes a bool and returns nothing.
rt::Id types(std::initializer_list<const char*> codes)
{
    std::vector<rt::Id> list;
    for (const char* code : codes)
        list.push_back(rt::box(code));
    return rt::box_list(std::move(list));
}
} // namespace

rt::Class& KRQuickpaneModuleViewControllerAccessibility_super::runtime_class()
{
    static rt::Class& cls
        = rt::define_class<KRQuickpaneModuleViewControllerAccessibility_super, ax::SafeOverlay>(
            "__KRQuickpaneModuleViewControllerAccessibility_super");
    return cls;
}

rt::Class& KRQuickpaneModuleViewControllerAccessibility::runtime_class()
{
    using O = KRQuickpaneModuleViewControllerAccessibility;
    // The strings must match the target's selectors letter for letter, including the spelling
    // "transistion", or the override would answer a message nobody sends. Each colon stands for
    // one argument after self.
    static rt::Class& cls = rt::define_class<O, KRQuickpaneModuleViewControllerAccessibility_super>(
        "KRQuickpaneModuleViewControllerAccessibility",
        rt::class_method<&O::safeCategoryTargetClassName>("safeCategoryTargetClassName"),
        rt::class_method<&O::_accessibilityPerformValidations>("_accessibilityPerformValidations:"),
        rt::method<&O::_axCountdownTimer>("_axCountdownTimer"),
        rt::method<&O::_setAXCountdownTimer>("_setAXCountdownTimer:"),
        rt::method<&O::_accessibilityLoadAccessibilityInformation>(
            "_accessibilityLoadAccessibilityInformation"),
        rt::method<&O::_axUpdateCells>("_axUpdateCells"),
        rt::method<&O::setIsCountingDown>("setIsCountingDown:"),
        rt::method<&O::_axSpeakAndGo>("_axSpeakAndGo:"),
        rt::method<&O::transistionToCountdownStateFromCollapsedView_recording>(
            "transistionToCountdownStateFromCollapsedView:recording:"),
        rt::method<&O::_axUpdateCell>("_axUpdateCell:"),
        rt::method<&O::_axApplyButtonTraits>("_axApplyButtonTraits"),
        rt::method<&O::setupRecordingButtonView>("setupRecordingButtonView"),
        rt::method<&O::tableView_cellForRowAtIndexPath>("tableView:cellForRowAtIndexPath:"));
    return cls;
}

rt::Id KRQuickpaneModuleViewControllerAccessibility::safeCategoryTargetClassName()
{
    return rt::box(kTarget);
}

void KRQuickpaneModuleViewControllerAccessibility::_accessibilityPerformValidations(const rt::Id& manager)
{
    const rt::Selector has_ivar = "validateClass:hasInstanceVariable:withType:"_sel;
    const rt::Selector has_method = "validateClass:hasInstanceMethod:withFullSignature:"_sel;
    const rt::Id target = rt::box(kTarget);
    // The cell view class is checked here too, because the row cells' blocks look it up by name to
    // find the view they forward to.
    rt::send(manager, "validateClass:"_sel, rt::box("KRQuickpaneModuleCellView"));
    rt::send(manager, has_ivar, target, rt::box("_recordButtonView"),
        rt::box("KRQuickpaneModuleRecordButtonView"));
    rt::send(manager, has_ivar, target, rt::box("_recordButtonLabel"), rt::box("UILabel"));
    rt::send(manager, has_method, target, rt::box("extensionTableView"), types({ "@" }));
    rt::send(manager, has_method, target, rt::box("setupRecordingButtonView"), types({ "v" }));
    rt::send(manager, has_method, target, rt::box("setIsCountingDown:"), types({ "v", "B" }));
    rt::send(
        manager, has_method, target, rt::box("tableView:cellForRowAtIndexPath:"), types({ "@", "@", "@" }));
    rt::send(manager, has_method, target, rt::box("transistionToCountdownStateFromCollapsedView:recording:"),
        types({ "v", "B", "B" }));
}

// ---- instance methods: self is the controller

namespace {

// The countdown timer's key on the controller: the address of this byte, known to no one else.
const char kCountdownTimerKey = 0;

// The class handed to send_super, so that base calls run the controller's own implementations and
// not these overrides again.
const rt::Class& target_own()
{
    return KRQuickpaneModuleViewControllerAccessibility_super::runtime_class();
}

// Accepts a module cell view, or one of a subclass; the class is looked up anew at each test.
rt::Id make_module_cell_view_test()
{
    return rt::make_block<bool(const rt::Id&)>([](const rt::Id& view) {
        const rt::Class* cls = ax::SafeClassFromString("KRQuickpaneModuleCellView");
        // When the class cannot be found by name the test rejects every view, so the search finds
        // nothing.
        return cls != nullptr && rt::is_kind_of(view, *cls);
    });
}

// The first view under a row cell's content view that passes the test, looked for anew each time.
rt::Id module_cell_view(const rt::Id& row_cell, const rt::Id& is_module_cell_view)
{
    const rt::Id content = rt::send<rt::Id>(row_cell, "contentView"_sel);
    return rt::send<rt::Id>(content, "_accessibilityFindDescendant:"_sel, is_module_cell_view);
}

} // namespace

rt::Id KRQuickpaneModuleViewControllerAccessibility::_axCountdownTimer(rt::Object& self)
{
    // Null until the first transition to a recording countdown has stored a timer.
    return ax::GetAssociatedObject(rt::ref(self), &kCountdownTimerKey);
}

void KRQuickpaneModuleViewControllerAccessibility::_setAXCountdownTimer(rt::Object& self, const rt::Id& timer)
{
    ax::SetAssociatedObject(rt::ref(self), &kCountdownTimerKey, timer);
}

void KRQuickpaneModuleViewControllerAccessibility::_accessibilityLoadAccessibilityInformation(
    rt::Object& self)
{
    rt::send_super(target_own(), self, "_accessibilityLoadAccessibilityInformation"_sel);
    // Both steps set values afresh and add nothing up, so loading may run any number of times.
    rt::send(self, "_axApplyButtonTraits"_sel);
    rt::send(self, "_axUpdateCells"_sel);
}

void KRQuickpaneModuleViewControllerAccessibility::_axUpdateCells(rt::Object& self)
{
    const rt::Id value = ax::SafeValueForKey(rt::ref(self), "extensionTableView");
    bool failed = false;
    // The cast reports a value of the wrong class through failed, which is why the flag and the
    // null result are tested separately.
    const rt::Id table_view = ax::CastAsClass(&ui::TableView::runtime_class(), value, true, &failed);
    // Something that is not a table view has no rows to update; neither has a null one.
    if (failed || !table_view) {
        return;
    }
    const rt::Id cells = rt::send<rt::Id>(table_view, "visibleCells"_sel);
    // Only rows on screen are reached here; the others get their blocks when
    // tableView:cellForRowAtIndexPath: hands them out.
    if (const rt::List* list = rt::as_list(cells)) {
        for (const rt::Id& cell : list->items()) {
            rt::send(self, "_axUpdateCell:"_sel, cell);
        }
    }
}

void KRQuickpaneModuleViewControllerAccessibility::setIsCountingDown(rt::Object& self, bool counting_down)
{
    rt::send_super(target_own(), self, "setIsCountingDown:"_sel, counting_down);
    // The pending spoken step is cancelled whether counting_down is true or false. The timer
    // object stays attached, so a later countdown can use it again.
    rt::send(rt::send<rt::Id>(self, "_axCountdownTimer"_sel), "cancel"_sel);
}

// Speaks one number and schedules the next. Starting from 3 it speaks 3, 2, 1 and 0 with three
// one-second waits between them, then stops, because 0 is below 1. A negative start is spoken once
// and schedules nothing.
void KRQuickpaneModuleViewControllerAccessibility::_axSpeakAndGo(rt::Object& self, std::int64_t number)
{
    ax::Speak(ax::FormatInteger(number));
    if (number < 1) {
        return;
    }
    // Weak, so a pending step keeps no controller alive: the controller owns the timer, which holds this.
    const rt::Id next = rt::make_block<ax::ProcessBlock>([controller = rt::weak(self), number] {
        // If the controller has gone by the time the step fires, the chain ends here without
        // speaking.
        if (const rt::Id strong = controller.lock()) {
            rt::send(strong, "_axSpeakAndGo:"_sel, number - 1);
        }
    });
    // The step goes through the controller's stored timer, so that the cancel in
    // setIsCountingDown: can reach it.
    rt::send(rt::send<rt::Id>(self, "_axCountdownTimer"_sel), "afterDelay:processBlock:"_sel, 1.0, next);
}

void KRQuickpaneModuleViewControllerAccessibility::transistionToCountdownStateFromCollapsedView_recording(
    rt::Object& self, bool from_collapsed_view, bool recording)
{
    // The target's transition comes first: should it set isCountingDown, the resulting cancel
    // falls before the new chain is scheduled and not upon it.
    rt::send_super(target_own(), self, "transistionToCountdownStateFromCollapsedView:recording:"_sel,
        from_collapsed_view, recording);
    if (!recording) {
        return;
    }
    // Created once per controller and kept for later countdowns. It is bound to the main queue, so
    // the spoken steps run there.
    if (!rt::send<rt::Id>(self, "_axCountdownTimer"_sel)) {
        const rt::Id timer = rt::send<rt::Id>(
            rt::make<ax::DispatchTimer>(), "initWithTargetSerialQueue:"_sel, ax::MainQueue());
        rt::send(self, "_setAXCountdownTimer:"_sel, timer);
    }
    rt::send(self, "_axSpeakAndGo:"_sel, std::int64_t { 3 });
}

// Gives the row cell two blocks that fetch traits and value from the module cell view inside it.
// The search runs at each query, so the answers follow the cell's present content and state, such
// as a changed selection or a running time. Calling this again for a reused cell just sets the
// blocks anew.
void KRQuickpaneModuleViewControllerAccessibility::_axUpdateCell(rt::Object&, const rt::Id& row_cell)
{
    // Weak, because the blocks are handed to this very cell and a strong reference would let it
    // keep itself alive.
    const rt::Weak<> weak_cell = row_cell;
    const rt::Id test = make_module_cell_view_test();
    rt::send(row_cell, "_setAccessibilityTraitsBlock:"_sel,
        rt::make_block<ax::TraitsBlock>([weak_cell, test]() -> std::uint64_t {
            const rt::Id cell = weak_cell.lock();
            // With the row cell gone the answer is 0, meaning no traits; the value block below
            // answers null in the same case.
            return cell ? rt::send<std::uint64_t>(module_cell_view(cell, test), "accessibilityTraits"_sel)
                        : 0;
        }));
    rt::send(row_cell, "_setAccessibilityValueBlock:"_sel,
        rt::make_block<ax::ValueBlock>([weak_cell, test]() -> rt::Id {
            const rt::Id cell = weak_cell.lock();
            return cell ? rt::send<rt::Id>(module_cell_view(cell, test), "accessibilityValue"_sel) : nullptr;
        }));
}

void KRQuickpaneModuleViewControllerAccessibility::_axApplyButtonTraits(rt::Object& self)
{
    const rt::Id controller = rt::ref(self);
    rt::send(ax::SafeUIViewForKey(controller, "_recordButtonView"), "setAccessibilityTraits:"_sel,
        ax::TraitButton);
    rt::send(ax::SafeUIViewForKey(controller, "_recordButtonView"), "setIsAccessibilityElement:"_sel, true);
    // Weak: the controller owns the button, and the button would own the controller through this.
    const rt::Id label = rt::make_block<ax::LabelBlock>([weak = rt::weak(self)]() -> rt::Id {
        // The label text is read at each query, so a change to the record button's label shows
        // without setting the block again.
        const rt::Id strong = weak.lock();
        return strong ? rt::send<rt::Id>(
                   strong, "_accessibilityStringForLabelKeyValues:"_sel, rt::box("_recordButtonLabel"))
                      : nullptr;
    });
    rt::send(
        ax::SafeUIViewForKey(controller, "_recordButtonView"), "_setAccessibilityLabelBlock:"_sel, label);
}

void KRQuickpaneModuleViewControllerAccessibility::setupRecordingButtonView(rt::Object& self)
{
    rt::send_super(target_own(), self, "setupRecordingButtonView"_sel);
    // Applied after the base call, since the target's setup may create or reconfigure the button
    // view and so lose earlier settings.
    rt::send(self, "_axApplyButtonTraits"_sel);
}

rt::Id KRQuickpaneModuleViewControllerAccessibility::tableView_cellForRowAtIndexPath(
    rt::Object& self, const rt::Id& table_view, const rt::Id& index_path)
{
    rt::Id cell = rt::send_super<rt::Id>(
        target_own(), self, "tableView:cellForRowAtIndexPath:"_sel, table_view, index_path);
    // Rows that scroll into view after loading get their blocks here. The target's cell itself is
    // returned, so the table sees no difference.
    rt::send(self, "_axUpdateCell:"_sel, cell);
    return cell;
}
