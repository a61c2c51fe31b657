/*
 * Builds the rows of one activity's page and finds the data behind them. The row that opened the
 * page carries an activity identifier; specifiers() looks the activity up in the shared store,
 * fetches its items, records them by objectID and turns them into title-and-value rows. Each row
 * stores the page as target and the name of a value method, so those names must match the ones
 * registered in runtime_class(). Both lookups read their result right after
 * awaitExecuteQuery_completion returns, so they rely on the completion having run by then.
 */
#include "EDVSettingsActivityDetailController.h"

#include "EDVEdviraSettingsController.h"
#include "settings_keys.h"

#include <initializer_list>

namespace {

// The class object of a store object type, as a query names it.
template <class T> rt::Id type_of()
{
    return rt::ref(T::runtime_class());
}

// The row has no setter, detail page or edit pane, so it only displays. Its value comes from the
// page method named by getter, for example "timeValue:", which must include the colon and be
// registered below.
std::shared_ptr<Specifier> title_value_row(
    const rt::Id& title, EDVSettingsActivityDetailController& page, std::string_view getter)
{
    return Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
        title, rt::ref(page), nullptr, rt::box(getter), nullptr, TitleValueCell, nullptr);
}

} // namespace

rt::Class& EDVSettingsActivityDetailController::runtime_class()
{
    using C = EDVSettingsActivityDetailController;
    // The function-local static defines the class once. The two item-map entries are bound to the
    // boxed accessors, so runtime callers exchange boxed maps while C++ code uses the plain map
    // directly.
    static rt::Class& cls = rt::define_class<C, ListController>("EDVSettingsActivityDetailController",
        rt::method<&C::specifiers>("specifiers"), rt::method<&C::activityWithID>("activityWithID:"),
        rt::method<&C::allActivityItemsOfActivity>("allActivityItemsOfActivity:"),
        rt::method<&C::createSpecifiersWithActivityItem>("createSpecifiersWithActivityItem:"),
        rt::method<&C::userActivity>("userActivity"), rt::method<&C::setUserActivity>("setUserActivity:"),
        rt::method<&C::boxedActivityItemsByID>("activityItemsByID"),
        rt::method<&C::setBoxedActivityItemsByID>("setActivityItemsByID:"),
        rt::class_method<&C::percentageStringWithProgress>("percentageStringWithProgress:"),
        rt::class_method<&C::percentageNumberFormatter>("percentageNumberFormatter"),
        rt::class_method<&C::timeSpentFormatter>("timeSpentFormatter"),
        rt::method<&C::progressValue>("progressValue:"), rt::method<&C::timeValue>("timeValue:"),
        rt::method<&C::scoreValue>("scoreValue:"), rt::method<&C::quantityValue>("quantityValue:"),
        rt::method<&C::binaryValue>("binaryValue:"));
    return cls;
}

rt::Id EDVSettingsActivityDetailController::boxedActivityItemsByID() const
{
    return rt::box_map({ activity_items_by_id_.begin(), activity_items_by_id_.end() });
}

void EDVSettingsActivityDetailController::setBoxedActivityItemsByID(const rt::Id& items)
{
    // Clearing first means that null, or a value that is not a map, leaves the page with no items
    // instead of the former ones.
    activity_items_by_id_.clear();
    if (const rt::Map* map = rt::as_map(items)) {
        activity_items_by_id_.insert(map->entries().begin(), map->entries().end());
    }
}

// Runs in a fixed order: find the activity, refill the item map, then make the rows. Item rows
// carry only an objectID, so the map has to be filled from the same fetch for their values to be
// found.
rt::Id EDVSettingsActivityDetailController::specifiers()
{
    if (cachedSpecifiers()) {
        return cachedSpecifiers();
    }
    std::vector<rt::Id> rows;
    const auto opened_from = std::dynamic_pointer_cast<Specifier>(specifier());
    // When the page has no opening row the identifier is null, activityWithID gives null, and the
    // empty list below is the result.
    const rt::Id activity_id
        = opened_from ? opened_from->propertyForKey(EDVSettingsSpecifierActivityID) : nullptr;
    // Stored even when null, so an activity set before does not stay behind a failed search.
    setUserActivity(activityWithID(activity_id));
    if (!user_activity_) {
        // The empty list is cached too, so later calls return it without asking the store again.
        setCachedSpecifiers(rt::box_list({}));
        return cachedSpecifiers();
    }
    activity_items_by_id_.clear();

    rows.push_back(Specifier::groupSpecifierWithID(activity_id));
    rows.push_back(title_value_row(EDVLocalizedString("Progress"), *this, "progressValue:"));
    rows.push_back(title_value_row(EDVLocalizedString("Time"), *this, "timeValue:"));

    const rt::Id fetched = allActivityItemsOfActivity(user_activity_);
    const rt::Id primary_id = user_activity_->primaryActivityItemIdentifier();
    rt::Id primary;
    // allActivityItemsOfActivity returns a boxed list on each of its paths, which is why the list
    // is used without a null check.
    const rt::List* items = rt::as_list(fetched);
    for (const rt::Id& item : items->items()) {
        const auto* base = dynamic_cast<const EDVActivityItem*>(item.get());
        if (base == nullptr) {
            continue;
        }
        // The map is keyed by objectID, while the primary item is recognized by identifier(); the
        // two must not be exchanged. Should two items share an objectID, the later one replaces
        // the earlier.
        activity_items_by_id_.insert_or_assign(rt::unbox_string(base->objectID()), item);
        // Both identifiers are tested before the comparison because the item's one is
        // dereferenced. Without a match, primary stays null and no primary row is made.
        if (primary_id && base->identifier() && primary_id->is_equal(*base->identifier())) {
            primary = item;
        }
    }

    // With no fetched items the page ends after the progress and time rows: there is no second
    // group, and the additional items are not asked for.
    if (items->size() != 0) {
        rows.push_back(Specifier::groupSpecifierWithID(rt::box("ACTIVITY_ITEMS")));
        // Each call adds one row, or none for an item of an unsupported kind.
        const auto append_rows = [&](const rt::Id& item) {
            const rt::Id made = createSpecifiersWithActivityItem(item);
            const auto& made_rows = rt::as_list(made)->items();
            rows.insert(rows.end(), made_rows.begin(), made_rows.end());
        };
        if (primary) {
            append_rows(primary);
        }
        const rt::Id additional_items = user_activity_->additionalActivityItems();
        if (const rt::List* additional = rt::as_list(additional_items)) {
            for (const rt::Id& item : additional->items()) {
                append_rows(item);
            }
        }
    }
    setCachedSpecifiers(rt::box_list(std::move(rows)));
    return cachedSpecifiers();
}

