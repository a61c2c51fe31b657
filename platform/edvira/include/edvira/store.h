// The Edvira data store's storage: one SQLite database (a file, or in memory) holding the
// current user, the browse-sync setting, apps, contexts, activities and activity items, and
// the per-operation faults a world may inject. Thread-safe: every call takes the store's lock.
// Every call that can fail answers a support::Status or support::Result.
#pragma once

#include "support/status.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
inline constexpr std::int64_t max_fault_delay_ms = std::int64_t { 24 } * 60 * 60 * 1000;

// A predicate compiled to a WHERE clause of fixed column names and "?" placeholders.
struct CompiledPredicate {
    std::string where_sql;
    std::vector<Scalar> parameters;
};

struct SortKey {
    std::string key;
    bool ascending = true;
};

// The platform's one status type. A failure of SQLite's carries its code as the status's code (busy,
// read-only, full, corrupt, not found, I/O) and "FILE: REASON" as its message, REASON being SQLite's.
using support::Result;
using support::Status;

// How a store file is opened.
struct OpenOptions {
    bool create = true; // make the file when it does not exist
    bool read_only = false; // never write to the file (a new or older file is then refused)
    // How long a call waits for a lock that another connection holds before it fails.
    std::chrono::milliseconds busy_timeout { 2000 };
    std::int64_t max_pages = 0; // the most pages the file may grow to; 0: no limit
};

class Store {
public:
    class Import;

    // The file's identity: PRAGMA application_id, and PRAGMA user_version as the schema's version.
    static constexpr std::int32_t application_id = 0x45445653; // "EDVS"
    static constexpr std::int32_t schema_version = 1;

    // Opens a store file, or an in-memory store for an empty path. A new or empty file becomes a
    // store and a store of an older schema is brought up to date, each in one transaction; a file
    // of another application, of a newer schema, or that is no database is refused and left as it was.
    // A file this process cannot write, or whose folder it cannot write, is opened read-only (immutable
    // when its WAL's files cannot be made there): it is read, and every write fails with SQLite's reason.
    static Result<std::unique_ptr<Store>> open(
        const std::filesystem::path& file, const OpenOptions& options = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Removes every object, the user, the setting and the faults.
    Status clear();
    Status begin();
    Status commit();
    // Also succeeds when SQLite has already rolled the transaction back (a full disk does).
    Status rollback();

    // No inner value: there is no current user.
    Result<std::optional<std::vector<std::int64_t>>> current_user_roles();
    Status set_current_user(const std::optional<std::vector<std::int64_t>>& roles);

    Result<bool> browse_sync();
    Status set_browse_sync(bool on);

    Result<Fault> fault(std::string_view operation);
    Status set_fault(std::string_view operation, const Fault& fault);

    Status put_app(const AppRecord& app);
    Status put_context(const ContextRecord& context);
    Status put_activity(const ActivityRecord& activity);
    Status put_item(const ItemRecord& item);

    Result<std::optional<std::string>> bundle_identifier_for_app(std::string_view app_identifier);

    // Runs one query. limit 0 means no limit. A sort key outside the type's list is an error.
    Result<std::vector<Record>> query(ObjectType type, const CompiledPredicate* predicate,
        std::span<const SortKey> sort, std::size_t limit);
    // The same, handing each row's record to each as it is read (one record, refilled row after
    // row) with its place in the result, and leaving an activity's additional items unresolved.
    // Records may come in another order than their places (every row of a table, sorted, is read
    // in storage order); each place comes once. each must not call the store.
    Status query_each(ObjectType type, const CompiledPredicate* predicate, std::span<const SortKey> sort,
        std::size_t limit, const std::function<void(const Record&, std::size_t place)>& each);
    // One activity's additional items: the identifiers as stored, in order, the items they name among
    // all items (each once, however often it is named), and for each identifier that names an item,
    // in order, that item's place in items.
    struct AdditionalItems {
        std::vector<std::string> ids;
        std::vector<ItemRecord> items;
        std::vector<std::size_t> rows;
    };
    Result<AdditionalItems> additional_items(std::string_view activity_id);

    // How many statements were prepared since the store was opened (each SQL text once while
    // the store keeps fewer than 256; beyond that, a statement of a new text for each use).
    std::size_t statements_prepared() const;

    // The errors SQLite answered since the last call, oldest first, each "FILE: REASON" (not the
    // refusals of a query's own arguments, nor injected faults), for the program to report.
    std::vector<std::string> take_failures();

private:
    struct Impl;
    explicit Store(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Replaces a store's whole content in one transaction, from records handed over one at a time
// to statements prepared once. The store is locked for the import's life and nothing changes
// unless commit() succeeds: an import dropped before, or one whose write failed, is rolled back.
// After the first failed write the others do nothing and answer that failure again (SQLite's own
// reason for that write, never that of the rollback); status() answers it too.
class Store::Import {
public:
    // The parts of a store that a repeated section of a world replaces.
    enum class Section { apps, contexts, activities, items, faults };

    explicit Import(Store& store);
    ~Import();
    Import(const Import&) = delete;
    Import& operator=(const Import&) = delete;

    // The first failure (of the import's start or of a write), or success.
    Status status() const;

    Status clear(Section section);
    Status set_current_user(const std::optional<std::vector<std::int64_t>>& roles);
    Status set_browse_sync(bool on);
    Status set_fault(std::string_view operation, const Fault& fault);
    Status put_app(const AppRecord& app);
    Status put_context(const ContextRecord& context);
    // additional_items is not read; additional_item_ids is stored in order.
    Status put_activity(const ActivityRecord& activity);
    Status put_item(const ItemRecord& item);
    Status commit();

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
