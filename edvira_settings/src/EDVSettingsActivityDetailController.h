// The page of one progress activity, opened from its row on the student page: the activity's
// progress and time spent, then a row per item (the primary one first, then each additional
// one), each with its value text beside the title. The page finds the activity again in the
// shared data store by the identifier its row carries.
#pragma once

#include "edvira/data_store.h"
#include "foundation/date_components_formatter.h"
#include "foundation/number_formatter.h"
#include "settings_host/list_controller.h"
#include "settings_host/specifier.h"

#include "runtime/runtime.h"

#include <map>
#include <memory>
#include <string>

// The row property that ties an item row to its item's objectID.
inline constexpr std::string_view EDVSettingsActivityItemIDKey = "EDVSettingsActivityItemIDKey";

// Below this a duration shows no time and a maximum score no percentage: the single-precision
// machine epsilon, 2 to the power -23.
inline constexpr double EDVSettingsActivityValueEpsilon = 0x1p-23;

class EDVSettingsActivityDetailController final : public ListController {
public:
    static rt::Class& runtime_class();

    // The cached row list, built on the first call: empty when the activity is not found.
    rt::Id specifiers();
    // The activity with that objectID, or null (also without an identifier, or on an error).
    std::shared_ptr<EDVActivity> activityWithID(const rt::Id& identifier);
    // The activity's score, quantity and binary items, each kind oldest first; a boxed list.
    rt::Id allActivityItemsOfActivity(const std::shared_ptr<EDVActivity>& activity);
    // The item's title-and-value row, or an empty list for an item of another kind.
    rt::Id createSpecifiersWithActivityItem(const rt::Id& item);

    std::shared_ptr<EDVActivity> userActivity() const { return user_activity_; }
    void setUserActivity(std::shared_ptr<EDVActivity> activity) { user_activity_ = std::move(activity); }
    std::map<std::string, rt::Id>& activityItemsByID() { return activity_items_by_id_; }
    void setActivityItemsByID(std::map<std::string, rt::Id> items)
    {
        activity_items_by_id_ = std::move(items);
    }

    // Value texts of the rows (boxed text, or null for no value).
    static rt::Id percentageStringWithProgress(double fraction);
    static std::shared_ptr<NumberFormatter> percentageNumberFormatter();
    static std::shared_ptr<DateComponentsFormatter> timeSpentFormatter();
    rt::Id progressValue(const rt::Id& row) const;
    rt::Id timeValue(const rt::Id& row) const;
    rt::Id scoreValue(const rt::Id& row) const;
    rt::Id quantityValue(const rt::Id& row) const;
    rt::Id binaryValue(const rt::Id& row) const;

private:
    // The runtime's view of the map: a boxed copy.
    rt::Id boxedActivityItemsByID() const;
    void setBoxedActivityItemsByID(const rt::Id& items);
    // The fetched item of kind Item under the row's item key, or null.
    template <class Item> std::shared_ptr<Item> itemForRow(const rt::Id& row) const;

    std::shared_ptr<EDVActivity> user_activity_;
    std::map<std::string, rt::Id> activity_items_by_id_;
};
