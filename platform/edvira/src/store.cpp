#include "columns.h"
#include "schema.sql.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <array>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace edvira {
namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

struct DatabaseDeleter {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DatabasePtr = std::unique_ptr<sqlite3, DatabaseDeleter>;

// A prepared statement borrowed from the cache: reset and unbound when the borrow ends.
class Bound {
public:
    Bound(sqlite3* db, sqlite3_stmt* statement)
        : db_(db)
        , statement_(statement)
    {
    }
    ~Bound()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    Bound& bind(int index, const Scalar& value)
    {
        int rc = SQLITE_OK;
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            rc = sqlite3_bind_int64(statement_, index, *number);
        } else if (const auto* real = std::get_if<double>(&value)) {
            rc = sqlite3_bind_double(statement_, index, *real);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            rc = sqlite3_bind_text(
                statement_, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(statement_, index);
        }
        check(rc);
        return *this;
    }
    Bound& bind_text(int index, std::string_view text)
    {
        check(sqlite3_bind_text(
            statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Bound& bind_date(int index, const std::optional<double>& value)
    {
        check(value ? sqlite3_bind_double(statement_, index, *value) : sqlite3_bind_null(statement_, index));
        return *this;
    }

    // True while there is a row to read.
    bool step()
    {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            check(rc);
        }
        return false;
    }
    void run()
    {
        while (step()) { }
    }

    std::string text(int column) const
    {
        const auto* data = sqlite3_column_text(statement_, column);
        return data == nullptr ? std::string()
                               : std::string(reinterpret_cast<const char*>(data),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }
    std::optional<std::string> optional_text(int column) const
    {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return text(column);
    }
    std::optional<double> optional_real(int column) const
    {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return sqlite3_column_double(statement_, column);
    }
    double real(int column) const { return sqlite3_column_double(statement_, column); }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    void check(int rc) const
    {
        if (rc != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
    }

    sqlite3* db_;
    sqlite3_stmt* statement_;
};

constexpr std::string_view activity_select
    = "object_id, parent_object_id, date_last_modified, progress, duration, primary_item_identifier";
constexpr std::string_view context_select = "object_id, title, type, app_identifier";
constexpr std::string_view item_select
    = "kind, object_id, parent_object_id, identifier, title, date_created, score, max_score, quantity, "
      "value_type, value";

// A text as a JSON string, for a list bound as one parameter.
std::string json_string(std::string_view text)
{
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A kind the store does not know (a row written by another tool) makes no item at all.
std::optional<ObjectType> item_type_of_kind(std::string_view kind)
{
    if (kind == "score") {
        return ObjectType::score_item;
    }
    if (kind == "quantity") {
        return ObjectType::quantity_item;
    }
    if (kind == "binary") {
        return ObjectType::binary_item;
    }
    return std::nullopt;
}

// The item whose columns start at first; none for a kind the store does not know.
std::optional<ItemRecord> read_item(const Bound& row, int first)
{
    const std::optional<ObjectType> kind = item_type_of_kind(row.text(first));
    if (!kind) {
        return std::nullopt;
    }
    ItemRecord item;
    item.kind = *kind;
    item.object_id = row.text(first + 1);
    item.parent_object_id = row.text(first + 2);
    item.identifier = row.text(first + 3);
    item.title = row.text(first + 4);
    item.date_created = row.optional_real(first + 5);
    item.score = row.real(first + 6);
    item.max_score = row.real(first + 7);
    item.quantity = row.real(first + 8);
    item.value_type = row.integer(first + 9);
    item.value = row.integer(first + 10) != 0;
    return item;
}

} // namespace

struct Store::Impl {
    DatabasePtr db;
    std::mutex mutex;
    std::unordered_map<std::string, StatementPtr> statements;
    std::size_t prepared = 0;
    // The faults and the apps are small tables read on every query and every activity row:
    // kept in memory from their first read until this store changes them.
    std::optional<std::map<std::string, Fault, std::less<>>> faults;
    std::optional<std::map<std::string, std::string, std::less<>>> apps;

    void forget_cached_locked()
    {
        faults.reset();
        apps.reset();
    }

    void exec_locked(const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(db.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message != nullptr ? message : "unknown error";
            sqlite3_free(message);
            throw std::runtime_error(text);
        }
    }

    Bound statement_locked(const std::string& sql)
    {
        auto found = statements.find(sql);
        if (found == statements.end()) {
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v3(db.get(), sql.c_str(), static_cast<int>(sql.size()),
                    SQLITE_PREPARE_PERSISTENT, &raw, nullptr)
                != SQLITE_OK) {
                throw std::runtime_error(sqlite3_errmsg(db.get()));
            }
            ++prepared;
            found = statements.emplace(sql, StatementPtr(raw)).first;
        }
        return Bound(db.get(), found->second.get());
    }

    // Fills the additional items of every activity with one statement: the identifiers as
    // stored, and the items they name among all items.
    void fill_additional_items_locked(std::vector<Record>& records)
    {
        if (records.empty()) {
            return;
        }
        static const std::string sql
            = "SELECT a.activity_object_id, a.item_object_id, i.kind, i.object_id, i.parent_object_id, "
              "i.identifier, "
              "i.title, i.date_created, i.score, i.max_score, i.quantity, i.value_type, i.value "
              "FROM activity_additional_items a LEFT JOIN items i ON i.object_id = a.item_object_id "
              "WHERE a.activity_object_id IN (SELECT value FROM json_each(?)) "
              "ORDER BY a.activity_object_id, a.position";
        std::unordered_map<std::string, ActivityRecord*> by_id;
        std::string ids = "[";
        for (Record& record : records) {
            auto& activity = std::get<ActivityRecord>(record);
            by_id.emplace(activity.object_id, &activity);
            if (ids.size() > 1) {
                ids += ',';
            }
            ids += json_string(activity.object_id);
        }
        ids += ']';
        Bound row = statement_locked(sql);
        row.bind(1, Scalar { std::move(ids) });
        while (row.step()) {
            const auto found = by_id.find(row.text(0));
            if (found == by_id.end()) {
                continue;
            }
            found->second->additional_item_ids.push_back(row.text(1));
            if (row.optional_text(3)) {
                if (std::optional<ItemRecord> item = read_item(row, 2)) {
                    found->second->additional_items.push_back(std::move(*item));
                }
            }
        }
    }
};

Store::Store(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}
Store::~Store() = default;

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& file, bool create)
{
    auto impl = std::make_unique<Impl>();
    sqlite3* raw = nullptr;
    const std::string name = file.empty() ? std::string(":memory:") : file.string();
    const int rc = sqlite3_open_v2(
        name.c_str(), &raw, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), nullptr);
    impl->db.reset(raw);
    if (rc != SQLITE_OK) {
        return { std::nullopt, name + ": " + (raw != nullptr ? sqlite3_errmsg(raw) : "cannot open") };
    }
    try {
        impl->exec_locked(detail::schema_sql);
    } catch (const std::exception& error) {
        return { std::nullopt, name + ": " + error.what() };
    }
    return { std::unique_ptr<Store>(new Store(std::move(impl))), {} };
}

void Store::clear()
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->exec_locked(
        "DELETE FROM current_user; DELETE FROM current_user_roles; DELETE FROM settings; DELETE FROM faults;"
        "DELETE FROM apps; DELETE FROM contexts; DELETE FROM activities; DELETE FROM "
        "activity_additional_items;"
        "DELETE FROM items;");
    impl_->forget_cached_locked();
}

void Store::begin()
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->exec_locked("BEGIN");
}

