// The teacher's page: one switch for whether the contexts a teacher browses are synced.
#include "EDVEdviraSettingsController.h"

#include "dispatch/dispatch.h"

#include <atomic>
#include <chrono>

using namespace rt::literals;
using namespace std::chrono_literals;

rt::Id EDVEdviraSettingsController::createTeacherSpecifiers()
{
    std::vector<rt::Id> rows;
    auto group = Specifier::groupSpecifierWithID_name(
        rt::box("AllowBrowseSyncGroupID"), EDVLocalizedString("ALLOW_BROWSE_SYNC_HEADER"));
    group->setProperty(EDVLocalizedString("ALLOW_BROWSE_SYNC_FOOTER"), FooterTextGroupKey);
    rows.push_back(group);

    // The row is kept in a property as well as in the list, because a failed write has to reload
    // just this row later. The host reads and writes the switch through the two selectors named
    // here.
    setAllowBrowseToggleSpecifier(Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
        EDVLocalizedString("ALLOW_BROWSE_SYNC_TITLE"), rt::ref(*this),
        rt::box("setAllowBrowseSync:specifier:"), rt::box("allowBrowseSync:"), nullptr, SwitchCell, nullptr));
    rows.push_back(allowBrowseToggleSpecifier());
    return rt::box_list(std::move(rows));
}

// Turns the store's asynchronous answer into a direct return value by waiting briefly for it.
rt::Id EDVEdviraSettingsController::allowBrowseSync(const std::shared_ptr<Specifier>& specifier)
{
    // The answer may come after the wait has ended, so the cell outlives whichever ends last.
    auto result = std::make_shared<std::atomic<bool>>(false);
    auto semaphore = std::make_shared<dispatch::Semaphore>(dispatch::clock(), 0);
    EDVDataStore::shared()->shouldSyncTeacherBrowsedContextsWithCompletion(
        rt::make_block<void(rt::Id, rt::Id)>(
            [specifier, semaphore, result](const rt::Id& value, const rt::Id& error) {
                if (!error) {
                    result->store(rt::unbox_bool(value));
                    // An answer that misses the wait still reaches the row through this property.
                    if (specifier) {
                        specifier->setProperty(value, ValueKey);
                    }
                }
                // Signalled on an error too, so that a failed read does not use up the whole wait.
                semaphore->signal();
            }));
    // The wait is bounded to keep the caller from hanging. With no answer within 200 ms, or with
    // an error, the switch reads as off.
    semaphore->wait_for(200ms);
    return rt::box(result->load());
}

void EDVEdviraSettingsController::setAllowBrowseSync_specifier(
    const rt::Id& value, const std::shared_ptr<Specifier>& specifier)
{
    // The block holds this reference, so the page still exists when the answer arrives.
    auto page = rt::ref(*this);
    EDVDataStore::shared()->setShouldSyncTeacherBrowsedContexts_completion(
        rt::unbox_bool(value), rt::make_block<void(rt::Id)>([page, specifier, value](const rt::Id& error) {
            if (!error) {
                if (specifier) {
                    specifier->setProperty(value, ValueKey);
                }
                return;
            }
            // After a failed write the row is reloaded, so the switch is read from the store again
            // instead of keeping the rejected position. The reload touches the interface and is
            // therefore posted to the main queue.
            dispatch::main_queue().post([page] {
                rt::send(page, "reloadSpecifier:"_sel, rt::Id(page->allowBrowseToggleSpecifier()));
            });
        }));
}
