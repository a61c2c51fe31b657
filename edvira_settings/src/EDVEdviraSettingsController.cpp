/*
 * Decides which rows the pane's root page shows and registers the page's methods with the runtime.
 * specifiers asks the data store for the current user, waits briefly for the answer, then picks
 * the row builder by role and caches the result. The answer may arrive on another thread, so the
 * user is handed over under current_user_handover_. The boxed accessors translate the page's typed
 * collections to and from runtime objects, and EDVLocalizedString supplies text from the bundle
 * that contains this library.
 */
#include "EDVEdviraSettingsController.h"

#include "settings_host/bundle.h"

#include "dispatch/dispatch.h"

#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kRoleStudent = 1;
constexpr std::int64_t kRoleTeacher = 2;

// An address inside this library, by which the pane finds its own bundle.
void bundle_anchor() { }

} // namespace

rt::Id EDVLocalizedString(std::string_view key)
{
    const std::shared_ptr<settings_host::Bundle> bundle
        = settings_host::Bundle::containingAddress(reinterpret_cast<const void*>(&bundle_anchor));
    // Without a bundle the result is a boxed empty string rather than null, so callers can unbox
    // it directly.
    return rt::box(bundle ? bundle->localizedString(key, "EdviraSettings") : std::string());
}

rt::Class& EDVEdviraSettingsController::runtime_class()
{
    // The static is initialised once, even with concurrent first calls. The strings are the names
    // the runtime looks methods up by, so they must change together with their callers. The two
    // collections are registered through their boxed accessors, under the plain property names.
    static rt::Class& cls = rt::define_class<EDVEdviraSettingsController, ListController>(
        "EDVEdviraSettingsController", rt::method<&EDVEdviraSettingsController::specifiers>("specifiers"),
        rt::method<&EDVEdviraSettingsController::createTeacherSpecifiers>("createTeacherSpecifiers"),
        rt::method<&EDVEdviraSettingsController::createStudentSpecifiers>("createStudentSpecifiers"),
        rt::method<&EDVEdviraSettingsController::loadUserProgressActivities>("loadUserProgressActivities"),
        rt::method<&EDVEdviraSettingsController::specifierWithProgressActivity>(
            "specifierWithProgressActivity:"),
        rt::method<&EDVEdviraSettingsController::showMoreTapped>("showMoreTapped:"),
        rt::method<&EDVEdviraSettingsController::showProgressPrivacySheet>("showProgressPrivacySheet:"),
        rt::method<&EDVEdviraSettingsController::privacySheetDone>("privacySheetDone"),
        rt::method<&EDVEdviraSettingsController::allowBrowseSync>("allowBrowseSync:"),
        rt::method<&EDVEdviraSettingsController::setAllowBrowseSync_specifier>(
            "setAllowBrowseSync:specifier:"),
        rt::method<&EDVEdviraSettingsController::cachedCurrentUser>("cachedCurrentUser"),
        rt::method<&EDVEdviraSettingsController::setCachedCurrentUser>("setCachedCurrentUser:"),
        rt::method<&EDVEdviraSettingsController::allowBrowseToggleSpecifier>("allowBrowseToggleSpecifier"),
        rt::method<&EDVEdviraSettingsController::setAllowBrowseToggleSpecifier>(
            "setAllowBrowseToggleSpecifier:"),
        rt::method<&EDVEdviraSettingsController::boxedUserProgressActivities>("userProgressActivities"),
        rt::method<&EDVEdviraSettingsController::setBoxedUserProgressActivities>(
            "setUserProgressActivities:"),
        rt::method<&EDVEdviraSettingsController::fetchAllActivities>("fetchAllActivities"),
        rt::method<&EDVEdviraSettingsController::setFetchAllActivities>("setFetchAllActivities:"),
        rt::method<&EDVEdviraSettingsController::boxedObjectIDToContextMap>("objectIDToContextMap"),
        rt::method<&EDVEdviraSettingsController::setBoxedObjectIDToContextMap>("setObjectIDToContextMap:"));
    return cls;
}