void Store::commit()
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->exec_locked("COMMIT");
}

void Store::rollback()
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->exec_locked("ROLLBACK");
    impl_->forget_cached_locked();
}

std::optional<std::vector<std::int64_t>> Store::current_user_roles()
{
    const std::scoped_lock lock(impl_->mutex);
    {
        Bound user = impl_->statement_locked("SELECT 1 FROM current_user");
        if (!user.step()) {
            return std::nullopt;
        }
    }
    std::vector<std::int64_t> roles;
    Bound row = impl_->statement_locked("SELECT role FROM current_user_roles ORDER BY role");
    while (row.step()) {
        roles.push_back(row.integer(0));
    }
    return roles;
}

void Store::set_current_user(const std::optional<std::vector<std::int64_t>>& roles)
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->exec_locked("DELETE FROM current_user; DELETE FROM current_user_roles;");
    if (!roles) {
        return;
    }
    impl_->statement_locked("INSERT INTO current_user (singleton) VALUES (0)").run();
    for (const std::int64_t role : *roles) {
        impl_->statement_locked("INSERT OR IGNORE INTO current_user_roles (role) VALUES (?)")
            .bind(1, role)
            .run();
    }
}

bool Store::browse_sync()
{
    const std::scoped_lock lock(impl_->mutex);
    Bound row = impl_->statement_locked("SELECT value FROM settings WHERE key = 'browse_sync'");
    return row.step() && row.integer(0) != 0;
}

