// The objects the Edvira data store answers: activities, contexts and activity items. They
// are made by the store from its records and never change afterwards, so any thread may read
// one; an activity that a query made reads its additional items from the store once, when they
// are first asked for. Text members are boxed strings (or null), dates boxed dates (or null).
#pragma once

#include "edvira/store.h"
#include "runtime/runtime.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace edvira::detail {
struct ObjectMaker;
}

class EDVActivityItem : public rt::Object {
public:
    static rt::Class& runtime_class();

    rt::Id objectID() const { return object_id_; }
    rt::Id parentObjectID() const { return parent_object_id_; }
    rt::Id identifier() const { return identifier_; }
    rt::Id title() const { return title_; }
    rt::Id dateCreated() const { return date_created_; }

private:
    friend struct edvira::detail::ObjectMaker;
    rt::Id object_id_;
    rt::Id parent_object_id_;
    rt::Id identifier_;
    rt::Id title_;
    rt::Id date_created_;
};

class EDVScoreItem final : public EDVActivityItem {
public:
    static rt::Class& runtime_class();
    double score() const { return score_; }
    double maxScore() const { return max_score_; }

private:
    friend struct edvira::detail::ObjectMaker;
    double score_ = 0;
    double max_score_ = 0;
};

class EDVQuantityItem final : public EDVActivityItem {
public:
    static rt::Class& runtime_class();
    double quantity() const { return quantity_; }

private:
    friend struct edvira::detail::ObjectMaker;
    double quantity_ = 0;
};

class EDVBinaryItem final : public EDVActivityItem {
public:
    static rt::Class& runtime_class();
    std::int64_t valueType() const { return value_type_; }
    bool value() const { return value_; }

private:
    friend struct edvira::detail::ObjectMaker;
    std::int64_t value_type_ = 0;
    bool value_ = false;
};

class EDVActivity final : public rt::Object {
public:
    static rt::Class& runtime_class();

    rt::Id objectID() const { return object_id_; }
    rt::Id parentObjectID() const { return parent_object_id_; }
    rt::Id dateLastModified() const { return date_last_modified_; }
    double progress() const { return progress_; } // a fraction, 1 meaning complete
    double duration() const { return duration_; } // seconds
    rt::Id primaryActivityItemIdentifier() const { return primary_item_identifier_; }
    // A list of items; empty when the store that made the activity is gone or cannot read them.
    rt::Id additionalActivityItems() const;

private:
    friend struct edvira::detail::ObjectMaker;
    rt::Id object_id_;
    rt::Id parent_object_id_;
    rt::Id date_last_modified_;
    double progress_ = 0;
    double duration_ = 0;
    rt::Id primary_item_identifier_;
    std::weak_ptr<edvira::Store> items_from_; // unset when the items were given with the record
    mutable std::once_flag items_read_;
    mutable rt::Id additional_items_;
};

class EDVContext final : public rt::Object {
public:
    static rt::Class& runtime_class();

    rt::Id objectID() const { return object_id_; }
    rt::Id title() const { return title_; }
    std::int64_t type() const { return type_; }
    rt::Id appIdentifier() const { return app_identifier_; }

private:
    friend struct edvira::detail::ObjectMaker;
    rt::Id object_id_;
    rt::Id title_;
    std::int64_t type_ = 0;
    rt::Id app_identifier_;
};

// The display text of a context type (the store's own table; an unknown type reads as type 0).
rt::Id StringFromContextType(std::int64_t type);

namespace edvira {
// The store's object for one record, an activity with the additional items the record holds.
rt::Id make_object(const Record& record);

// Makes the objects of one query's rows. A text that many rows share (an activity's context or
// primary item, an item's identifier and title) is boxed once, and an activity's additional
// items are left for store to read when they are first asked for.
class ObjectBuilder {
public:
    explicit ObjectBuilder(std::weak_ptr<Store> store)
        : store_(std::move(store))
    {
    }
    rt::Id make(const Record& record);

private:
    friend struct detail::ObjectMaker;
    rt::Id shared_text(const std::string& text);

    std::weak_ptr<Store> store_;
    std::size_t asked_ = 0;
    std::unordered_map<std::string, rt::Id> texts_;
};
} // namespace edvira
