/*
 * Defines the overlay class for the recording module's view controller, with its target's name and
 * the checks made against that target. Defining the overlay first defines its base class, since
 * the one is built on the other. The class methods are its whole table, so the controller's own
 * methods are not overridden here.
 */
#include "overlays.h"

using namespace rt::literals;

namespace {
constexpr const char* kTarget = "KRQuickpaneModuleViewController";

// Turns type codes into the boxed list the signature checks take, keeping their order because the
// first code is the return type.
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
    static rt::Class& cls = rt::define_class<O, KRQuickpaneModuleViewControllerAccessibility_super>(
        "KRQuickpaneModuleViewControllerAccessibility",
        rt::class_method<&O::safeCategoryTargetClassName>("safeCategoryTargetClassName"),
        rt::class_method<&O::_accessibilityPerformValidations>("_accessibilityPerformValidations:"));
    return cls;
}

// Forces the class to be defined during static initialisation; the reference itself is not read
// afterwards, hence maybe_unused.
[[maybe_unused]] const rt::Class& kViewControllerOverlayClass
    = KRQuickpaneModuleViewControllerAccessibility::runtime_class();

rt::Id KRQuickpaneModuleViewControllerAccessibility::safeCategoryTargetClassName()
{
    return rt::box(kTarget);
}

void KRQuickpaneModuleViewControllerAccessibility::_accessibilityPerformValidations(const rt::Id& manager)
{
    const rt::Selector has_ivar = "validateClass:hasInstanceVariable:withType:"_sel;
    const rt::Selector has_method = "validateClass:hasInstanceMethod:withFullSignature:"_sel;
    const rt::Id target = rt::box(kTarget);
    // Asks only that the class exists; the cell view's members are checked by its own overlay.
    rt::send(manager, "validateClass:"_sel, rt::box("KRQuickpaneModuleCellView"));
    // Instance variables are checked by class name, methods by type codes.
    rt::send(manager, has_ivar, target, rt::box("_recordButtonView"),
        rt::box("KRQuickpaneModuleRecordButtonView"));
    rt::send(manager, has_ivar, target, rt::box("_recordButtonLabel"), rt::box("UILabel"));
    rt::send(manager, has_method, target, rt::box("extensionTableView"), types({ "@" }));
    rt::send(manager, has_method, target, rt::box("setupRecordingButtonView"), types({ "v" }));
    rt::send(manager, has_method, target, rt::box("setIsCountingDown:"), types({ "v", "B" }));
    rt::send(
        manager, has_method, target, rt::box("tableView:cellForRowAtIndexPath:"), types({ "@", "@", "@" }));
    // Two colons in the selector mean two arguments, so the list holds three codes: void, then two
    // bools.
    rt::send(manager, has_method, target, rt::box("transistionToCountdownStateFromCollapsedView:recording:"),
        types({ "v", "B", "B" }));
}