void Store::set_browse_sync(bool on)
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->statement_locked("INSERT OR REPLACE INTO settings (key, value) VALUES ('browse_sync', ?)")
        .bind(1, Scalar { std::int64_t { on ? 1 : 0 } })
        .run();
}

Fault Store::fault(std::string_view operation)
{
    const std::scoped_lock lock(impl_->mutex);
    if (!impl_->faults) {
        auto& faults = impl_->faults.emplace();
        Bound row = impl_->statement_locked("SELECT operation, delay_ms, error FROM faults");
        while (row.step()) {
            faults.insert_or_assign(row.text(0), Fault { row.integer(1), row.integer(2) != 0 });
        }
    }
    const auto found = impl_->faults->find(operation);
    return found != impl_->faults->end() ? found->second : Fault {};
}

void Store::set_fault(std::string_view operation, const Fault& fault)
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->statement_locked("INSERT OR REPLACE INTO faults (operation, delay_ms, error) VALUES (?, ?, ?)")
        .bind_text(1, operation)
        .bind(2, Scalar { fault.delay_ms })
        .bind(3, Scalar { std::int64_t { fault.error ? 1 : 0 } })
        .run();
    impl_->faults.reset();
}

void Store::put_app(const AppRecord& app)
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->statement_locked("INSERT OR REPLACE INTO apps (app_identifier, bundle_identifier) VALUES (?, ?)")
        .bind(1, app.app_identifier)
        .bind(2, app.bundle_identifier)
        .run();
    impl_->apps.reset();
}

void Store::put_context(const ContextRecord& context)
{
    const std::scoped_lock lock(impl_->mutex);
    impl_
        ->statement_locked(
            "INSERT OR REPLACE INTO contexts (object_id, title, type, app_identifier) VALUES (?, ?, ?, ?)")
        .bind(1, context.object_id)
        .bind(2, context.title)
        .bind(3, Scalar { context.type })
        .bind(4, context.app_identifier)
        .run();
}

void Store::put_activity(const ActivityRecord& activity)
{
    const std::scoped_lock lock(impl_->mutex);
    impl_
        ->statement_locked(
            "INSERT OR REPLACE INTO activities (object_id, parent_object_id, date_last_modified, progress, "
            "duration, primary_item_identifier) VALUES (?, ?, ?, ?, ?, ?)")
        .bind(1, activity.object_id)
        .bind(2, activity.parent_object_id)
        .bind_date(3, activity.date_last_modified)
        .bind(4, Scalar { activity.progress })
        .bind(5, Scalar { activity.duration })
        .bind(6, activity.primary_item_identifier ? Scalar { *activity.primary_item_identifier } : Scalar {})
        .run();
    impl_->statement_locked("DELETE FROM activity_additional_items WHERE activity_object_id = ?")
        .bind(1, activity.object_id)
        .run();
    std::int64_t position = 0;
    for (const std::string& item_id : activity.additional_item_ids) {
        impl_
            ->statement_locked(
                "INSERT INTO activity_additional_items (activity_object_id, position, item_object_id) "
                "VALUES (?, ?, ?)")
            .bind(1, activity.object_id)
            .bind(2, Scalar { position++ })
            .bind(3, item_id)
            .run();
    }
}

