// The two overlays over the recording module's classes. Each derives from SafeOverlay through an empty
// base class of its own, which, once installed, holds the target's own implementations for base calls;
// each answers SafeOverlay's class to safeCategoryBaseClass, as SafeOverlay itself does.
#pragma once

#include <cstdint>

#include "accessibility/overlay.h"

class KRQuickpaneModuleCellViewAccessibility_super : public ax::SafeOverlay {
public:
    static rt::Class& runtime_class(); // "__KRQuickpaneModuleCellViewAccessibility_super"
};

// Keeps the timer view out of the elements, adds the selected trait, and gives the time as the value.
// The instance methods run with a "KRQuickpaneModuleCellView" as self.
class KRQuickpaneModuleCellViewAccessibility final : public KRQuickpaneModuleCellViewAccessibility_super {
public:
    static rt::Class& runtime_class();

    static rt::Id safeCategoryTargetClassName();
    static void _accessibilityPerformValidations(const rt::Id& manager);

    static void _accessibilityLoadAccessibilityInformation(rt::Object& self);
    static void setLabels(rt::Object& self);
    static std::uint64_t accessibilityTraits(rt::Object& self);
    // The recording time, marked to be read as minutes and seconds, while the timer view shows; else null.
    static rt::Id accessibilityValue(rt::Object& self);
};

class KRQuickpaneModuleViewControllerAccessibility_super : public ax::SafeOverlay {
public:
    static rt::Class& runtime_class(); // "__KRQuickpaneModuleViewControllerAccessibility_super"
};

// Makes the record button a labelled button, passes each row's cell-view traits and value on to its
// row cell, and speaks 3, 2, 1 and 0 before a recording. The instance methods run with a
// "KRQuickpaneModuleViewController" as self.
class KRQuickpaneModuleViewControllerAccessibility final
    : public KRQuickpaneModuleViewControllerAccessibility_super {
public:
    static rt::Class& runtime_class();

    static rt::Id safeCategoryTargetClassName();
    static void _accessibilityPerformValidations(const rt::Id& manager);

    static rt::Id _axCountdownTimer(rt::Object& self);
    static void _setAXCountdownTimer(rt::Object& self, const rt::Id& timer);
    static void _accessibilityLoadAccessibilityInformation(rt::Object& self);
    static void _axUpdateCells(rt::Object& self);
    static void setIsCountingDown(rt::Object& self, bool counting_down);
    static void _axSpeakAndGo(rt::Object& self, std::int64_t number);
    static void transistionToCountdownStateFromCollapsedView_recording(
        rt::Object& self, bool from_collapsed_view, bool recording);
    static void _axUpdateCell(rt::Object& self, const rt::Id& row_cell);
    static void _axApplyButtonTraits(rt::Object& self);
    static void setupRecordingButtonView(rt::Object& self);
    static rt::Id tableView_cellForRowAtIndexPath(
        rt::Object& self, const rt::Id& table_view, const rt::Id& index_path);
};
