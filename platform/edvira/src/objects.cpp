/*
 * Turns the store's records into runtime objects and registers the classes and method names of
 * those objects. make_object makes an object complete at once, while ObjectBuilder::make serves
 * rows of a longer list: it shares repeated texts and leaves an activity's additional items in the
 * store. Both go through ObjectMaker. An activity made by a builder keeps a weak reference to the
 * store and its own boxed identifier, from which additionalActivityItems reads the list at the
 * first call and then keeps it.
 */
#include "edvira/objects.h"

#include <array>
#include <chrono>

namespace {

rt::Id box_text(const std::string& text)
{
    return rt::box(std::string_view(text));
}

// A missing date becomes nullptr, so callers can tell it from a date of 0 seconds.
rt::Id box_date(const std::optional<double>& seconds)
{
    if (!seconds) {
        return nullptr;
    }
    return rt::box(rt::Date::TimePoint(std::chrono::duration<double>(*seconds)));
}

} // namespace

namespace edvira::detail {

// Fills the store's objects from records; the only writer of their members.
struct ObjectMaker {
    // Boxes a text, once per builder for the texts that rows share.
    static rt::Id shared(ObjectBuilder* builder, const std::string& text)
    {
        return builder != nullptr ? builder->shared_text(text) : box_text(text);
    }

    // Only the object's own identifier skips the shared texts: it is unique in the items table, so
    // it would fill the builder's table and never be found again. Parents, identifiers and titles
    // can repeat from row to row.
    static void fill_item(EDVActivityItem& object, const ItemRecord& item, ObjectBuilder* builder)
    {
        object.object_id_ = box_text(item.object_id);
        object.parent_object_id_ = shared(builder, item.parent_object_id);
        object.identifier_ = shared(builder, item.identifier);
        object.title_ = shared(builder, item.title);
        object.date_created_ = box_date(item.date_created);
    }

    static rt::Id item(const ItemRecord& item, ObjectBuilder* builder = nullptr)
    {
        switch (item.kind) {
        case ObjectType::quantity_item: {
            auto object = rt::make<EDVQuantityItem>();
            fill_item(*object, item, builder);
            object->quantity_ = item.quantity;
            return object;
        }
        case ObjectType::binary_item: {
            auto object = rt::make<EDVBinaryItem>();
            fill_item(*object, item, builder);
            object->value_type_ = item.value_type;
            object->value_ = item.value;
            return object;
        }
        // Score items land here, and so would any kind without a case above; a new item kind needs
        // its own case or it comes out as an EDVScoreItem.
        default: {
            auto object = rt::make<EDVScoreItem>();
            fill_item(*object, item, builder);
            object->score_ = item.score;
            object->max_score_ = item.max_score;
            return object;
        }
        }
    }

    // With a builder, the additional items are the store's to read later; without, the record's.
    static rt::Id activity(const ActivityRecord& record, ObjectBuilder* builder = nullptr)
    {
        auto object = rt::make<EDVActivity>();
        object->object_id_ = box_text(record.object_id);
        object->parent_object_id_ = shared(builder, record.parent_object_id);
        object->date_last_modified_ = box_date(record.date_last_modified);
        object->progress_ = record.progress;
        object->duration_ = record.duration;
        object->primary_item_identifier_
            = record.primary_item_identifier ? shared(builder, *record.primary_item_identifier) : nullptr;
        // Returning before additional_items_ is set is what tells additionalActivityItems to ask
        // the store. A list of activities thus costs no query for each row, and items nobody asks
        // for are never read.
        if (builder != nullptr) {
            object->items_from_ = builder->store_;
            return object;
        }
        object->additional_items_ = items(record.additional_items);
        return object;
    }

    // Makes a separate object for every record, also when two records are the same item, and boxes
    // all texts afresh because no builder is passed on.
    static rt::Id items(const std::vector<ItemRecord>& records)
    {
        std::vector<rt::Id> objects;
        objects.reserve(records.size());
        for (const ItemRecord& additional : records) {
            objects.push_back(item(additional));
        }
        return rt::box_list(std::move(objects));
    }