void Store::put_item(const ItemRecord& item)
{
    const std::scoped_lock lock(impl_->mutex);
    impl_
        ->statement_locked(
            "INSERT OR REPLACE INTO items (object_id, kind, parent_object_id, identifier, title, "
            "date_created, "
            "score, max_score, quantity, value_type, value) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, item.object_id)
        .bind_text(2, detail::item_kind_of(item.kind))
        .bind(3, item.parent_object_id)
        .bind(4, item.identifier)
        .bind(5, item.title)
        .bind_date(6, item.date_created)
        .bind(7, Scalar { item.score })
        .bind(8, Scalar { item.max_score })
        .bind(9, Scalar { item.quantity })
        .bind(10, Scalar { item.value_type })
        .bind(11, Scalar { std::int64_t { item.value ? 1 : 0 } })
        .run();
}

std::optional<std::string> Store::bundle_identifier_for_app(std::string_view app_identifier)
{
    const std::scoped_lock lock(impl_->mutex);
    if (!impl_->apps) {
        auto& apps = impl_->apps.emplace();
        Bound row = impl_->statement_locked("SELECT app_identifier, bundle_identifier FROM apps");
        while (row.step()) {
            apps.insert_or_assign(row.text(0), row.text(1));
        }
    }
    const auto found = impl_->apps->find(app_identifier);
    if (found == impl_->apps->end()) {
        return std::nullopt;
    }
    return found->second;
}

Result<std::vector<Record>> Store::query(
    ObjectType type, const CompiledPredicate* predicate, std::span<const SortKey> sort, std::size_t limit)
{
    const bool is_item = !detail::item_kind_of(type).empty();
    std::string sql = "SELECT ";
    sql += type == ObjectType::activity ? activity_select
        : type == ObjectType::context   ? context_select
                                        : item_select;
    sql += " FROM ";
    sql += detail::table_of(type);
    std::vector<Scalar> parameters;
    if (is_item || predicate != nullptr) {
        sql += " WHERE ";
        if (is_item) {
            sql += "kind = ?";
            parameters.emplace_back(std::string(detail::item_kind_of(type)));
        }
        if (predicate != nullptr) {
            sql += is_item ? " AND (" : "(";
            sql += predicate->where_sql;
            sql += ")";
            parameters.insert(parameters.end(), predicate->parameters.begin(), predicate->parameters.end());
        }
    }
    // Ties keep the order of storage; without sort keys, no ORDER BY, which would keep SQLite
    // from looking a list of identifiers up by index.
    for (std::size_t i = 0; i < sort.size(); ++i) {
        const detail::Column* column = detail::find_column(type, sort[i].key);
        if (column == nullptr) {
            return { std::nullopt,
                "unknown sort key \"" + sort[i].key + "\" for " + std::string(class_name_of(type)) };
        }
        sql += i == 0 ? " ORDER BY " : ", ";
        sql += column->sql;
        sql += sort[i].ascending ? " ASC" : " DESC";
    }
    if (!sort.empty()) {
        sql += ", rowid";
    }
    sql += " LIMIT ?";
    parameters.emplace_back(limit == 0 ? std::int64_t { -1 } : static_cast<std::int64_t>(limit));

    const std::scoped_lock lock(impl_->mutex);
    try {
        std::vector<Record> records;
        Bound row = impl_->statement_locked(sql);
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            row.bind(static_cast<int>(i + 1), parameters[i]);
        }
        while (row.step()) {
            if (type == ObjectType::activity) {
                ActivityRecord activity;
                activity.object_id = row.text(0);
                activity.parent_object_id = row.text(1);
                activity.date_last_modified = row.optional_real(2);
                activity.progress = row.real(3);
                activity.duration = row.real(4);
                activity.primary_item_identifier = row.optional_text(5);
                records.emplace_back(std::move(activity));
            } else if (type == ObjectType::context) {
                records.emplace_back(ContextRecord { row.text(0), row.text(1), row.integer(2), row.text(3) });
            } else if (std::optional<ItemRecord> item = read_item(row, 0)) {
                records.emplace_back(std::move(*item));
            }
        }
        if (type == ObjectType::activity) {
            impl_->fill_additional_items_locked(records);
        }
        return { std::move(records), {} };
    } catch (const std::exception& error) {
        return { std::nullopt, error.what() };
    }
}

