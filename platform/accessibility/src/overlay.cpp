/*
 * Replaces methods of target classes with those of overlay classes and records the checks and
 * calls made on the way. ValidationManager runs a request's blocks in a fixed order. To install an
 * overlay it finds the class by name, asks it for its target, lets it run its checks and passes
 * both classes to InstallOverlay, which keeps the target's original methods on the overlay's own
 * base class. Calls and checks are stored as boxed values and become text only when read.
 * InformationLoader goes through the installed pairs and asks the targets' live instances to load,
 * folding requests made close together into one pass.
 */
#include "accessibility/overlay.h"

namespace ax {

using namespace rt::literals;

namespace {

std::mutex g_installed_mutex;
// Call with g_installed_mutex held; the pairs stand in the order of installation.
std::vector<std::pair<const rt::Class*, rt::Class*>>& installed_locked()
{
    static std::vector<std::pair<const rt::Class*, rt::Class*>> installed;
    return installed;
}

// The type codes of a check: a list of texts, or one text of codes.
std::string codes_of(const rt::Id& types)
{
    // A list of "v", "@" and ":" gives "v@:", the same as that single text, so both forms compare
    // equal to a method's signature.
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

// Changes the target class in place. The overlay must derive from a base of its own, which in turn
// derives from SafeOverlay, because that base is where the target's originals are kept.
bool InstallOverlay(const rt::Class& overlay, rt::Class& target)
{
    rt::Class* base = overlay.superclass();
    // Refused before anything is changed. With SafeOverlay itself as the base, overlays that
    // replace the same selector would overwrite each other's originals.
    if (base == nullptr || base == &SafeOverlay::runtime_class()
        || !base->is_subclass_of(SafeOverlay::runtime_class())) {
        return false;
    }
    // The base is about to receive methods that belong to the target, so no object should be made
    // of it.
    base->forbid_instances();
    for (const rt::Method& method : overlay.own_methods()) {
        const std::optional<rt::Method> previous = target.replace_method(method);
        // Without this test a second installation would store the overlay's own method as the
        // original, and a call meant for the original would come back to the overlay.
        if (previous && previous->imp == method.imp)
            continue; // installed before: the base keeps the original
        // When the target had no such method, the base gets one made from the type's zero entry
        // with the same selector and type, so a call to the original still finds a method.
        const rt::Method original = previous ? *previous
                                             : rt::Method { method.selector, method.type->zero, method.type,
                                                   std::type_index(typeid(rt::Object)) };
        // Adding fails when the base already has this selector, for instance one it declares
        // itself; the original then takes its place.
        if (!base->add_method(original))
            base->replace_method(original);
    }
    std::lock_guard lock(g_installed_mutex);
    installed_locked().emplace_back(&overlay, &target);
    return true;
}

std::vector<std::pair<const rt::Class*, rt::Class*>> InstalledOverlays()
{
    // Returns a copy, so a caller can send messages while going through it without holding the
    // lock.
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

// One manager for the process, made on first use; the journal, checks and settings are therefore
// shared by all who ask for it.
std::shared_ptr<ValidationManager> ValidationManager::sharedInstance()
{
    static const std::shared_ptr<ValidationManager> shared = rt::make<ValidationManager>();
    return shared;
}

namespace {

// A boxed text's text; "" for anything else, as rt::unbox_string answers, without a copy.
std::string_view text_view(const rt::Id& value)
{
    // The view points into the boxed string, so it is good only while something still holds the
    // value.
    const auto* text = dynamic_cast<const rt::String*>(value.get());
    return text != nullptr ? std::string_view(text->value()) : std::string_view();
}

// An argument read as text: the boxed text kept, or null (which reads as "").
rt::Id kept_text(const rt::Id& value)
{
    // Entries store the result of this, so an argument that is not text is neither kept alive by
    // the journal nor read later.
    return dynamic_cast<const rt::String*>(value.get()) != nullptr ? value : nullptr;
}

// An argument read as type codes: a boxed text or list kept, or null.
rt::Id kept_codes(const rt::Id& value)
{
    return rt::as_list(value) != nullptr ? value : kept_text(value);
}

std::string joined(std::initializer_list<std::string_view> parts)
{
    // Adds up the sizes first, so the text is built in one allocation.
    std::size_t size = 0;
    for (const std::string_view part : parts)
        size += part.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view part : parts)
        text += part;
    return text;
}

} // namespace

// Rebuilds the text of one call. The positions are those its caller passed to note(): class or
// overlay name first, then member, then type. Null reads as "null" for the two name setters and as
// nothing elsewhere.
std::string ValidationManager::journal_text(const CallEntry& entry)
{
    const auto text = [&](std::size_t i) { return text_view(entry.arguments[i]); };
    // A name's description: null reads "null".
    const auto described = [&](std::size_t i) -> std::string_view {
        return entry.arguments[i] ? text_view(entry.arguments[i]) : "null";
    };
    const std::string_view flag = entry.flag ? "true" : "false";
    switch (entry.call) {
    case Call::perform_validations:
        return "performValidations:withPreValidationHandler:postValidationHandler:"
               "safeCategoryInstallationHandler:";
    case Call::set_validation_target_name:
        return joined({ "setValidationTargetName: ", described(0) });
    case Call::set_override_process_name:
        return joined({ "setOverrideProcessName: ", described(0) });
    case Call::set_debug_build:
        return joined({ "setDebugBuild: ", flag });
    case Call::validate_class:
        return joined({ "validateClass: ", text(0) });
    case Call::has_instance_variable:
        return joined(
            { "validateClass:hasInstanceVariable:withType: ", text(0), ", ", text(1), ", ", text(2) });
    case Call::has_instance_method:
        return joined({ "validateClass:hasInstanceMethod:withFullSignature: ", text(0), ", ", text(1), ", ",
            codes_of(entry.arguments[2]) });
    case Call::install_safe_category:
        return joined({ "installSafeCategory:canInteractWithTargetClass: ", text(0), ", ", flag });
    }
    return {};
}

// Words one stored check. For class "A", variable "b" and wanted type "int", with "bool" found,
// the check reads "A has instance variable b of type int" and the failure "instance variable b is
// of type bool". A check that passed leaves the failure empty.
CheckResult ValidationManager::check_result(const CheckEntry& entry)
{
    const std::string_view a = text_view(entry.arguments[0]);
    const std::string_view b = text_view(entry.arguments[1]);
    CheckResult result { std::string(text_view(entry.overlay)), {}, entry.failure == Failure::none, {} };
    const bool failed = !result.passed;
    switch (entry.check) {
    case Check::class_exists:
    case Check::overlay_exists:
        result.check = joined({ a, " exists" });
        break;
    case Check::has_instance_variable:
        result.check
            = joined({ a, " has instance variable ", b, " of type ", text_view(entry.arguments[2]) });
        if (entry.failure == Failure::no_member)
            result.failure = joined({ "no instance variable ", b });
        else if (entry.failure == Failure::other_type)
            result.failure = joined({ "instance variable ", b, " is of type ", text_view(entry.found_type) });
        break;
    case Check::has_instance_method:
        result.check
            = joined({ a, " has instance method ", b, " of type \"", codes_of(entry.arguments[2]), "\"" });
        if (entry.failure == Failure::no_member)
            result.failure = joined({ "no instance method ", b });
        else if (entry.failure == Failure::other_type)
            result.failure
                = joined({ "instance method ", b, " is of type \"", text_view(entry.found_type), "\"" });
        break;
    case Check::target_exists:
        result.check = joined({ a, " target ", b, " exists" });
        if (failed)
            result.failure = joined({ "no class ", b, ": nothing installed" });
        return result;
    case Check::derives_through_own_base:
        result.check = joined({ a, " derives from SafeOverlay through a base of its own" });
        if (failed)
            result.failure = "not installed";
        return result;
    }
    // Reached by the checks that begin with a class lookup, which share this wording when the
    // class is missing; the two installation checks have returned by now.
    if (entry.failure == Failure::no_class)
        result.failure = joined({ "no class ", a });
    return result;
}

// Locks mutex_ itself, so it must be called without it. Only boxed values are moved in;
// journal_text does the wording when the journal is read.
void ValidationManager::note(CallEntry entry)
{
    std::lock_guard lock(mutex_);
    if (journal_.empty())
        journal_.reserve(32); // a plug-in's request makes about twenty
    journal_.push_back(std::move(entry));
}

// Locks mutex_ itself. Pass no more arguments than a CheckEntry holds, as the copy does not check;
// slots left over stay null.
void ValidationManager::record(
    Check check, Failure failure, std::initializer_list<rt::Id> arguments, rt::Id found_type)
{
    std::lock_guard lock(mutex_);
    if (checks_.empty())
        checks_.reserve(16);
    // Stamps the check with the overlay being installed, so the checks an overlay makes for itself
    // carry its name. Outside an installation the name is null and reads as empty.
    CheckEntry entry { check, failure, validating_overlay_, {}, std::move(found_type) };
    std::copy(arguments.begin(), arguments.end(), std::begin(entry.arguments));
    checks_.push_back(std::move(entry));
}

void ValidationManager::
    performValidations_withPreValidationHandler_postValidationHandler_safeCategoryInstallationHandler(
        const rt::Id& validations, const rt::Id& pre_validation, const rt::Id& post_validation,
        const rt::Id& installation)
{
    note({ Call::perform_validations, false, {} });
    {
        std::lock_guard lock(mutex_);
        // Kept before any block runs, so last_request() already answers with this request from
        // inside them.
        last_request_ = Request { validations, pre_validation, post_validation, installation };
    }
    const rt::Id self = rt::ref(*this);
    // No pre-validation handler means checks on; its answer decides whether overlays run theirs.
    const bool run_checks = !pre_validation || rt::call_block<ValidationBlock>(pre_validation, self);
    {
        // Stored before the other blocks run, because installSafeCategory reads it for each
        // overlay.
        std::lock_guard lock(mutex_);
        run_checks_ = run_checks;
    }
    // The blocks call back into this manager, whose methods lock mutex_, so no lock may be held
    // across them. Installation comes last, so the validations see the target classes before that
    // block replaces any methods.
    rt::call_block<ValidationBlock>(validations, self);
    rt::call_block<ValidationBlock>(post_validation, self);
    rt::call_block<InstallationBlock>(installation, self);
}

// A name as the journal shows it: a boxed text or null kept, any other object described now.
rt::Id ValidationManager::described(const rt::Id& value)
{
    // An object may change or go away before the journal is read, so its description is taken at
    // the time of the call, while a text is kept without a copy.
    if (!value || dynamic_cast<const rt::String*>(value.get()) != nullptr)
        return value;
    return rt::box(value->description());
}

void ValidationManager::setValidationTargetName(const rt::Id& name)
{
    note({ Call::set_validation_target_name, false, { described(name) } });
    std::lock_guard lock(mutex_);
    // For an object that is not text, the journal shows its description but the name stored here
    // is empty.
    target_name_ = text_view(name);
}

void ValidationManager::setOverrideProcessName(const rt::Id& name)
{
    note({ Call::set_override_process_name, false, { described(name) } });
    std::lock_guard lock(mutex_);
    process_name_ = text_view(name);
}

void ValidationManager::setDebugBuild(bool debug)
{
    note({ Call::set_debug_build, debug, {} });
    std::lock_guard lock(mutex_);
    debug_build_ = debug;
}

void ValidationManager::validateClass(const rt::Id& name)
{
    const rt::Id class_name = kept_text(name);
    note({ Call::validate_class, false, { class_name } });
    // Records an outcome either way: a check that passes is listed too, with no failure.
    record(Check::class_exists,
        SafeClassFromString(text_view(class_name)) ? Failure::none : Failure::no_class, { class_name });
}

void ValidationManager::validateClass_hasInstanceVariable_withType(
    const rt::Id& name, const rt::Id& ivar, const rt::Id& type)
{
    const rt::Id class_name = kept_text(name);
    const rt::Id ivar_name = kept_text(ivar);
    const rt::Id type_name = kept_text(type);
    note({ Call::has_instance_variable, false, { class_name, ivar_name, type_name } });
    Failure failure = Failure::none;
    rt::Id found_type;
    // Tests class, then member, then type, and records the first that fails. The type found is
    // kept only when the types differ, for the failure text.
    if (const rt::Class* cls = SafeClassFromString(text_view(class_name)); cls == nullptr) {
        failure = Failure::no_class;
    } else if (const auto found = cls->ivar(text_view(ivar_name)); !found) {
        failure = Failure::no_member;
    } else if (found->type_name != text_view(type_name)) {
        failure = Failure::other_type;
        found_type = rt::box(found->type_name);
    }
    record(
        Check::has_instance_variable, failure, { class_name, ivar_name, type_name }, std::move(found_type));
}

void ValidationManager::validateClass_hasInstanceMethod_withFullSignature(
    const rt::Id& name, const rt::Id& method, const rt::Id& types)
{
    const rt::Id class_name = kept_text(name);
    const rt::Id method_name = kept_text(method);
    const rt::Id codes = kept_codes(types);
    note({ Call::has_instance_method, false, { class_name, method_name, codes } });
    Failure failure = Failure::none;
    rt::Id found_type;
    const rt::Class* cls = SafeClassFromString(text_view(class_name));
    const auto selector = rt::Selector::find(text_view(method_name));
    // With no class, or no selector of that name, the lookup is skipped and found stays empty.
    const auto found = cls != nullptr && selector ? cls->method(*selector) : std::nullopt;
    // The class is tested first, since found is also empty when the class is missing and would be
    // reported as a missing method.
    if (cls == nullptr) {
        failure = Failure::no_class;
    } else if (!found) {
        failure = Failure::no_member;
    } else if (std::string signature = found->signature(); signature != codes_of(codes)) {
        // The whole signature has to match: a method of "v@:@" fails against "v@:", and the
        // signature found is kept for the message.
        failure = Failure::other_type;
        found_type = rt::box(signature);
    }
    record(Check::has_instance_method, failure, { class_name, method_name, codes }, std::move(found_type));
}

// Works through overlay lookup, target name, the overlay's checks, target lookup and installation.
// A failed lookup or a refused installation is recorded as a failed check, while a successful
// installation adds no check of its own.
void ValidationManager::installSafeCategory_canInteractWithTargetClass(
    const rt::Id& overlay_name, bool can_interact)
{
    const rt::Id name = kept_text(overlay_name);
    note({ Call::install_safe_category, can_interact, { name } });
    rt::Class* overlay = SafeClassFromString(text_view(name));
    if (overlay == nullptr) {
        // Returns before validating_overlay_ is set, so there is nothing to clear on this path.
        record(Check::overlay_exists, Failure::no_class, { name });
        return;
    }
    const rt::Id target_name = kept_text(rt::send<rt::Id>(*overlay, "safeCategoryTargetClassName"_sel));
    bool run_checks = false;
    {
        // Held only to read the setting and set the name. The overlay's validations, sent next,
        // call the validate methods, which take this mutex themselves.
        std::lock_guard lock(mutex_);
        run_checks = run_checks_;
        validating_overlay_ = name;
    }
    if (run_checks)
        rt::send(*overlay, "_accessibilityPerformValidations:"_sel, rt::ref(*this));
    rt::Class* target = SafeClassFromString(text_view(target_name));
    // A missing target is recorded even when can_interact is false. With a target present and
    // can_interact false, the overlay's checks have run but no method is replaced, and that is not
    // recorded as a failure.
    if (target == nullptr) {
        record(Check::target_exists, Failure::not_installed, { name, target_name });
    } else if (can_interact && !InstallOverlay(*overlay, *target)) {
        record(Check::derives_through_own_base, Failure::not_installed, { name });
    }
    // Cleared so that checks made after this installation are not put down to this overlay.
    std::lock_guard lock(mutex_);
    validating_overlay_ = nullptr;
}

std::vector<std::string> ValidationManager::journal() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    texts.reserve(journal_.size());
    // The texts are made anew on each call, under the lock, so no entry can be added in the
    // middle.
    for (const CallEntry& entry : journal_)
        texts.push_back(journal_text(entry));
    return texts;
}

std::vector<CheckResult> ValidationManager::checks() const
{
    std::lock_guard lock(mutex_);
    std::vector<CheckResult> results;
    results.reserve(checks_.size());
    for (const CheckEntry& entry : checks_)
        results.push_back(check_result(entry));
    return results;
}

std::vector<CheckResult> ValidationManager::failed_checks() const
{
    std::vector<CheckResult> failed;
    // checks() takes the lock and returns a list of its own, so its results can be moved out
    // without touching the stored entries.
    for (auto& check : checks()) {
        if (!check.passed)
            failed.push_back(std::move(check));
    }
    return failed;
}

std::optional<ValidationManager::Request> ValidationManager::last_request() const
{
    // Returns a copy that shares the blocks, so they stay alive while the caller has it, even if a
    // new request replaces this one. Empty before the first request.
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

// Folds requests into one pass: three calls before the main queue gets to run raise requests() by
// three and loads() by one.
void InformationLoader::setNeedsLoadAccessibilityInformation()
{
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        if (scheduled_)
            return;
        // Tested and set under one lock, so of several threads asking at once only one posts the
        // pass.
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
        // Cleared before the pass starts, so a request made while instances are loading schedules
        // another pass and is not lost.
        scheduled_ = false;
        ++loads_;
    }
    // Runs without the lock, so an instance may ask for another load from inside its own.
    // Instances whose class has no loading of its own get the empty method registered on the root
    // class.
    for (const auto& [overlay, target] : InstalledOverlays()) {
        for (const rt::Id& instance : target->live_instances()) {
            rt::send(instance, "_accessibilityLoadAccessibilityInformation"_sel);
        }
    }
}

std::size_t InformationLoader::requests() const
{
    // Counts each call, including those folded into a pass already scheduled.
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t InformationLoader::loads() const
{
    // Counts passes as they begin, so during a pass the number already includes it.
    std::lock_guard lock(mutex_);
    return loads_;
}

} // namespace ax
