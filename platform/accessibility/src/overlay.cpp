#include "accessibility/overlay.h"

namespace ax {

using namespace rt::literals;

namespace {

std::mutex g_installed_mutex;
std::vector<std::pair<const rt::Class*, rt::Class*>>& installed_locked()
{
    static std::vector<std::pair<const rt::Class*, rt::Class*>> installed;
    return installed;
}

std::string text_of(const rt::Id& value)
{
    return value ? value->description() : "null";
}

// The type codes of a check: a list of texts, or one text of codes.
std::string codes_of(const rt::Id& types)
{
    if (const rt::List* list = rt::as_list(types)) {
        std::string codes;
        for (const rt::Id& code : list->items())
            codes += rt::unbox_string(code);
        return codes;
    }
    return rt::unbox_string(types);
}

} // namespace

rt::Class& SafeOverlay::runtime_class()
{
    static rt::Class& cls = rt::define_class<SafeOverlay>("SafeOverlay",
        rt::class_method<&SafeOverlay::safeCategoryTargetClassName>("safeCategoryTargetClassName"),
        rt::class_method<&SafeOverlay::safeCategoryBaseClass>("safeCategoryBaseClass"),
        rt::class_method<&SafeOverlay::_accessibilityPerformValidations>(
            "_accessibilityPerformValidations:"));
    return cls;
}

rt::Id SafeOverlay::safeCategoryBaseClass()
{
    return runtime_class().ref();
}

bool InstallOverlay(const rt::Class& overlay, rt::Class& target)
{
    rt::Class* base = overlay.superclass();
    if (base == nullptr || base == &SafeOverlay::runtime_class()
        || !base->is_subclass_of(SafeOverlay::runtime_class())) {
        return false;
    }
    base->forbid_instances();
    for (const rt::Method& method : overlay.own_methods()) {
        const std::optional<rt::Method> previous = target.replace_method(method);
        if (previous && previous->imp == method.imp)
            continue; // installed before: the base keeps the original
        const rt::Method original = previous ? *previous
                                             : rt::Method { method.selector, method.type->zero, method.type,
                                                   std::type_index(typeid(rt::Object)) };
        if (!base->add_method(original))
            base->replace_method(original);
    }
    std::lock_guard lock(g_installed_mutex);
    installed_locked().emplace_back(&overlay, &target);
    return true;
}

std::vector<std::pair<const rt::Class*, rt::Class*>> InstalledOverlays()
{
    std::lock_guard lock(g_installed_mutex);
    return installed_locked();
}

rt::Class& ValidationManager::runtime_class()
{
    using M = ValidationManager;
    static rt::Class& cls = rt::define_class<M>("ValidationManager",
        rt::class_method<&M::sharedInstance>("sharedInstance"),
        rt::method<
            &M::performValidations_withPreValidationHandler_postValidationHandler_safeCategoryInstallationHandler>(
            "performValidations:withPreValidationHandler:postValidationHandler:"
            "safeCategoryInstallationHandler:"),
        rt::method<&M::setValidationTargetName>("setValidationTargetName:"),
        rt::method<&M::setOverrideProcessName>("setOverrideProcessName:"),
        rt::method<&M::setDebugBuild>("setDebugBuild:"), rt::method<&M::validateClass>("validateClass:"),
        rt::method<&M::validateClass_hasInstanceVariable_withType>(
            "validateClass:hasInstanceVariable:withType:"),
        rt::method<&M::validateClass_hasInstanceMethod_withFullSignature>(
            "validateClass:hasInstanceMethod:withFullSignature:"),
        rt::method<&M::installSafeCategory_canInteractWithTargetClass>(
            "installSafeCategory:canInteractWithTargetClass:"));
    return cls;
}

std::shared_ptr<ValidationManager> ValidationManager::sharedInstance()
{
    static const std::shared_ptr<ValidationManager> shared = rt::make<ValidationManager>();
    return shared;
}

void ValidationManager::note(std::string entry)
{
    std::lock_guard lock(mutex_);
    journal_.push_back(std::move(entry));
}

void ValidationManager::record(std::string check, std::string failure)
{
    std::lock_guard lock(mutex_);
    const bool passed = failure.empty();
    checks_.push_back({ validating_overlay_, std::move(check), passed, std::move(failure) });
}

void ValidationManager::
    performValidations_withPreValidationHandler_postValidationHandler_safeCategoryInstallationHandler(
        const rt::Id& validations, const rt::Id& pre_validation, const rt::Id& post_validation,
        const rt::Id& installation)
{
    note(
        "performValidations:withPreValidationHandler:postValidationHandler:safeCategoryInstallationHandler:");
    {
        std::lock_guard lock(mutex_);
        last_request_ = Request { validations, pre_validation, post_validation, installation };
    }
    const rt::Id self = rt::ref(*this);
    // No pre-validation handler means checks on; its answer decides whether overlays run theirs.
    const bool run_checks = !pre_validation || rt::call_block<ValidationBlock>(pre_validation, self);
    {
        std::lock_guard lock(mutex_);
        run_checks_ = run_checks;
    }
    rt::call_block<ValidationBlock>(validations, self);
    rt::call_block<ValidationBlock>(post_validation, self);
    rt::call_block<InstallationBlock>(installation, self);
}

void ValidationManager::setValidationTargetName(const rt::Id& name)
{
    note("setValidationTargetName: " + text_of(name));
    std::lock_guard lock(mutex_);
    target_name_ = rt::unbox_string(name);
}

void ValidationManager::setOverrideProcessName(const rt::Id& name)
{
    note("setOverrideProcessName: " + text_of(name));
    std::lock_guard lock(mutex_);
    process_name_ = rt::unbox_string(name);
}

void ValidationManager::setDebugBuild(bool debug)
{
    note(std::string("setDebugBuild: ") + (debug ? "true" : "false"));
    std::lock_guard lock(mutex_);
    debug_build_ = debug;
}

void ValidationManager::validateClass(const rt::Id& name)
{
    const std::string class_name = rt::unbox_string(name);
    note("validateClass: " + class_name);
    record(class_name + " exists", SafeClassFromString(class_name) ? "" : "no class " + class_name);
}

void ValidationManager::validateClass_hasInstanceVariable_withType(
    const rt::Id& name, const rt::Id& ivar, const rt::Id& type)
{
    const std::string class_name = rt::unbox_string(name);
    const std::string ivar_name = rt::unbox_string(ivar);
    const std::string type_name = rt::unbox_string(type);
    note("validateClass:hasInstanceVariable:withType: " + class_name + ", " + ivar_name + ", " + type_name);
    std::string failure;
    if (const rt::Class* cls = SafeClassFromString(class_name); cls == nullptr) {
        failure = "no class " + class_name;
    } else if (const auto found = cls->ivar(ivar_name); !found) {
        failure = "no instance variable " + ivar_name;
    } else if (found->type_name != type_name) {
        failure = "instance variable " + ivar_name + " is of type " + found->type_name;
    }
    record(class_name + " has instance variable " + ivar_name + " of type " + type_name, std::move(failure));
}

void ValidationManager::validateClass_hasInstanceMethod_withFullSignature(
    const rt::Id& name, const rt::Id& method, const rt::Id& types)
{
    const std::string class_name = rt::unbox_string(name);
    const std::string method_name = rt::unbox_string(method);
    const std::string codes = codes_of(types);
    note("validateClass:hasInstanceMethod:withFullSignature: " + class_name + ", " + method_name + ", "
        + codes);
    std::string failure;
    const rt::Class* cls = SafeClassFromString(class_name);
    const auto selector = rt::Selector::find(method_name);
    const auto found = cls != nullptr && selector ? cls->method(*selector) : std::nullopt;
    if (cls == nullptr) {
        failure = "no class " + class_name;
    } else if (!found) {
        failure = "no instance method " + method_name;
    } else if (found->signature() != codes) {
        failure = "instance method " + method_name + " is of type \"" + found->signature() + "\"";
    }
    record(class_name + " has instance method " + method_name + " of type \"" + codes + "\"",
        std::move(failure));
}

void ValidationManager::installSafeCategory_canInteractWithTargetClass(
    const rt::Id& overlay_name, bool can_interact)
{
    const std::string name = rt::unbox_string(overlay_name);
    note(
        "installSafeCategory:canInteractWithTargetClass: " + name + ", " + (can_interact ? "true" : "false"));
    rt::Class* overlay = SafeClassFromString(name);
    if (overlay == nullptr) {
        record(name + " exists", "no class " + name);
        return;
    }
    const std::string target_name
        = rt::unbox_string(rt::send<rt::Id>(*overlay, "safeCategoryTargetClassName"_sel));
    bool run_checks = false;
    {
        std::lock_guard lock(mutex_);
        run_checks = run_checks_;
        validating_overlay_ = name;
    }
    if (run_checks)
        rt::send(*overlay, "_accessibilityPerformValidations:"_sel, rt::ref(*this));
    rt::Class* target = SafeClassFromString(target_name);
    if (target == nullptr) {
        record(
            name + " target " + target_name + " exists", "no class " + target_name + ": nothing installed");
    } else if (can_interact && !InstallOverlay(*overlay, *target)) {
        record(name + " derives from SafeOverlay through a base of its own", "not installed");
    }
    std::lock_guard lock(mutex_);
    validating_overlay_.clear();
}

std::vector<std::string> ValidationManager::journal() const
{
    std::lock_guard lock(mutex_);
    return journal_;
}

std::vector<CheckResult> ValidationManager::checks() const
{
    std::lock_guard lock(mutex_);
    return checks_;
}

std::vector<CheckResult> ValidationManager::failed_checks() const
{
    std::vector<CheckResult> failed;
    for (auto& check : checks()) {
        if (!check.passed)
            failed.push_back(std::move(check));
    }
    return failed;
}

std::optional<ValidationManager::Request> ValidationManager::last_request() const
{
    std::lock_guard lock(mutex_);
    return last_request_;
}

rt::Class& InformationLoader::runtime_class()
{
    static rt::Class& cls = rt::define_class<InformationLoader>("InformationLoader",
        rt::class_method<&InformationLoader::sharedInstance>("sharedInstance"),
        rt::method<&InformationLoader::setNeedsLoadAccessibilityInformation>(
            "setNeedsLoadAccessibilityInformation"));
    return cls;
}

std::shared_ptr<InformationLoader> InformationLoader::sharedInstance()
{
    static const std::shared_ptr<InformationLoader> shared = rt::make<InformationLoader>();
    return shared;
}

void InformationLoader::setNeedsLoadAccessibilityInformation()
{
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        if (scheduled_)
            return;
        scheduled_ = true;
    }
    const rt::Weak<InformationLoader> weak = rt::weak(*this);
    dispatch::main_queue().post([weak] {
        if (auto loader = weak.lock())
            loader->load_now();
    });
}

void InformationLoader::load_now()
{
    {
        std::lock_guard lock(mutex_);
        scheduled_ = false;
        ++loads_;
    }
    for (const auto& [overlay, target] : InstalledOverlays()) {
        for (const rt::Id& instance : target->live_instances()) {
            rt::send(instance, "_accessibilityLoadAccessibilityInformation"_sel);
        }
    }
}

std::size_t InformationLoader::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t InformationLoader::loads() const
{
    std::lock_guard lock(mutex_);
    return loads_;
}

} // namespace ax
