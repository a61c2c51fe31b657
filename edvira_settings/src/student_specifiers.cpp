// The student's page: the progress group with its footer, one row per recent activity, the
// "Show More" button, and the privacy sheet that the footer link opens.
#include "EDVEdviraPrivacyController.h"
#include "EDVEdviraSettingsController.h"
#include "EDVSettingsActivityDetailController.h"
#include "EDVSettingsActivityListCell.h"
#include "settings_keys.h"

#include "edvira/app_registry.h"
#include "settings_host/table_cell.h"

namespace {

// Serves both as the fetch limit of the short list and as the count below which the list is taken
// to be complete.
constexpr std::uint64_t kRecentActivityCount = 8;

// Characters (code points) in UTF-8 text, the unit of the host's ranges.
std::size_t characters_in(std::string_view text)
{
    std::size_t count = 0;
    for (const char c : text) {
        // A UTF-8 continuation byte has 10 as its top two bits and is skipped. For "é", bytes C3
        // A9, C3 counts and A9 does not, giving 1.
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

template <class T> rt::Id class_object()
{
    return rt::ref(T::runtime_class());
}

// Runs a query on the shared store; answer gets the results as a list (empty when none came).
template <class Answer> void run_query(const std::shared_ptr<EDVQuery>& query, Answer answer)
{
    // The error is not passed on: answer also runs for a failed query that gives no list, and then
    // sees an empty one.
    EDVDataStore::shared()->awaitExecuteQuery_completion(
        query, rt::make_block<void(rt::Id, rt::Id)>([answer](const rt::Id& results, const rt::Id&) {
            static const std::vector<rt::Id> none;
            const rt::List* list = rt::as_list(results);
            answer(list != nullptr ? list->items() : none);
        }));
}

} // namespace

// Builds the group, loads the data, then makes the rows. Loading must come before both the row
// loop and the "Show More" check, because it fills the activities and contexts and may set
// fetch_all_activities_.
rt::Id EDVEdviraSettingsController::createStudentSpecifiers()
{
    std::vector<rt::Id> rows;
    const auto group = Specifier::groupSpecifierWithID_name(
        rt::box("StudentProgressGroupID"), EDVLocalizedString("STUDENT_ACTIVITY_HEADER"));
    const rt::Id footer = EDVLocalizedString("STUDENT_ACTIVITY_FOOTER");
    const std::string footer_text = rt::unbox_string(footer);
    const std::string link_text
        = rt::unbox_string(EDVLocalizedString("CLASSWORK_AND_PRIVACY_FOOTER_SUBSTRING"));
    // An empty link text is found nowhere.
    const std::size_t link = link_text.empty() ? std::string::npos : footer_text.find(link_text);
    // Without a link in the footer the group gets plain footer text; otherwise it gets a footer
    // view class with the title, link range, target and action.
    if (link == std::string::npos) {
        group->setProperty(footer, FooterTextGroupKey);
    } else {
        group->setProperty(rt::box(FooterHyperlinkView::runtime_class().name()), FooterCellClassGroupKey);
        group->setProperty(footer, FooterHyperlinkViewTitleKey);
        // find() gives a byte offset, but the range counts characters. In "Détails: Privacy" the
        // link "Privacy" starts at byte 10, and the range gets location 9 and length 7.
        group->setProperty(
            rt::box(StringFromRange(
                characters_in(std::string_view(footer_text).substr(0, link)), characters_in(link_text))),
            FooterHyperlinkViewLinkRangeKey);
        // A weak reference keeps the group from owning the page, so a page that holds its rows is
        // not kept alive by them.
        group->setProperty(WeakReference::to(rt::ref(*this)), FooterHyperlinkViewTargetKey);
        group->setProperty(rt::box("showProgressPrivacySheet:"), FooterHyperlinkViewActionKey);
    }
    rows.push_back(group);

    loadUserProgressActivities();
    {
        // Shares computed contexts between the rows of this one pass, since several activities can
        // have the same parent.
        std::unordered_map<const rt::Object*, RowContext> row_contexts;
        row_contexts_ = &row_contexts;
        // A scope guard, not an owner: its deleter only resets the pointer. Declared after the
        // map, it is destroyed first, so row_contexts_ never points to a dead map, even when
        // making a row throws.
        const std::unique_ptr<EDVEdviraSettingsController, void (*)(EDVEdviraSettingsController*)> done(
            this, [](EDVEdviraSettingsController* page) { page->row_contexts_ = nullptr; });
        // The two extra places are for the group and the button: 8 activities reserve 10.
        rows.reserve(user_progress_activities_.size() + 2);
        for (const auto& activity : user_progress_activities_) {
            rows.push_back(specifierWithProgressActivity(activity));
        }
    }

    if (!fetch_all_activities_) {
        const auto show_more = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(
            EDVLocalizedString("Show More"), rt::ref(*this), nullptr, nullptr, nullptr, ButtonCell, nullptr);
        show_more->setButtonAction(rt::box("showMoreTapped:"));
        rows.push_back(show_more);
    }
    return rt::box_list(std::move(rows));
}

// Loads the newest activities, then the contexts they belong to in a single second query.
// rowContextFor reads the resulting map, so this has to run before rows are made.
void EDVEdviraSettingsController::loadUserProgressActivities()
{
    const auto page = rt::ref(*this);
    const auto activities
        = EDVQuery::queryWithObjectType_predicate_error(class_object<EDVActivity>(), nullptr, nullptr);
    activities->setSortDescriptors(rt::box_list({ rt::make<SortDescriptor>("dateLastModified", false) }));
    // Zero stands for no limit here and is used once all activities are wanted.
    activities->setFetchLimit(fetch_all_activities_ ? 0 : kRecentActivityCount);
    run_query(activities, [page](const std::vector<rt::Id>& results) {
        std::vector<std::shared_ptr<EDVActivity>> received;
        received.reserve(results.size());
        for (const rt::Id& result : results) {
            if (auto activity = std::dynamic_pointer_cast<EDVActivity>(result)) {
                received.push_back(std::move(activity));
            }
        }
        page->setUserProgressActivities(std::move(received));
    });

    // Fewer results than the limit mean there is nothing more to show. With 5 activities the flag
    // is set and the button is left out; with exactly 8 the flag stays false and the button
    // appears.
    if (!fetch_all_activities_ && user_progress_activities_.size() < kRecentActivityCount) {
        setFetchAllActivities(true);
    }

    std::vector<rt::Id> context_ids;
    context_ids.reserve(user_progress_activities_.size());
    for (const auto& activity : user_progress_activities_) {
        context_ids.push_back(activity->parentObjectID());
    }
    // Contexts of an earlier load are dropped first, so if the query brings nothing the rows find
    // no context instead of an outdated one.
    object_id_to_context_map_.clear();
    const auto predicate
        = Predicate::predicateWithFormat("objectID IN %@", { rt::box_list(std::move(context_ids)) });
    const auto contexts
        = EDVQuery::queryWithObjectType_predicate_error(class_object<EDVContext>(), predicate, nullptr);
    run_query(contexts, [page](const std::vector<rt::Id>& results) {
        for (const rt::Id& result : results) {
            if (auto context = std::dynamic_pointer_cast<EDVContext>(result)) {
                // Keyed by the identifier's text, so a lookup matches by value even when the
                // activity holds a different identifier object.
                page->objectIDToContextMap().insert_or_assign(rt::unbox_string(context->objectID()), context);
            }
        }
    });
}

std::shared_ptr<Specifier> EDVEdviraSettingsController::specifierWithProgressActivity(
    const std::shared_ptr<EDVActivity>& activity)
{
    const rt::Id parent_id = activity->parentObjectID();
    // Holds the context when no shared map is set, and must outlive shown, which may point to it.
    RowContext computed;
    const RowContext* shown = nullptr;
    if (row_contexts_ != nullptr) {
        auto found = row_contexts_->find(parent_id.get());
        if (found == row_contexts_->end()) {
            // The key is the address of the identifier object. The stored RowContext also keeps
            // parent_id, so that object stays alive and its address cannot be reused during the
            // pass. Equal identifiers in separate objects are merely computed twice.
            found = row_contexts_->emplace(parent_id.get(), rowContextFor(parent_id)).first;
        }
        shown = &found->second;
    } else {
        computed = rowContextFor(parent_id);
        shown = &computed;
    }

    // The row needs no target or value methods; it names the detail controller's class as the page
    // to open.
    auto row = Specifier::preferenceSpecifierNamed_target_set_get_detail_cell_edit(shown->title, nullptr,
        nullptr, nullptr, class_object<EDVSettingsActivityDetailController>(), LinkListCell, nullptr);
    row->setProperty(shown->type_text, EDVSettingsSpecifierContextType);
    row->setProperty(activity->objectID(), IDKey);
    // The detail page reads this key to find its activity, so it must hold the activity's
    // objectID, not the parent's.
    row->setProperty(activity->objectID(), EDVSettingsSpecifierActivityID);
    row->setProperty(activity->dateLastModified(), EDVSettingsSpecifierActivityLastModifiedDate);
    row->setProperty(class_object<EDVSettingsActivityListCell>(), CellClassKey);
    row->setProperty(rt::box(true), LazyIconLoading);
    row->setProperty(shown->bundle_identifier, LazyIconAppID);
    return row;
}

// When the context was not loaded the row is still made: its title is null, the type text is that
// of type 0, and the application is asked for with a null identifier.
EDVEdviraSettingsController::RowContext EDVEdviraSettingsController::rowContextFor(const rt::Id& parent_id)
{
    const auto found = object_id_to_context_map_.find(rt::unbox_string(parent_id));
    const std::shared_ptr<EDVContext> context
        = found != object_id_to_context_map_.end() ? found->second : nullptr;
    const auto app
        = ApplicationProxy::applicationProxyForIdentifier(context ? context->appIdentifier() : nullptr);
    return { parent_id, context ? context->title() : nullptr,
        StringFromContextType(context ? context->type() : 0), app ? app->bundleIdentifier() : nullptr };
}

// The button is disabled before the reload. The flag must be set before reloading, because the
// load reads it to choose the limit; when it is already set, a further tap reloads nothing.
void EDVEdviraSettingsController::showMoreTapped(const std::shared_ptr<Specifier>& specifier)
{
    if (specifier) {
        specifier->setProperty(rt::box(false), EnabledKey);
    }
    if (!fetch_all_activities_) {
        setFetchAllActivities(true);
        reloadSpecifiers();
    }
}

// Wraps the privacy page in a navigation controller, whose bar shows the Done button. The button
// targets this page, which presents the sheet and therefore also dismisses it in
// privacySheetDone().
void EDVEdviraSettingsController::showProgressPrivacySheet(const rt::Id&)
{
    const auto privacy = rt::make<EDVEdviraPrivacyController>();
    privacy->setTitle(EDVLocalizedString("PRIVACY_SHEET_TITLE"));
    privacy->setModalPresentationStyle(ui::ViewController::form_sheet);
    const auto done = rt::make<ui::BarButtonItem>(
        ui::BarButtonItem::system_done, rt::ref(*this), rt::sel<"privacySheetDone">());
    privacy->navigationItem()->setRightBarButtonItem(done);
    const auto navigation = ui::NavigationController::with_root(privacy);
    navigation->setModalPresentationStyle(ui::ViewController::form_sheet);
    presentViewController_animated_completion(navigation, true, nullptr);
}

void EDVEdviraSettingsController::privacySheetDone()
{
    dismissViewControllerAnimated_completion(true, nullptr);
}
