// The two overlays over the recording module's classes. Each derives from SafeOverlay through an empty
// base class of its own, which, once installed, holds the target's own implementations for base calls;
// each answers SafeOverlay's class to safeCategoryBaseClass, as SafeOverlay itself does.
#pragma once

#include "accessibility/overlay.h"

class KRQuickpaneModuleCellViewAccessibility_super : public ax::SafeOverlay {
public:
    static rt::Class& runtime_class(); // "__KRQuickpaneModuleCellViewAccessibility_super"
};

class KRQuickpaneModuleCellViewAccessibility final : public KRQuickpaneModuleCellViewAccessibility_super {
public:
    static rt::Class& runtime_class();

    static rt::Id safeCategoryTargetClassName();
    static void _accessibilityPerformValidations(const rt::Id& manager);
};

class KRQuickpaneModuleViewControllerAccessibility_super : public ax::SafeOverlay {
public:
    static rt::Class& runtime_class(); // "__KRQuickpaneModuleViewControllerAccessibility_super"
};

class KRQuickpaneModuleViewControllerAccessibility final
    : public KRQuickpaneModuleViewControllerAccessibility_super {
public:
    static rt::Class& runtime_class();

    static rt::Id safeCategoryTargetClassName();
    static void _accessibilityPerformValidations(const rt::Id& manager);
};
