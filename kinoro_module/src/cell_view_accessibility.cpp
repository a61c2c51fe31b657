/*
 * Defines the overlay class for the recording module's cell view and names its target and the
 * members it expects there. The class carries two class methods and no instance methods, so it
 * states requirements without overriding any behaviour of the cell view.
 */
#include "overlays.h"

using namespace rt::literals;

namespace {
constexpr const char* kTarget = "KRQuickpaneModuleCellView";
}

rt::Class& KRQuickpaneModuleCellViewAccessibility_super::runtime_class()
{
    static rt::Class& cls = rt::define_class<KRQuickpaneModuleCellViewAccessibility_super, ax::SafeOverlay>(
        "__KRQuickpaneModuleCellViewAccessibility_super");
    return cls;
}

rt::Class& KRQuickpaneModuleCellViewAccessibility::runtime_class()
{
    using O = KRQuickpaneModuleCellViewAccessibility;
    static rt::Class& cls = rt::define_class<O, KRQuickpaneModuleCellViewAccessibility_super>(
        "KRQuickpaneModuleCellViewAccessibility",
        rt::class_method<&O::safeCategoryTargetClassName>("safeCategoryTargetClassName"),
        rt::class_method<&O::_accessibilityPerformValidations>("_accessibilityPerformValidations:"));
    return cls;
}

// Initialising this reference calls runtime_class(), so the class is defined during static
// initialisation and does not wait for a first caller.
[[maybe_unused]] const rt::Class& kCellViewOverlayClass
    = KRQuickpaneModuleCellViewAccessibility::runtime_class();

rt::Id KRQuickpaneModuleCellViewAccessibility::safeCategoryTargetClassName()
{
    return rt::box(kTarget);
}

void KRQuickpaneModuleCellViewAccessibility::_accessibilityPerformValidations(const rt::Id& manager)
{
    // The signature lists start with the return type; these three methods take no arguments, so
    // each list has a single code.
    const rt::Selector has_method = "validateClass:hasInstanceMethod:withFullSignature:"_sel;
    rt::send(manager, has_method, rt::box(kTarget), rt::box("isSelected"), rt::box_list({ rt::box("B") }));
    rt::send(manager, has_method, rt::box(kTarget), rt::box("setLabels"), rt::box_list({ rt::box("v") }));
    rt::send(
        manager, has_method, rt::box(kTarget), rt::box("recordingTimer"), rt::box_list({ rt::box("@") }));
}