std::size_t Store::statements_prepared() const
{
    const std::scoped_lock lock(impl_->mutex);
    return impl_->prepared;
}

struct Store::Import::State {
    Store::Impl& store;
    std::unique_lock<std::mutex> lock;
    std::string error;
    bool open = false; // inside the import's transaction
    StatementPtr delete_user, insert_user, insert_role, set_browse_sync, set_fault, put_app, put_context,
        insert_activity, replace_activity, delete_additional, insert_additional;

    // Activities wait here to be written together: one statement inserts many rows at a time,
    // which costs SQLite far less than as many statements of one row.
    static constexpr std::size_t batch_activities = 32;
    static constexpr std::size_t batch_additional = 64;
    std::vector<ActivityRecord> pending = std::vector<ActivityRecord>(batch_activities);
    std::size_t pending_count = 0;
    // By number of rows, each made when first needed.
    std::array<StatementPtr, batch_activities + 1> insert_activities;
    std::array<StatementPtr, batch_additional + 1> insert_additionals;
    std::array<std::pair<const ActivityRecord*, std::size_t>, batch_additional> pending_additional {};

    // One activity with its own statements, replacing an earlier one of its identifier.
    void put_one(const ActivityRecord& activity);
    // Writes the waiting activities; before any other write, so that the writes keep their order.
    void flush_activities();
    void flush_additional(std::size_t count);

    // Items wait the same way; a later item replaces an earlier one of its identifier, also
    // within one statement.
    static constexpr std::size_t batch_items = 32;
    std::vector<ItemRecord> pending_items = std::vector<ItemRecord>(batch_items);
    std::size_t pending_item_count = 0;
    std::array<StatementPtr, batch_items + 1> put_items;
    void flush_items();

    void flush()
    {
        flush_activities();
        flush_items();
    }

    explicit State(Store::Impl& impl)
        : store(impl)
        , lock(impl.mutex)
    {
    }

