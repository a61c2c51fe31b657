/*
 * Translates between the names callers use (class names and property keys) and the names the SQL
 * needs (tables, columns and item kinds). A type selects its column array in columns_of and
 * find_column searches just that array, so a key known for one type can be unknown for another.
 * The three item types share one table and are told apart by their kind text. The data is constant
 * and lives as long as the program, so the views and pointers handed out need no lock or owner.
 */
#include "columns.h"

#include <array>

namespace edvira::detail {
namespace {

// The additional items have no entry here, so a lookup of a key for them finds no column.
constexpr std::array activity_columns {
    Column { "objectID", "object_id" },
    Column { "parentObjectID", "parent_object_id" },
    Column { "dateLastModified", "date_last_modified" },
    Column { "progress", "progress" },
    Column { "duration", "duration" },
    Column { "primaryActivityItemIdentifier", "primary_item_identifier" },
};

constexpr std::array context_columns {
    Column { "objectID", "object_id" },
    Column { "title", "title" },
    Column { "type", "type" },
    Column { "appIdentifier", "app_identifier" },
};

constexpr std::array score_columns {
    Column { "objectID", "object_id" },
    Column { "parentObjectID", "parent_object_id" },
    Column { "identifier", "identifier" },
    Column { "title", "title" },
    Column { "dateCreated", "date_created" },
    Column { "score", "score" },
    Column { "maxScore", "max_score" },
};

constexpr std::array quantity_columns {
    Column { "objectID", "object_id" },
    Column { "parentObjectID", "parent_object_id" },
    Column { "identifier", "identifier" },
    Column { "title", "title" },
    Column { "dateCreated", "date_created" },
    Column { "quantity", "quantity" },
};

constexpr std::array binary_columns {
    Column { "objectID", "object_id" },
    Column { "parentObjectID", "parent_object_id" },
    Column { "identifier", "identifier" },
    Column { "title", "title" },
    Column { "dateCreated", "date_created" },
    Column { "valueType", "value_type" },
    Column { "value", "value" },
};

} // namespace

std::span<const Column> columns_of(ObjectType type)
{
    switch (type) {
    case ObjectType::activity:
        return activity_columns;
    case ObjectType::context:
        return context_columns;
    case ObjectType::score_item:
        return score_columns;
    case ObjectType::quantity_item:
        return quantity_columns;
    case ObjectType::binary_item:
        return binary_columns;
    }
    // Reached for a value outside the enumerators; find_column then has nothing to search and
    // answers null.
    return {};
}

// The match is exact and case-sensitive: "maxScore" gives max_score for a score item, but null for
// a quantity item.
const Column* find_column(ObjectType type, std::string_view key)
{
    for (const Column& column : columns_of(type)) {
        if (column.key == key) {
            return &column;
        }
    }
    return nullptr;
}

std::string_view table_of(ObjectType type)
{
    switch (type) {
    case ObjectType::activity:
        return "activities";
    case ObjectType::context:
        return "contexts";
    // A new type that is not an item needs its own case, or it would be looked up in items.
    default:
        return "items";
    }
}

std::string_view item_kind_of(ObjectType type)
{
    switch (type) {
    case ObjectType::score_item:
        return "score";
    case ObjectType::quantity_item:
        return "quantity";
    case ObjectType::binary_item:
        return "binary";
    default:
        return "";
    }
}

} // namespace edvira::detail

namespace edvira {

std::optional<ObjectType> object_type_named(std::string_view class_name)
{
    // A new type must be added here too, or its class name stays unknown. The base class name
    // EDVActivityItem matches none of these and gives no value.
    constexpr std::array names { ObjectType::activity, ObjectType::context, ObjectType::score_item,
        ObjectType::quantity_item, ObjectType::binary_item };
    for (const ObjectType type : names) {
        if (class_name_of(type) == class_name) {
            return type;
        }
    }
    return std::nullopt;
}

std::string_view class_name_of(ObjectType type)
{
    switch (type) {
    case ObjectType::activity:
        return "EDVActivity";
    case ObjectType::context:
        return "EDVContext";
    case ObjectType::score_item:
        return "EDVScoreItem";
    case ObjectType::quantity_item:
        return "EDVQuantityItem";
    case ObjectType::binary_item:
        return "EDVBinaryItem";
    }
    return "";
}

} // namespace edvira
