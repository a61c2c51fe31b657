// The fixed keys of each object type and the columns they name. Predicates and sort
// descriptors may use these keys only; a column name is never taken from outside.
#pragma once

#include "edvira/store.h"

#include <span>
#include <string_view>

namespace edvira::detail {

struct Column {
    std::string_view key;
    std::string_view sql;
};

std::span<const Column> columns_of(ObjectType type);
const Column* find_column(ObjectType type, std::string_view key);
std::string_view table_of(ObjectType type);
// For the item types: the value of items.kind; empty for the others.
std::string_view item_kind_of(ObjectType type);

} // namespace edvira::detail