    // Runs SQL text; keeps SQLite's reason for the first failure.
    bool exec(const char* sql)
    {
        if (!error.empty()) {
            return false;
        }
        char* message = nullptr;
        if (sqlite3_exec(store.db.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
            error = message != nullptr ? message : sqlite3_errmsg(store.db.get());
            sqlite3_free(message);
            return false;
        }
        return true;
    }

    bool prepare(StatementPtr& statement, const char* sql)
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v3(store.db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr)
            != SQLITE_OK) {
            error = sqlite3_errmsg(store.db.get());
            return false;
        }
        statement.reset(raw);
        return true;
    }

    // Steps a statement whose parameters are bound, once, and readies it for the next row. A
    // failure's reason is kept unless the caller expects it (a uniqueness conflict it resolves).
    int run(const StatementPtr& statement, bool conflict_expected = false)
    {
        sqlite3_stmt* raw = statement.get();
        int rc = sqlite3_step(raw);
        if (rc == SQLITE_ROW) {
            while ((rc = sqlite3_step(raw)) == SQLITE_ROW) { }
        }
        if (rc != SQLITE_DONE && !(conflict_expected && (rc & 0xFF) == SQLITE_CONSTRAINT) && error.empty()) {
            error = sqlite3_errmsg(store.db.get());
        }
        sqlite3_reset(raw);
        return rc;
    }

    bool failed() const { return !error.empty(); }

    // The secondary indexes of the bulk tables, dropped for the import and made again, sorted,
    // before it commits: much faster than keeping them in order row by row.
    std::vector<std::string> index_sql;

    bool drop_indexes()
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(store.db.get(),
                "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name "
                "IN "
                "('activities', 'activity_additional_items', 'items')",
                -1, &raw, nullptr)
            != SQLITE_OK) {
            error = sqlite3_errmsg(store.db.get());
            return false;
        }
        const StatementPtr query(raw);
        std::vector<std::string> names;
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
            index_sql.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)));
        }
        if (rc != SQLITE_DONE) {
            error = sqlite3_errmsg(store.db.get());
            return false;
        }
        for (const std::string& name : names) {
            const std::string drop = "DROP INDEX \"" + name + "\"";
            if (!exec(drop.c_str())) {
                return false;
            }
        }
        return true;
    }

    bool make_indexes()
    {
        for (const std::string& sql : index_sql) {
            if (!exec(sql.c_str())) {
                return false;
            }
        }
        return true;
    }

    void roll_back()
    {
        // A failed write may have ended the transaction already (a full disk does); rolling
        // back then would only replace the write's reason with "no transaction is active".
        if (open && sqlite3_get_autocommit(store.db.get()) == 0) {
            sqlite3_exec(store.db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        open = false;
        store.forget_cached_locked();
    }
};

namespace {

void bind_text(sqlite3_stmt* statement, int index, std::string_view text)
{
    sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void bind_date(sqlite3_stmt* statement, int index, const std::optional<double>& seconds)
{
    if (seconds) {
        sqlite3_bind_double(statement, index, *seconds);
    } else {
        sqlite3_bind_null(statement, index);
    }
}

// The six columns of an activity row, from parameter first + 1 on.
void bind_activity(sqlite3_stmt* statement, int first, const ActivityRecord& activity)
{
    bind_text(statement, first + 1, activity.object_id);
    bind_text(statement, first + 2, activity.parent_object_id);
    bind_date(statement, first + 3, activity.date_last_modified);
    sqlite3_bind_double(statement, first + 4, activity.progress);
    sqlite3_bind_double(statement, first + 5, activity.duration);
    if (activity.primary_item_identifier) {
        bind_text(statement, first + 6, *activity.primary_item_identifier);
    } else {
        sqlite3_bind_null(statement, first + 6);
    }
}

// "INSERT ... VALUES (?, ?), (?, ?)" for rows rows of columns parameters.
std::string insert_rows_sql(std::string_view insert, int columns, std::size_t rows)
{
    std::string row = "(";
    for (int c = 0; c < columns; ++c) {
        row += c == 0 ? "?" : ", ?";
    }
    row += ")";
    std::string sql(insert);
    for (std::size_t r = 0; r < rows; ++r) {
        sql += r == 0 ? " VALUES " : ", ";
        sql += row;
    }
    return sql;
}

} // namespace

void Store::Import::State::put_one(const ActivityRecord& activity)
{
    // The import starts from an empty store, so an identifier seen before is the only conflict:
    // the later activity replaces the earlier one and its list of additional items.
    bind_activity(insert_activity.get(), 0, activity);
    if ((run(insert_activity, true) & 0xFF) == SQLITE_CONSTRAINT) {
        bind_text(delete_additional.get(), 1, activity.object_id);
        run(delete_additional);
        bind_activity(replace_activity.get(), 0, activity);
        run(replace_activity);
    }
    sqlite3_stmt* additional = insert_additional.get();
    std::int64_t position = 0;
    for (const std::string& item_id : activity.additional_item_ids) {
        if (failed()) {
            break;
        }
        bind_text(additional, 1, activity.object_id);
        sqlite3_bind_int64(additional, 2, position++);
        bind_text(additional, 3, item_id);
        run(insert_additional);
    }
}

void Store::Import::State::flush_activities()
{
    const std::size_t count = std::exchange(pending_count, 0);
    if (count == 0 || failed()) {
        return;
    }
    StatementPtr& rows = insert_activities[count];
    if (!rows
        && !prepare(rows,
            insert_rows_sql(
                "INSERT INTO activities (object_id, parent_object_id, date_last_modified, progress, "
                "duration, primary_item_identifier)",
                6, count)
                .c_str())) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        bind_activity(rows.get(), static_cast<int>(i) * 6, pending[i]);
    }
    if ((run(rows, true) & 0xFF) == SQLITE_CONSTRAINT) {
        // Some identifier came before (the statement wrote nothing): one at a time, in order.
        for (std::size_t i = 0; i < count && !failed(); ++i) {
            put_one(pending[i]);
        }
        return;
    }
    std::size_t in_statement = 0;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t position = 0; position < pending[i].additional_item_ids.size(); ++position) {
            pending_additional[in_statement++] = { &pending[i], position };
            if (in_statement == batch_additional) {
                flush_additional(std::exchange(in_statement, 0));
            }
        }
    }
    flush_additional(in_statement);
}