EDVEdviraSettingsController::EDVEdviraSettingsController() = default;

rt::Id EDVEdviraSettingsController::boxedUserProgressActivities() const
{
    // The list is a new one holding the same activity objects: adding to it leaves the page's
    // vector alone, while changing an activity is seen by both.
    return rt::box_list({ user_progress_activities_.begin(), user_progress_activities_.end() });
}

rt::Id EDVEdviraSettingsController::boxedObjectIDToContextMap() const
{
    rt::Map::Entries entries;
    for (const auto& [id, context] : object_id_to_context_map_) {
        entries.emplace(id, context);
    }
    return rt::box_map(std::move(entries));
}

void EDVEdviraSettingsController::setBoxedUserProgressActivities(const rt::Id& activities)
{
    // The old contents go first, so null or a value that is not a list leaves the vector empty.
    user_progress_activities_.clear();
    if (const rt::List* list = rt::as_list(activities)) {
        for (const rt::Id& item : list->items()) {
            // Items of another class are dropped and the order of the rest is kept: of three items
            // with one foreign object, two remain.
            if (auto activity = std::dynamic_pointer_cast<EDVActivity>(item)) {
                user_progress_activities_.push_back(std::move(activity));
            }
        }
    }
}

void EDVEdviraSettingsController::setBoxedObjectIDToContextMap(const rt::Id& map)
{
    // As with the activities, a value that is not a map empties the collection, and entries whose
    // value is not an EDVContext are skipped.
    object_id_to_context_map_.clear();
    if (const rt::Map* entries = rt::as_map(map)) {
        for (const auto& [id, value] : entries->entries()) {
            if (auto context = std::dynamic_pointer_cast<EDVContext>(value)) {
                object_id_to_context_map_.emplace(id, std::move(context));
            }
        }
    }
}

rt::Id EDVEdviraSettingsController::specifiers()
{
    // An empty boxed list also counts as cached, so a user with neither role is looked up only
    // once.
    if (cachedSpecifiers()) {
        return cachedSpecifiers();
    }
    // Shared ownership matters because the completion may run after the wait below has timed out
    // and this call has returned; it must still have a semaphore to signal.
    auto semaphore = std::make_shared<dispatch::Semaphore>(dispatch::clock(), 0);
    // A weak reference keeps a pending answer from prolonging the page's life; if the page is
    // gone, the answer is discarded.
    const rt::Weak<EDVEdviraSettingsController> weak_page = rt::ref(*this);
    EDVDataStore::shared()->currentUserWithCompletion(
        rt::make_block<void(rt::Id, rt::Id)>([weak_page, semaphore](const rt::Id& user, const rt::Id& error) {
            // On an error the user cached earlier, if there is one, stays in place.
            if (!error) {
                if (const auto page = weak_page.lock()) {
                    const std::scoped_lock lock(page->current_user_handover_);
                    page->setCachedCurrentUser(std::dynamic_pointer_cast<EDVCurrentUser>(user));
                }
            }
            // Signalled on failure too, so the caller does not sit out the full 100 ms for an
            // answer that has already come.
            semaphore->signal();
        }));
    // The wait's outcome is not examined: whether a user is cached decides what happens next. An
    // answer that comes later is still stored for a following call.
    semaphore->wait_for(100ms);

    std::shared_ptr<EDVCurrentUser> user;
    {
        const std::scoped_lock lock(current_user_handover_);
        // Taking a copy under the lock gives this call its own reference, and the row builders run
        // with the mutex released.
        user = cachedCurrentUser();
    }
    if (!user) {
        // Nothing is cached here, so the next call asks the store again.
        return nullptr;
    }
    // The teacher role is tested first, so a user holding both roles gets the teacher's rows.
    if (user->hasRole(kRoleTeacher)) {
        setCachedSpecifiers(createTeacherSpecifiers());
    } else if (user->hasRole(kRoleStudent)) {
        setCachedSpecifiers(createStudentSpecifiers());
    } else {
        setCachedSpecifiers(rt::box_list({}));
    }
    return cachedSpecifiers();
}