std::shared_ptr<EDVActivity> EDVSettingsActivityDetailController::activityWithID(const rt::Id& identifier)
{
    if (rt::unbox_string(identifier).empty()) {
        return nullptr;
    }
    const auto predicate = Predicate::predicateWithFormat("objectID = %@", { identifier });
    const auto query
        = EDVQuery::queryWithObjectType_predicate_error(type_of<EDVActivity>(), predicate, nullptr);
    // The result slot is shared with the block, so it stays valid for as long as the block exists.
    // It remains null on an error or an empty result.
    auto found = std::make_shared<rt::Id>();
    EDVDataStore::shared()->awaitExecuteQuery_completion(
        query, rt::make_block<void(rt::Id, rt::Id)>([found](const rt::Id& results, const rt::Id& error) {
            if (!error) {
                const rt::List* list = rt::as_list(results);
                *found = list != nullptr && list->size() != 0 ? list->at(0) : nullptr;
            }
        }));
    return std::dynamic_pointer_cast<EDVActivity>(*found);
}

// Runs one query per item kind and joins the answers in the order score, quantity, binary. The
// date order holds only within a kind: a score item created on day 3 comes before a quantity item
// created on day 1.
rt::Id EDVSettingsActivityDetailController::allActivityItemsOfActivity(
    const std::shared_ptr<EDVActivity>& activity)
{
    auto items = std::make_shared<std::vector<rt::Id>>();
    if (!activity) {
        return rt::box_list({});
    }
    const auto predicate = Predicate::predicateWithFormat("parentObjectID = %@", { activity->objectID() });
    const rt::Id oldest_first = rt::box_list({ rt::make<SortDescriptor>("dateCreated", true) });
    for (const rt::Id& kind :
        { type_of<EDVScoreItem>(), type_of<EDVQuantityItem>(), type_of<EDVBinaryItem>() }) {
        const auto query = EDVQuery::queryWithObjectType_predicate_error(kind, predicate, nullptr);
        query->setSortDescriptors(oldest_first);
        EDVDataStore::shared()->awaitExecuteQuery_completion(
            query, rt::make_block<void(rt::Id, rt::Id)>([items](const rt::Id& results, const rt::Id& error) {
                const rt::List* list = rt::as_list(results);
                // A failed query adds nothing, and the items of the other kinds are still
                // returned.
                if (!error && list != nullptr) {
                    items->insert(items->end(), list->items().begin(), list->items().end());
                }
            }));
    }
    return rt::box_list(std::move(*items));
}

// Chooses the value method by the item's class, so supporting a new kind takes a branch here, a
// registered value method, and a query in allActivityItemsOfActivity.
rt::Id EDVSettingsActivityDetailController::createSpecifiersWithActivityItem(const rt::Id& item)
{
    std::string_view getter;
    if (rt::is_kind_of(item, EDVScoreItem::runtime_class())) {
        getter = "scoreValue:";
    } else if (rt::is_kind_of(item, EDVQuantityItem::runtime_class())) {
        getter = "quantityValue:";
    } else if (rt::is_kind_of(item, EDVBinaryItem::runtime_class())) {
        getter = "binaryValue:";
    } else {
        return rt::box_list({});
    }
    const auto base = std::dynamic_pointer_cast<EDVActivityItem>(item);
    const auto row = title_value_row(base->title(), *this, getter);
    // This is the same objectID that specifiers() uses as the map key, which links the row to its
    // fetched item.
    row->setProperty(base->objectID(), EDVSettingsActivityItemIDKey);
    return rt::box_list({ row });
}