    // One object for each item, however many rows name it: the rows share its object and texts.
    static rt::Id rows(const Store::AdditionalItems& found)
    {
        std::vector<rt::Id> made;
        made.reserve(found.items.size());
        for (const ItemRecord& additional : found.items) {
            made.push_back(item(additional));
        }
        std::vector<rt::Id> objects;
        objects.reserve(found.rows.size());
        // Each place is an index into found.items, which Store::additional_items records just
        // before it appends the item, so it is in range here. With items A and B and rows 0, 1, 0
        // the list is A, B, A, and its first and third entries are one object.
        for (const std::size_t place : found.rows) {
            objects.push_back(made[place]);
        }
        return rt::box_list(std::move(objects));
    }

    // The title is boxed on its own, while the app identifier is shared, since many contexts can
    // belong to one app.
    static rt::Id context(const ContextRecord& record, ObjectBuilder* builder = nullptr)
    {
        auto object = rt::make<EDVContext>();
        object->object_id_ = box_text(record.object_id);
        object->title_ = box_text(record.title);
        object->type_ = record.type;
        object->app_identifier_ = shared(builder, record.app_identifier);
        return object;
    }
};

} // namespace edvira::detail

namespace edvira {

// For a record that stands alone: no text is shared, and an activity's items come from
// record.additional_items, which must be filled before the call, as Store::query does.
rt::Id make_object(const Record& record)
{
    using detail::ObjectMaker;
    if (const auto* activity = std::get_if<ActivityRecord>(&record)) {
        return ObjectMaker::activity(*activity);
    }
    if (const auto* context = std::get_if<ContextRecord>(&record)) {
        return ObjectMaker::context(*context);
    }
    return ObjectMaker::item(std::get<ItemRecord>(record));
}

// Takes the same three branches as make_object but passes the builder, so the activity ignores
// record.additional_items and reads its items through the builder's store. That suits records from
// Store::query_each, which leaves that list unfilled.
rt::Id ObjectBuilder::make(const Record& record)
{
    using detail::ObjectMaker;
    if (const auto* activity = std::get_if<ActivityRecord>(&record)) {
        return ObjectMaker::activity(*activity, this);
    }
    if (const auto* context = std::get_if<ContextRecord>(&record)) {
        return ObjectMaker::context(*context, this);
    }
    return ObjectMaker::item(std::get<ItemRecord>(record), this);
}

rt::Id ObjectBuilder::shared_text(const std::string& text)
{
    // Sharing pays only in long lists: the first rows box their texts on their own. Texts that
    // every row has its own of (no context shared by two activities) would only fill the table:
    // past kMostShared, texts not seen yet are boxed on their own.
    constexpr std::size_t kFirstShared = 64;
    constexpr std::size_t kMostShared = 4096;
    // Counts calls, not rows or distinct texts. An item asks three times, so 21 items use 63
    // calls; the 22nd item's parent is call 64 and its identifier, call 65, is the first text to
    // reach the table. Texts boxed before that are not entered, so they are boxed once more when
    // they come again.
    if (++asked_ <= kFirstShared) {
        return box_text(text);
    }
    // Looked up before the size is tested, so a full table still serves the texts it holds.
    const auto found = texts_.find(text);
    if (found != texts_.end()) {
        return found->second;
    }
    rt::Id boxed = box_text(text);
    if (texts_.size() < kMostShared) {
        texts_.emplace(text, boxed);
    }
    return boxed;
}

} // namespace edvira

// The list is settled once for each object, and concurrent first callers wait for the one that
// reads it. Later changes to the store don't show in it.
rt::Id EDVActivity::additionalActivityItems() const
{
    std::call_once(items_read_, [this] {
        // Already filled by ObjectMaker::activity when no builder was used.
        if (additional_items_) {
            return;
        }
        const std::shared_ptr<edvira::Store> store = items_from_.lock();
        // The activity doesn't keep the store alive: if the store is gone by the first call, the
        // list is empty and stays so.
        if (!store) {
            additional_items_ = rt::box_list({});
            return;
        }
        support::Result<edvira::Store::AdditionalItems> found
            = store->additional_items(rt::unbox_string(object_id_));
        // A failed read also gives an empty list and isn't tried again; its reason remains in the
        // store until take_failures collects it.
        additional_items_ = found.ok() ? edvira::detail::ObjectMaker::rows(*found) : rt::box_list({});
    });
    return additional_items_;
}

