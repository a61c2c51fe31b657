/*
 * Changes what the recording module's cell view tells accessibility clients. The overlay class is
 * built from a table that ties selectors to static functions, and its validation method names to
 * the manager the target members those functions rely on. The loading, labelling and traits
 * methods call the target's own implementation first and then add to its effect, while
 * accessibilityValue answers from the timer view alone. setLabels leads back into the loading
 * method, so the timer view's setting is renewed after each relabelling.
 */
#include "overlays.h"

using namespace rt::literals;

namespace {
constexpr const char* kTarget = "KRQuickpaneModuleCellView";
}

rt::Class& KRQuickpaneModuleCellViewAccessibility_super::runtime_class()
{
    // A function-local static: the class is defined on the first call, and later calls return the
    // same object.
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
        rt::class_method<&O::_accessibilityPerformValidations>("_accessibilityPerformValidations:"),
        rt::method<&O::_accessibilityLoadAccessibilityInformation>(
            "_accessibilityLoadAccessibilityInformation"),
        rt::method<&O::setLabels>("setLabels"), rt::method<&O::accessibilityTraits>("accessibilityTraits"),
        rt::method<&O::accessibilityValue>("accessibilityValue"));
    return cls;
}

rt::Id KRQuickpaneModuleCellViewAccessibility::safeCategoryTargetClassName()
{
    return rt::box(kTarget);
}

void KRQuickpaneModuleCellViewAccessibility::_accessibilityPerformValidations(const rt::Id& manager)
{
    // In each signature list the return type comes first: "B" is a bool, "v" is void and "@" is an
    // object.
    const rt::Selector has_method = "validateClass:hasInstanceMethod:withFullSignature:"_sel;
    rt::send(manager, has_method, rt::box(kTarget), rt::box("isSelected"), rt::box_list({ rt::box("B") }));
    rt::send(manager, has_method, rt::box(kTarget), rt::box("setLabels"), rt::box_list({ rt::box("v") }));
    rt::send(
        manager, has_method, rt::box(kTarget), rt::box("recordingTimer"), rt::box_list({ rt::box("@") }));
}

// ---- instance methods: self is the cell view

namespace {

// Given to send_super so that a base call reaches the target's own implementation and does not
// come back to the overlay.
const rt::Class& target_own()
{
    return KRQuickpaneModuleCellViewAccessibility_super::runtime_class();
}

} // namespace

void KRQuickpaneModuleCellViewAccessibility::_accessibilityLoadAccessibilityInformation(rt::Object& self)
{
    rt::send_super(target_own(), self, "_accessibilityLoadAccessibilityInformation"_sel);
    // Set after the base call, so that the target's own loading cannot undo it.
    rt::send(ax::SafeUIViewForKey(rt::ref(self), "recordingTimer"), "setIsAccessibilityElement:"_sel, false);
}

void KRQuickpaneModuleCellViewAccessibility::setLabels(rt::Object& self)
{
    rt::send_super(target_own(), self, "setLabels"_sel);
    rt::send(self, "_accessibilityLoadAccessibilityInformation"_sel);
}

std::uint64_t KRQuickpaneModuleCellViewAccessibility::accessibilityTraits(rt::Object& self)
{
    const auto traits = rt::send_super<std::uint64_t>(target_own(), self, "accessibilityTraits"_sel);
    // The selected bit is OR-ed in, so the traits the cell already reports are kept.
    return ax::SafeBoolForKey(rt::ref(self), "isSelected") ? traits | ax::TraitSelected : traits;
}

rt::Id KRQuickpaneModuleCellViewAccessibility::accessibilityValue(rt::Object& self)
{
    const rt::Id cell_view = rt::ref(self);
    // A hidden timer yields no value at all, so a stale time is not read out.
    if (!rt::send<bool>(
            ax::SafeUIViewForKey(cell_view, "recordingTimer"), "_accessibilityViewIsVisible"_sel)) {
        return nullptr;
    }
    const rt::Id text
        = rt::send<rt::Id>(ax::SafeUIViewForKey(cell_view, "recordingTimer"), "accessibilityLabel"_sel);
    rt::Id value
        = rt::send<rt::Id>(ax::AttributedString::runtime_class(), "axAttributedStringWithString:"_sel, text);
    // The mark is an attribute on the string; the text itself stays as the timer's label gives it.
    rt::send(value, "setAttribute:forKey:"_sel, rt::box(true), rt::box(ax::TokenDurationTimeMMSS));
    return value;
}
