// The pane's root page. The host calls specifiers when the pane opens; a teacher gets the
// browse-sync switch, a student the progress rows, anybody else an empty page.
#pragma once

#include "edvira/data_store.h"
#include "settings_host/list_controller.h"
#include "settings_host/specifier.h"

#include "runtime/runtime.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class EDVEdviraSettingsController : public ListController {
public:
    static rt::Class& runtime_class();

    EDVEdviraSettingsController();

    // The cached row list, built on the first call that finds a current user.
    rt::Id specifiers();

    // The teacher's rows: the group and the browse-sync switch.
    rt::Id createTeacherSpecifiers();
    // The student's rows: the progress group with its footer (a link to the privacy sheet when
    // the footer holds the link text), one row per activity, and "Show More" until everything
    // is shown.
    rt::Id createStudentSpecifiers();
    // Fetches the newest activities (8 until everything is asked for, then all) and the
    // contexts they belong to; returns when both queries have answered.
    void loadUserProgressActivities();
    // An activity's row: its context's title and type, its app's icon, and its detail page.
    std::shared_ptr<Specifier> specifierWithProgressActivity(const std::shared_ptr<EDVActivity>& activity);
    // The "Show More" row's action: greys the row out and rebuilds the rows with every activity.
    void showMoreTapped(const std::shared_ptr<Specifier>& specifier);
    // The footer link's action: presents the privacy sheet; its Done button dismisses it.
    void showProgressPrivacySheet(const rt::Id& sender);
    void privacySheetDone();

    // The switch's getter and setter. The getter waits up to 200 ms for the stored setting
    // and answers false without it; the setter returns at once.
    rt::Id allowBrowseSync(const std::shared_ptr<Specifier>& specifier);
    void setAllowBrowseSync_specifier(const rt::Id& value, const std::shared_ptr<Specifier>& specifier);

    std::shared_ptr<EDVCurrentUser> cachedCurrentUser() const { return cached_current_user_; }
    void setCachedCurrentUser(std::shared_ptr<EDVCurrentUser> user)
    {
        cached_current_user_ = std::move(user);
    }
    std::shared_ptr<Specifier> allowBrowseToggleSpecifier() const { return allow_browse_toggle_specifier_; }
    void setAllowBrowseToggleSpecifier(std::shared_ptr<Specifier> row)
    {
        allow_browse_toggle_specifier_ = std::move(row);
    }
    std::vector<std::shared_ptr<EDVActivity>>& userProgressActivities() { return user_progress_activities_; }
    void setUserProgressActivities(std::vector<std::shared_ptr<EDVActivity>> activities)
    {
        user_progress_activities_ = std::move(activities);
    }
    bool fetchAllActivities() const { return fetch_all_activities_; }
    void setFetchAllActivities(bool all) { fetch_all_activities_ = all; }
    std::map<std::string, std::shared_ptr<EDVContext>>& objectIDToContextMap()
    {
        return object_id_to_context_map_;
    }
    void setObjectIDToContextMap(std::map<std::string, std::shared_ptr<EDVContext>> map)
    {
        object_id_to_context_map_ = std::move(map);
    }

private:
    // What an activity's row shows of its context. A list of a million activities has a few
    // thousand contexts, so while the rows are built these are found once per context identifier
    // (the store boxes each identifier once; the key keeps it, so its address names it).
    struct RowContext {
        rt::Id parent_id;
        rt::Id title;
        rt::Id type_text;
        rt::Id bundle_identifier;
    };
    RowContext rowContextFor(const rt::Id& parent_id);
    std::unordered_map<const rt::Object*, RowContext>* row_contexts_ = nullptr;

    // The runtime's view of the two collections: boxed copies, and setters from boxes.
    rt::Id boxedUserProgressActivities() const;
    rt::Id boxedObjectIDToContextMap() const;
    void setBoxedUserProgressActivities(const rt::Id& activities);
    void setBoxedObjectIDToContextMap(const rt::Id& map);

    std::shared_ptr<EDVCurrentUser> cached_current_user_;
    std::shared_ptr<Specifier> allow_browse_toggle_specifier_;
    std::vector<std::shared_ptr<EDVActivity>> user_progress_activities_;
    bool fetch_all_activities_ = false;
    std::map<std::string, std::shared_ptr<EDVContext>> object_id_to_context_map_;

    // Hands cachedCurrentUser from the store's thread to the main thread.
    std::mutex current_user_handover_;
};

// The pane's text for key in its strings table "EdviraSettings" (empty when missing).
rt::Id EDVLocalizedString(std::string_view key);