void Store::Import::State::flush_items()
{
    const std::size_t count = std::exchange(pending_item_count, 0);
    if (count == 0 || failed()) {
        return;
    }
    StatementPtr& statement = put_items[count];
    if (!statement
        && !prepare(statement,
            insert_rows_sql(
                "INSERT OR REPLACE INTO items (object_id, kind, parent_object_id, identifier, title, "
                "date_created, score, max_score, quantity, value_type, value)",
                11, count)
                .c_str())) {
        return;
    }
    sqlite3_stmt* raw = statement.get();
    for (std::size_t i = 0; i < count; ++i) {
        const ItemRecord& item = pending_items[i];
        const int first = static_cast<int>(i) * 11;
        bind_text(raw, first + 1, item.object_id);
        bind_text(raw, first + 2, detail::item_kind_of(item.kind));
        bind_text(raw, first + 3, item.parent_object_id);
        bind_text(raw, first + 4, item.identifier);
        bind_text(raw, first + 5, item.title);
        bind_date(raw, first + 6, item.date_created);
        sqlite3_bind_double(raw, first + 7, item.score);
        sqlite3_bind_double(raw, first + 8, item.max_score);
        sqlite3_bind_double(raw, first + 9, item.quantity);
        sqlite3_bind_int64(raw, first + 10, item.value_type);
        sqlite3_bind_int(raw, first + 11, item.value ? 1 : 0);
    }
    run(statement);
}

void Store::Import::State::flush_additional(std::size_t count)
{
    if (count == 0 || failed()) {
        return;
    }
    StatementPtr& statement = insert_additionals[count];
    if (!statement
        && !prepare(statement,
            insert_rows_sql(
                "INSERT INTO activity_additional_items (activity_object_id, position, item_object_id)", 3,
                count)
                .c_str())) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const auto& [activity, position] = pending_additional[i];
        const int first = static_cast<int>(i) * 3;
        bind_text(statement.get(), first + 1, activity->object_id);
        sqlite3_bind_int64(statement.get(), first + 2, static_cast<std::int64_t>(position));
        bind_text(statement.get(), first + 3, activity->additional_item_ids[position]);
    }
    run(statement);
}

Store::Import::Import(Store& store)
    : state_(std::make_unique<State>(*store.impl_))
{
    State& s = *state_;
    if (!s.exec("BEGIN")) {
        return;
    }
    s.open = true;
    s.exec(
        "DELETE FROM current_user; DELETE FROM current_user_roles; DELETE FROM settings; DELETE FROM faults;"
        "DELETE FROM apps; DELETE FROM contexts; DELETE FROM activities; DELETE FROM "
        "activity_additional_items;"
        "DELETE FROM items;");
    s.store.forget_cached_locked();
    const bool prepared = !s.failed() && s.drop_indexes()
        && s.prepare(s.delete_user, "DELETE FROM current_user")
        && s.prepare(s.insert_user, "INSERT INTO current_user (singleton) VALUES (0)")
        && s.prepare(s.insert_role, "INSERT OR IGNORE INTO current_user_roles (role) VALUES (?)")
        && s.prepare(
            s.set_browse_sync, "INSERT OR REPLACE INTO settings (key, value) VALUES ('browse_sync', ?)")
        && s.prepare(
            s.set_fault, "INSERT OR REPLACE INTO faults (operation, delay_ms, error) VALUES (?, ?, ?)")
        && s.prepare(
            s.put_app, "INSERT OR REPLACE INTO apps (app_identifier, bundle_identifier) VALUES (?, ?)")
        && s.prepare(s.put_context,
            "INSERT OR REPLACE INTO contexts (object_id, title, type, app_identifier) VALUES (?, ?, ?, ?)")
        && s.prepare(s.insert_activity,
            "INSERT INTO activities (object_id, parent_object_id, date_last_modified, progress, duration, "
            "primary_item_identifier) VALUES (?, ?, ?, ?, ?, ?)")
        && s.prepare(s.replace_activity,
            "INSERT OR REPLACE INTO activities (object_id, parent_object_id, date_last_modified, progress, "
            "duration, primary_item_identifier) VALUES (?, ?, ?, ?, ?, ?)")
        && s.prepare(
            s.delete_additional, "DELETE FROM activity_additional_items WHERE activity_object_id = ?")
        && s.prepare(s.insert_additional,
            "INSERT INTO activity_additional_items (activity_object_id, position, item_object_id) "
            "VALUES (?, ?, ?)");
    if (!prepared) {
        s.roll_back();
    }
}

