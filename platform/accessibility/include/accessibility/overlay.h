// Overlays: classes spliced over another program's classes, and the runtime's requests to validate,
// install and load them.
//
// An overlay derives from SafeOverlay through an empty base class of its own and names its target:
//
//   class KRCellViewAccessibility_super : public ax::SafeOverlay { ... };   // empty, registered as
//                                                                            //
//                                                                            "__KRCellViewAccessibility_super"
//   class KRCellViewAccessibility : public KRCellViewAccessibility_super {
//       static rt::Id safeCategoryTargetClassName();            // the target's name, as text
//       static rt::Id safeCategoryBaseClass();                  // SafeOverlay's class object
//       static void _accessibilityPerformValidations(const rt::Id& manager);
//       static void setLabels(rt::Object& self);                // runs on the target's instances
//   };
//
// Instance methods are free (static) functions over rt::Object&: installed, they run with an instance
// of the target as self. Installing puts every instance method of the overlay class on the target
// (those the target lacks too) and keeps what it replaced on the overlay's base class, so that the
// base call is one typed send:
//
//   rt::send_super<void>(KRCellViewAccessibility_super::runtime_class(), self, "setLabels"_sel);
//
// A replaced method the target did not have answers the zero value of its signature there, so an
// override whose target lacks the method still runs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/accessibility.h"

namespace ax {

class SafeOverlay : public rt::Object {
public:
    static rt::Class& runtime_class();
    // Defaults an overlay replaces in its class block: no target, SafeOverlay as base, no checks.
    static rt::Id safeCategoryTargetClassName() { return nullptr; }
    static rt::Id safeCategoryBaseClass();
    static void _accessibilityPerformValidations(const rt::Id&) { }
};

// Splices overlay over target as described above; answers false (and changes nothing) when overlay
// is not a subclass of SafeOverlay through a base class of its own.
bool InstallOverlay(const rt::Class& overlay, rt::Class& target);
// The overlays installed so far, in the order they were installed, with their targets.
std::vector<std::pair<const rt::Class*, rt::Class*>> InstalledOverlays();

// What one check found.
struct CheckResult {
    std::string overlay; // the overlay whose validations made it, or empty
    std::string check; // "KRQuickpaneModuleCellView has instance method isSelected of type \"B\""
    bool passed;
    std::string failure; // what failed, empty when it passed
};

// Validates targets and installs overlays, on request of a plug-in. It runs a request's closures in
// this order: the pre-validation handler, the validations closure, the post-validation handler when
// there is one, and then the installation handler, always: a failed check is recorded with what
// failed (checks()) and never keeps an overlay from being installed. Checks run while an overlay is
// installed, when the pre-validation handler answered true.
class ValidationManager final : public rt::Object {
public:
    static rt::Class& runtime_class();
    static std::shared_ptr<ValidationManager> sharedInstance(); // +sharedInstance

    // The closures of the last request, kept for a host or a test to look at.
    struct Request {
        rt::Id validations, pre_validation, post_validation, installation;
    };

    void performValidations_withPreValidationHandler_postValidationHandler_safeCategoryInstallationHandler(
        const rt::Id& validations, const rt::Id& pre_validation, const rt::Id& post_validation,
        const rt::Id& installation);
    void setValidationTargetName(const rt::Id& name); // setValidationTargetName:
    void setOverrideProcessName(const rt::Id& name); // setOverrideProcessName:
    void setDebugBuild(bool debug); // setDebugBuild:
    void validateClass(const rt::Id& name); // validateClass:
    void validateClass_hasInstanceVariable_withType(const rt::Id& name, const rt::Id& ivar,
        const rt::Id& type); // validateClass:hasInstanceVariable:withType:
    // types: a list of type codes as text, return type first ("v", "B"); a single text of codes also works.
    void validateClass_hasInstanceMethod_withFullSignature(const rt::Id& name, const rt::Id& method,
        const rt::Id& types); // validateClass:hasInstanceMethod:withFullSignature:
    // Runs the overlay's checks (when checks are on), then installs it over its target. An overlay whose
    // target class does not exist installs nothing (recorded as a failed check); with can_interact
    // false the overlay is validated only.
    void installSafeCategory_canInteractWithTargetClass(
        const rt::Id& overlay_name, bool can_interact); // installSafeCategory:canInteractWithTargetClass:

    // Every call the manager received, as "selector argument, argument", in order.
    std::vector<std::string> journal() const;
    std::vector<CheckResult> checks() const;
    std::vector<CheckResult> failed_checks() const;
    std::optional<Request> last_request() const;
    const std::string& validation_target_name() const { return target_name_; }
    const std::string& override_process_name() const { return process_name_; }
    bool debug_build() const { return debug_build_; }

private:
    // A call and a check are kept as their kind and arguments; their texts are made when the journal or
    // the checks are read. Boxed texts and lists cannot change, so a kept one reads as it did at the
    // call; any other object a text is made of is described at the call, and that text kept boxed.
    enum class Call : std::uint8_t {
        perform_validations,
        set_validation_target_name,
        set_override_process_name,
        set_debug_build,
        validate_class,
        has_instance_variable,
        has_instance_method,
        install_safe_category,
    };
    struct CallEntry {
        Call call;
        bool flag = false; // the call's boolean argument
        rt::Id arguments[3]; // boxed texts, a list of type codes, or null
    };
    enum class Check : std::uint8_t {
        class_exists,
        has_instance_variable,
        has_instance_method,
        overlay_exists,
        target_exists,
        derives_through_own_base
    };
    enum class Failure : std::uint8_t { none, no_class, no_member, other_type, not_installed };
    struct CheckEntry {
        Check check;
        Failure failure;
        rt::Id overlay; // the name of the overlay whose validations made it, or null
        rt::Id arguments[3]; // as the check was asked: boxed texts, a list of type codes, or null
        rt::Id found_type; // for Failure::other_type, boxed
    };
    static rt::Id described(const rt::Id& value);
    static std::string journal_text(const CallEntry& entry);
    static CheckResult check_result(const CheckEntry& entry);

    void note(CallEntry entry);
    void record(
        Check check, Failure failure, std::initializer_list<rt::Id> arguments, rt::Id found_type = nullptr);

    mutable std::mutex mutex_;
    std::vector<CallEntry> journal_;
    std::vector<CheckEntry> checks_;
    std::optional<Request> last_request_;
    std::string target_name_;
    std::string process_name_;
    bool debug_build_ = false;
    bool run_checks_ = true;
    rt::Id validating_overlay_;
};

// Asks installed overlays to load their accessibility information on the objects that exist.
class InformationLoader final : public rt::Object {
public:
    static rt::Class& runtime_class();
    static std::shared_ptr<InformationLoader> sharedInstance(); // +sharedInstance

    // Schedules one load on the main queue; requests made before it runs are served by that one load.
    // The load sends "_accessibilityLoadAccessibilityInformation" to every live instance of each
    // overlaid target class, overlay by overlay in the order installed, oldest instance first.
    void setNeedsLoadAccessibilityInformation(); // setNeedsLoadAccessibilityInformation
    // The load itself, at once, on the calling thread.
    void load_now();
    std::size_t requests() const;
    std::size_t loads() const;

private:
    mutable std::mutex mutex_;
    bool scheduled_ = false;
    std::size_t requests_ = 0;
    std::size_t loads_ = 0;
};

} // namespace ax