// The function's static defines the class at the first call and returns the same one afterwards,
// as in the other runtime_class methods below. The strings are the names the methods are
// registered under, so renaming a C++ method must leave them as they are.
rt::Class& EDVActivityItem::runtime_class()
{
    static rt::Class& cls = rt::define_class<EDVActivityItem>("EDVActivityItem",
        rt::method<&EDVActivityItem::objectID>("objectID"),
        rt::method<&EDVActivityItem::parentObjectID>("parentObjectID"),
        rt::method<&EDVActivityItem::identifier>("identifier"), rt::method<&EDVActivityItem::title>("title"),
        rt::method<&EDVActivityItem::dateCreated>("dateCreated"));
    return cls;
}

// Naming EDVActivityItem as the second type ties the class to its base, so only the score's own
// methods are listed; the quantity and binary items do the same.
rt::Class& EDVScoreItem::runtime_class()
{
    static rt::Class& cls = rt::define_class<EDVScoreItem, EDVActivityItem>("EDVScoreItem",
        rt::method<&EDVScoreItem::score>("score"), rt::method<&EDVScoreItem::maxScore>("maxScore"));
    return cls;
}

rt::Class& EDVQuantityItem::runtime_class()
{
    static rt::Class& cls = rt::define_class<EDVQuantityItem, EDVActivityItem>(
        "EDVQuantityItem", rt::method<&EDVQuantityItem::quantity>("quantity"));
    return cls;
}

rt::Class& EDVBinaryItem::runtime_class()
{
    static rt::Class& cls = rt::define_class<EDVBinaryItem, EDVActivityItem>("EDVBinaryItem",
        rt::method<&EDVBinaryItem::valueType>("valueType"), rt::method<&EDVBinaryItem::value>("value"));
    return cls;
}

rt::Class& EDVActivity::runtime_class()
{
    static rt::Class& cls
        = rt::define_class<EDVActivity>("EDVActivity", rt::method<&EDVActivity::objectID>("objectID"),
            rt::method<&EDVActivity::parentObjectID>("parentObjectID"),
            rt::method<&EDVActivity::dateLastModified>("dateLastModified"),
            rt::method<&EDVActivity::progress>("progress"), rt::method<&EDVActivity::duration>("duration"),
            rt::method<&EDVActivity::primaryActivityItemIdentifier>("primaryActivityItemIdentifier"),
            rt::method<&EDVActivity::additionalActivityItems>("additionalActivityItems"));
    return cls;
}

rt::Class& EDVContext::runtime_class()
{
    static rt::Class& cls = rt::define_class<EDVContext>("EDVContext",
        rt::method<&EDVContext::objectID>("objectID"), rt::method<&EDVContext::title>("title"),
        rt::method<&EDVContext::type>("type"), rt::method<&EDVContext::appIdentifier>("appIdentifier"));
    return cls;
}

// The number is the index into names, so the order of the entries must not change: 1 gives Course
// and 7 gives Quiz, while -1 and 10 both give Activity. The texts are boxed once and every call
// returns one of those same objects.
rt::Id StringFromContextType(std::int64_t type)
{
    // The store's context types; 0 is the generic kind that unknown numbers fall back to.
    static const std::array<rt::Id, 10> names = {
        rt::box("Activity"),
        rt::box("Course"),
        rt::box("Unit"),
        rt::box("Lesson"),
        rt::box("Reading"),
        rt::box("Chapter"),
        rt::box("Experiment"),
        rt::box("Quiz"),
        rt::box("Game"),
        rt::box("Video"),
    };
    return type >= 0 && static_cast<std::size_t>(type) < names.size() ? names[static_cast<std::size_t>(type)]
                                                                      : names[0];
}