Store::Import::~Import()
{
    if (state_->open) {
        state_->roll_back();
    }
}

bool Store::Import::ok() const
{
    return !state_->failed();
}

const std::string& Store::Import::error() const
{
    return state_->error;
}

bool Store::Import::clear(Section section)
{
    state_->flush();
    switch (section) {
    case Section::apps:
        return state_->exec("DELETE FROM apps");
    case Section::contexts:
        return state_->exec("DELETE FROM contexts");
    case Section::activities:
        return state_->exec("DELETE FROM activities; DELETE FROM activity_additional_items");
    case Section::items:
        return state_->exec("DELETE FROM items");
    case Section::faults:
        return state_->exec("DELETE FROM faults");
    }
    return false;
}

bool Store::Import::set_current_user(const std::optional<std::vector<std::int64_t>>& roles)
{
    State& s = *state_;
    s.flush();
    if (!s.exec("DELETE FROM current_user_roles")) {
        return false;
    }
    s.run(s.delete_user);
    if (!roles || s.failed()) {
        return !s.failed();
    }
    s.run(s.insert_user);
    for (const std::int64_t role : *roles) {
        if (s.failed()) {
            break;
        }
        sqlite3_bind_int64(s.insert_role.get(), 1, role);
        s.run(s.insert_role);
    }
    return !s.failed();
}

bool Store::Import::set_browse_sync(bool on)
{
    State& s = *state_;
    s.flush();
    if (s.failed()) {
        return false;
    }
    sqlite3_bind_int(s.set_browse_sync.get(), 1, on ? 1 : 0);
    s.run(s.set_browse_sync);
    return !s.failed();
}

bool Store::Import::set_fault(std::string_view operation, const Fault& fault)
{
    State& s = *state_;
    s.flush();
    if (s.failed()) {
        return false;
    }
    sqlite3_stmt* statement = s.set_fault.get();
    bind_text(statement, 1, operation);
    sqlite3_bind_int64(statement, 2, fault.delay_ms);
    sqlite3_bind_int(statement, 3, fault.error ? 1 : 0);
    s.run(s.set_fault);
    return !s.failed();
}

bool Store::Import::put_app(const AppRecord& app)
{
    State& s = *state_;
    s.flush();
    if (s.failed()) {
        return false;
    }
    bind_text(s.put_app.get(), 1, app.app_identifier);
    bind_text(s.put_app.get(), 2, app.bundle_identifier);
    s.run(s.put_app);
    return !s.failed();
}

bool Store::Import::put_context(const ContextRecord& context)
{
    State& s = *state_;
    s.flush();
    if (s.failed()) {
        return false;
    }
    sqlite3_stmt* statement = s.put_context.get();
    bind_text(statement, 1, context.object_id);
    bind_text(statement, 2, context.title);
    sqlite3_bind_int64(statement, 3, context.type);
    bind_text(statement, 4, context.app_identifier);
    s.run(s.put_context);
    return !s.failed();
}

bool Store::Import::put_activity(const ActivityRecord& activity)
{
    State& s = *state_;
    if (s.failed()) {
        return false;
    }
    s.pending[s.pending_count++] = activity;
    if (s.pending_count == State::batch_activities) {
        s.flush_activities();
    }
    return !s.failed();
}

bool Store::Import::put_item(const ItemRecord& item)
{
    State& s = *state_;
    if (s.failed()) {
        return false;
    }
    s.pending_items[s.pending_item_count++] = item;
    if (s.pending_item_count == State::batch_items) {
        s.flush_items();
    }
    return !s.failed();
}

bool Store::Import::commit()
{
    State& s = *state_;
    s.flush();
    if (!s.open || s.failed()) {
        s.roll_back();
        return false;
    }
    if (!s.make_indexes() || !s.exec("COMMIT")) {
        s.roll_back();
        return false;
    }
    s.open = false;
    s.store.forget_cached_locked();
    return true;
}

} // namespace edvira
