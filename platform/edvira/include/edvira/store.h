// The Edvira data store's storage: one SQLite database (a file, or in memory) holding the
// current user, the browse-sync setting, apps, contexts, activities and activity items, and
// the per-operation faults a world may inject. Thread-safe: every call takes the store's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace edvira {

// A value bound into a query: none, an integer, a real or a text.
using Scalar = std::variant<std::monostate, std::int64_t, double, std::string>;
// One predicate argument: a single value for "=", a list for "IN".
using Argument = std::variant<Scalar, std::vector<Scalar>>;

enum class ObjectType { activity, context, score_item, quantity_item, binary_item };

std::optional<ObjectType> object_type_named(std::string_view class_name);
std::string_view class_name_of(ObjectType type);

struct ActivityRecord;

struct ItemRecord {
    ObjectType kind = ObjectType::score_item;
    std::string object_id;
    std::string parent_object_id;
    std::string identifier;
    std::string title;
    std::optional<double> date_created; // seconds since 1970
    double score = 0;
    double max_score = 0;
    double quantity = 0;
    std::int64_t value_type = 0;
    bool value = false;
};

struct ActivityRecord {
    std::string object_id;
    std::string parent_object_id;
    std::optional<double> date_last_modified; // seconds since 1970
    double progress = 0;
    double duration = 0;
    std::optional<std::string> primary_item_identifier;
    std::vector<std::string> additional_item_ids; // as stored, in order
    std::vector<ItemRecord> additional_items; // the ids resolved among all items
};

struct ContextRecord {
    std::string object_id;
    std::string title;
    std::int64_t type = 0;
    std::string app_identifier;
};

using Record = std::variant<ActivityRecord, ContextRecord, ItemRecord>;

struct AppRecord {
    std::string app_identifier;
    std::string bundle_identifier;
};

// What a world injects into one operation: an answer delay on the store's clock and/or an error.
struct Fault {
    std::int64_t delay_ms = 0;
    bool error = false;
};
// The longest answer delay a fault may hold: a day.
inline constexpr std::int64_t max_fault_delay_ms = 24 * 60 * 60 * 1000;

// A predicate compiled to a WHERE clause of fixed column names and "?" placeholders.
struct CompiledPredicate {
    std::string where_sql;
    std::vector<Scalar> parameters;
};

struct SortKey {
    std::string key;
    bool ascending = true;
};

// Either a value or the text of what went wrong.
template <typename T> struct Result {
    std::optional<T> value;
    std::string error;
    bool ok() const { return value.has_value(); }
};

class Store {
public:
    class Import;

    // Opens a store file (made when create is set and it does not exist), or an in-memory
    // store for an empty path.
    static Result<std::unique_ptr<Store>> open(const std::filesystem::path& file, bool create = true);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Removes every object, the user, the setting and the faults.
    void clear();
    void begin();
    void commit();
    void rollback();

    // No value: there is no current user.
    std::optional<std::vector<std::int64_t>> current_user_roles();
    void set_current_user(const std::optional<std::vector<std::int64_t>>& roles);

    bool browse_sync();
    void set_browse_sync(bool on);

    Fault fault(std::string_view operation);
    void set_fault(std::string_view operation, const Fault& fault);

    void put_app(const AppRecord& app);
    void put_context(const ContextRecord& context);
    void put_activity(const ActivityRecord& activity);
    void put_item(const ItemRecord& item);

    std::optional<std::string> bundle_identifier_for_app(std::string_view app_identifier);

    // Runs one query. limit 0 means no limit. A sort key outside the type's list is an error.
    Result<std::vector<Record>> query(ObjectType type, const CompiledPredicate* predicate,
        std::span<const SortKey> sort, std::size_t limit);

    // How many statements were prepared since the store was opened (each SQL text once).
    std::size_t statements_prepared() const;

private:
    struct Impl;
    explicit Store(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Replaces a store's whole content in one transaction, from records handed over one at a time
// to statements prepared once. The store is locked for the import's life and nothing changes
// unless commit() succeeds: an import dropped before, or one whose write failed, is rolled back.
// After the first failed write the others do nothing and answer false; error() says what failed
// (SQLite's own reason for that write, never that of the rollback).
class Store::Import {
public:
    // The parts of a store that a repeated section of a world replaces.
    enum class Section { apps, contexts, activities, items, faults };

    explicit Import(Store& store);
    ~Import();
    Import(const Import&) = delete;
    Import& operator=(const Import&) = delete;

    bool ok() const;
    const std::string& error() const;

    bool clear(Section section);
    bool set_current_user(const std::optional<std::vector<std::int64_t>>& roles);
    bool set_browse_sync(bool on);
    bool set_fault(std::string_view operation, const Fault& fault);
    bool put_app(const AppRecord& app);
    bool put_context(const ContextRecord& context);
    // additional_items is not read; additional_item_ids is stored in order.
    bool put_activity(const ActivityRecord& activity);
    bool put_item(const ItemRecord& item);
    bool commit();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Compiles a predicate format ("KEY = %@", "KEY IN %@", joined by AND) against the keys of
// one object type. No text of the format or of the arguments ever becomes SQL text.
Result<CompiledPredicate> compile_predicate(
    ObjectType type, std::string_view format, std::span<const Argument> arguments);

// Parses an RFC 3339 date-time ("2026-03-01T09:30:00Z", "...T09:30:00.250+02:00").
std::optional<double> parse_rfc3339(std::string_view text);

} // namespace edvira
