#include "columns.h"
#include "schema.sql.h"
#include "support/json_write.h"

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace edvira {
namespace {

// SQLite's reason for its last failure; for a failure of the file itself ("disk I/O error"), with the
// system's reason too, so that a full disk says so.
std::string sqlite_reason(sqlite3* db)
{
    std::string reason = sqlite3_errmsg(db);
    const int code = sqlite3_extended_errcode(db) & 0xFF;
    if (const int system = sqlite3_system_errno(db);
        system != 0 && (code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_FULL)) {
        reason += " (" + std::generic_category().message(system) + ")";
    }
    return reason;
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

struct DatabaseDeleter {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DatabasePtr = std::unique_ptr<sqlite3, DatabaseDeleter>;

// SQLite's result code as the status's code, so that no caller reads SQLite's codes itself.
support::Code code_of_sqlite(int rc)
{
    using support::Code;
    switch (rc & 0xFF) {
    case SQLITE_OK:
        return Code::ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Code::busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return Code::read_only;
    case SQLITE_FULL:
    case SQLITE_NOMEM:
        return Code::full;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return Code::corrupt;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTFOUND:
        return Code::not_found;
    case SQLITE_NOLFS:
    case SQLITE_FORMAT:
        return Code::unsupported;
    case SQLITE_ERROR:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG:
        return Code::invalid_input;
    default:
        return Code::io;
    }
}

// A prepared statement borrowed from the cache: reset and unbound when the borrow ends. The
// first error (of the preparation, a binding or a step) sticks: later calls do nothing, step()
// answers false, and status() tells it.
class Bound {
public:
    Bound(sqlite3* db, sqlite3_stmt* statement)
        : db_(db)
        , statement_(statement)
    {
    }
    // A statement that could not be prepared: SQLite's code and reason.
    Bound(sqlite3* db, int rc)
        : db_(db)
        , statement_(nullptr)
        , rc_(rc)
        , error_(sqlite_reason(db))
    {
    }
    // A statement of its own, finalized when the borrow ends.
    Bound(sqlite3* db, StatementPtr owned)
        : db_(db)
        , statement_(owned.get())
        , owned_(std::move(owned))
    {
    }
    ~Bound()
    {
        if (statement_ != nullptr) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    Bound& bind(int index, const Scalar& value)
    {
        if (!usable()) {
            return *this;
        }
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
        note(rc);
        return *this;
    }
    Bound& bind_text(int index, std::string_view text)
    {
        if (usable()) {
            note(sqlite3_bind_text(
                statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        }
        return *this;
    }
    // The same without a copy: the text must stay as it is until the borrow ends.
    Bound& bind_kept_text(int index, std::string_view text)
    {
        if (usable()) {
            note(sqlite3_bind_text(
                statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
        }
        return *this;
    }
    Bound& bind_date(int index, const std::optional<double>& value)
    {
        if (usable()) {
            note(value ? sqlite3_bind_double(statement_, index, *value)
                       : sqlite3_bind_null(statement_, index));
        }
        return *this;
    }

    // True while there is a row to read; false at the end and on an error.
    bool step()
    {
        if (!usable()) {
            return false;
        }
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            note(rc);
        }
        return false;
    }
    Status run()
    {
        while (step()) { }
        return status();
    }
    bool failed() const { return rc_ != SQLITE_OK; }
    Status status() const { return failed() ? Status(code_of_sqlite(rc_), error_) : Status(); }

    std::string text(int column) const { return std::string(view(column)); }
    std::string_view view(int column) const
    {
        const auto* data = sqlite3_column_text(statement_, column);
        return data == nullptr ? std::string_view()
                               : std::string_view(reinterpret_cast<const char*>(data),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }
    bool is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::optional<std::string> optional_text(int column) const
    {
        if (is_null(column)) {
            return std::nullopt;
        }
        return text(column);
    }
    std::optional<double> optional_real(int column) const
    {
        if (is_null(column)) {
            return std::nullopt;
        }
        return sqlite3_column_double(statement_, column);
    }
    double real(int column) const { return sqlite3_column_double(statement_, column); }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }

private:
    bool usable() const { return statement_ != nullptr && rc_ == SQLITE_OK; }
    void note(int rc)
    {
        if (rc != SQLITE_OK && rc_ == SQLITE_OK) {
            rc_ = rc;
            error_ = sqlite_reason(db_);
        }
    }

    sqlite3* db_;
    sqlite3_stmt* statement_;
    StatementPtr owned_;
    int rc_ = SQLITE_OK;
    std::string error_;
};

constexpr std::string_view activity_select
    = "object_id, parent_object_id, date_last_modified, progress, duration, primary_item_identifier";
constexpr std::string_view context_select = "object_id, title, type, app_identifier";
constexpr std::string_view item_select
    = "kind, object_id, parent_object_id, identifier, title, date_created, score, max_score, quantity, "
      "value_type, value";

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
    const std::optional<ObjectType> kind = item_type_of_kind(row.view(first));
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

// SQLite counts its allocations under one process-wide lock unless told otherwise before it is
// first used; nothing here reads the counts. Once SQLite is in use the setting is refused, harmlessly.
void configure_sqlite_once()
{
    static std::once_flag once;
    std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace

// The tables of the first schema; a file that holds exactly these and no identity is a store
// made before files had one.
constexpr std::array<std::string_view, 9> store_tables = { "activities", "activity_additional_items", "apps",
    "contexts", "current_user", "current_user_roles", "faults", "items", "settings" };

struct Store::Impl {
    DatabasePtr db;
    std::string name; // as errors name the file
    std::mutex mutex;
    std::unordered_map<std::string, StatementPtr> statements;
    std::size_t prepared = 0;
    std::vector<std::string> failures;
    // The faults and the apps are small tables read on every query and every activity row:
    // kept in memory from their first read until this store changes them, or another
    // connection changes the file (PRAGMA data_version moves, looked at by every fault lookup,
    // which comes first in every operation of the data store).
    std::optional<std::map<std::string, Fault, std::less<>>> faults;
    std::optional<std::map<std::string, std::string, std::less<>>> apps;
    std::int64_t data_version = -1;

    void forget_cached_locked()
    {
        faults.reset();
        apps.reset();
    }

    // An error of SQLite's as the store answers it; kept for take_failures.
    std::string failure_locked(std::string_view reason)
    {
        std::string text = name + ": " + std::string(reason);
        failures.push_back(text);
        return text;
    }
    Status checked_locked(Status status)
    {
        if (!status.ok()) {
            return { status.code(), failure_locked(status.message()) };
        }
        return status;
    }

    // SQLite's own reason, not yet named as a failure.
    Status exec_locked(const char* sql)
    {
        char* message = nullptr;
        if (const int rc = sqlite3_exec(db.get(), sql, nullptr, nullptr, &message); rc != SQLITE_OK) {
            sqlite3_free(message);
            return { code_of_sqlite(rc), sqlite_reason(db.get()) };
        }
        return {};
    }

    // The journal mode after running a journal_mode pragma; empty on failure.
    std::string journal_mode_locked(const std::string& sql)
    {
        Bound row = statement_locked(sql);
        return row.step() ? row.text(0) : std::string();
    }

    Bound statement_locked(const std::string& sql)
    {
        // Predicates from outside can make any number of distinct statements: past this many,
        // a new one is prepared for its one use instead of being kept.
        constexpr std::size_t kMostKept = 256;
        auto found = statements.find(sql);
        if (found == statements.end() && statements.size() >= kMostKept) {
            sqlite3_stmt* raw = nullptr;
            if (const int rc
                = sqlite3_prepare_v2(db.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
                rc != SQLITE_OK) {
                return Bound(db.get(), rc);
            }
            ++prepared;
            return Bound(db.get(), StatementPtr(raw));
        }
        if (found == statements.end()) {
            sqlite3_stmt* raw = nullptr;
            if (const int rc = sqlite3_prepare_v3(db.get(), sql.c_str(), static_cast<int>(sql.size()),
                    SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
                rc != SQLITE_OK) {
                return Bound(db.get(), rc);
            }
            ++prepared;
            found = statements.emplace(sql, StatementPtr(raw)).first;
        }
        return Bound(db.get(), found->second.get());
    }

    // Drops the cached tables when another connection has changed the file since they were read.
    Status refresh_cached_locked()
    {
        if (!faults && !apps) {
            return {};
        }
        Bound row = statement_locked("PRAGMA data_version");
        if (!row.step()) {
            return row.status();
        }
        const std::int64_t version = row.integer(0);
        if (version != data_version) {
            forget_cached_locked();
            data_version = version;
        }
        return {};
    }
    // Notes the file's data version before a cached table is read from it.
    Status note_data_version_locked()
    {
        Bound row = statement_locked("PRAGMA data_version");
        if (row.step()) {
            data_version = row.integer(0);
        }
        return row.status();
    }

    // Fills the additional items of every activity with one statement: the identifiers as
    // stored, and the items they name among all items.
    Status fill_additional_items_locked(std::vector<Record>& records)
    {
        if (records.empty()) {
            return {};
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
            support::json::append_string(ids, activity.object_id);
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
            if (!row.is_null(3)) {
                if (std::optional<ItemRecord> item = read_item(row, 2)) {
                    found->second->additional_items.push_back(std::move(*item));
                }
            }
        }
        return row.status();
    }

    // What the file is: its application id and schema version, and the tables it holds.
    struct Identity {
        std::int64_t application = 0;
        std::int64_t version = 0;
        std::vector<std::string> tables;
    };
    Result<Identity> identity_locked()
    {
        Identity identity;
        // Read from the file's header alone, without the machinery of table-valued pragmas.
        for (auto [sql, value] : { std::pair { "PRAGMA application_id", &identity.application },
                 std::pair { "PRAGMA user_version", &identity.version } }) {
            Bound row = statement_locked(sql);
            if (row.step()) {
                *value = row.integer(0);
            }
            if (row.failed()) {
                return row.status();
            }
        }
        // Reading the tables has SQLite read the schema, so that a store whose schema is damaged is
        // refused here.
        Bound row = statement_locked(
            "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
        while (row.step()) {
            identity.tables.push_back(row.text(0));
        }
        if (row.failed()) {
            return row.status();
        }
        return identity;
    }

    // Makes the schema and stamps the file, in one transaction; rolls back on any error.
    Status make_schema_locked()
    {
        static const std::string sql = std::string("BEGIN IMMEDIATE;") + detail::schema_sql
            + "PRAGMA application_id = " + std::to_string(Store::application_id)
            + "; PRAGMA user_version = " + std::to_string(Store::schema_version) + "; COMMIT;";
        Status status = exec_locked(sql.c_str());
        if (!status.ok() && sqlite3_get_autocommit(db.get()) == 0) {
            exec_locked("ROLLBACK").ignore();
        }
        return status;
    }

    // Succeeds when the file is a store of this schema now; else answers why it is refused.
    Status adopt_locked(const OpenOptions& options)
    {
        Result<Identity> identity = identity_locked();
        if (!identity.ok()) {
            return std::move(identity).status();
        }
        const Identity& found = *identity;
        bool older = false;
        const bool ours_only
            = std::all_of(found.tables.begin(), found.tables.end(), [](const std::string& table) {
                  return std::find(store_tables.begin(), store_tables.end(), table) != store_tables.end();
              });
        if (found.application == Store::application_id && !ours_only) {
            return { support::Code::invalid_input,
                "not a store: the file holds tables of another application" };
        }
        if (found.application == Store::application_id) {
            if (found.version > Store::schema_version) {
                return { support::Code::unsupported,
                    "made by a newer version of the store (schema " + std::to_string(found.version)
                        + "; this one reads up to " + std::to_string(Store::schema_version) + ")" };
            }
            if (found.version == Store::schema_version) {
                // An import killed while it wrote through a rollback journal left the file in that mode.
                if (!options.read_only && journal_mode_locked("PRAGMA journal_mode") == "delete") {
                    (void)journal_mode_locked("PRAGMA journal_mode = WAL");
                }
                return {};
            }
            older = true;
        } else if (found.application != 0) {
            return { support::Code::invalid_input,
                "not a store: the file belongs to another application (application id "
                    + std::to_string(found.application) + ")" };
        } else if (!found.tables.empty()) {
            if (!std::equal(
                    found.tables.begin(), found.tables.end(), store_tables.begin(), store_tables.end())) {
                return { support::Code::invalid_input,
                    "not a store: the file holds tables of another application" };
            }
            older = true;
        }
        if (options.read_only) {
            return { support::Code::read_only,
                older ? "the store's schema is older and the file is opened read-only"
                      : "an empty file cannot become a store when opened read-only" };
        }
        if (Status made = make_schema_locked(); !made.ok()) {
            return { made.code(),
                (older ? "the store's schema cannot be brought up to date: " : "cannot become a store: ")
                    + made.message() };
        }
        // Readers and a writer of several processes share the file; a file whose journal cannot be
        // switched still works, one process at a time.
        exec_locked("PRAGMA journal_mode = WAL").ignore();
        return {};
    }
};

Store::Store(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}
Store::~Store() = default;

namespace {

// Whether this process may write the file and make the journal's files beside it (not when the file's
// mode, its folder's or a read-only mount forbids it).
bool writable_here(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    return ::access(file.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The file as a URI that opens it immutable: SQLite then makes no journal files and takes no locks.
std::string immutable_uri(const std::string& file)
{
    std::string uri = "file:";
    for (const char c : file) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || std::string_view("/-._~").find(c) != std::string_view::npos) {
            uri += c;
        } else {
            static constexpr char digits[] = "0123456789ABCDEF";
            uri += '%';
            uri += digits[byte >> 4];
            uri += digits[byte & 0xF];
        }
    }
    return uri + "?immutable=1";
}

} // namespace

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& file, const OpenOptions& options)
{
    configure_sqlite_once();
    OpenOptions effective = options;
    std::error_code ignored;
    // A store this process can only read is shown: opened read-only, and its writes fail.
    const bool exists = !file.empty() && std::filesystem::exists(file, ignored);
    if (exists && !options.read_only && !writable_here(file)) {
        effective.read_only = true;
    }
    const auto attempt
        = [&file, &effective](const std::string& address, bool uri) -> Result<std::unique_ptr<Store>> {
        auto impl = std::make_unique<Impl>();
        sqlite3* raw = nullptr;
        impl->name = file.empty() ? std::string(":memory:") : file.string();
        // Every use of the connection holds impl's mutex, so SQLite need not lock it on every call.
        const int flags = SQLITE_OPEN_NOMUTEX | (uri ? SQLITE_OPEN_URI : 0)
            | (effective.read_only ? SQLITE_OPEN_READONLY
                                   : SQLITE_OPEN_READWRITE | (effective.create ? SQLITE_OPEN_CREATE : 0));
        const int rc = sqlite3_open_v2(address.c_str(), &raw, flags, nullptr);
        impl->db.reset(raw);
        if (rc != SQLITE_OK) {
            return Status(code_of_sqlite(rc),
                impl->name + ": " + (raw != nullptr ? sqlite_reason(raw) : "cannot open"));
        }
        sqlite3_busy_timeout(raw, static_cast<int>(effective.busy_timeout.count()));
        if (effective.max_pages > 0) {
            const std::string limit = "PRAGMA max_page_count = " + std::to_string(effective.max_pages);
            if (Status limited = impl->exec_locked(limit.c_str()); !limited.ok()) {
                return Status(limited.code(), impl->name + ": " + limited.message());
            }
        }
        if (const Status refused = impl->adopt_locked(effective); !refused.ok()) {
            return Status(refused.code(), impl->name + ": " + refused.message());
        }
        impl->failures.clear();
        return std::unique_ptr<Store>(new Store(std::move(impl)));
    };
    Result<std::unique_ptr<Store>> opened = attempt(file.string(), false);
    // Without its WAL's shared memory (a folder it cannot write), the file is read as it is.
    if (!opened.ok() && effective.read_only && exists) {
        if (Result<std::unique_ptr<Store>> immutable = attempt(immutable_uri(file.string()), true);
            immutable.ok()) {
            opened.status().ignore();
            return immutable;
        }
    }
    return opened;
}

Status Store::clear()
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->forget_cached_locked();
    return impl_->checked_locked(impl_->exec_locked(
        "DELETE FROM current_user; DELETE FROM current_user_roles; DELETE FROM settings; DELETE FROM faults;"
        "DELETE FROM apps; DELETE FROM contexts; DELETE FROM activities; DELETE FROM "
        "activity_additional_items;"
        "DELETE FROM items;"));
}

Status Store::begin()
{
    const std::scoped_lock lock(impl_->mutex);
    return impl_->checked_locked(impl_->exec_locked("BEGIN IMMEDIATE"));
}

Status Store::commit()
{
    const std::scoped_lock lock(impl_->mutex);
    return impl_->checked_locked(impl_->exec_locked("COMMIT"));
}

Status Store::rollback()
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->forget_cached_locked();
    if (sqlite3_get_autocommit(impl_->db.get()) != 0) {
        return {};
    }
    return impl_->checked_locked(impl_->exec_locked("ROLLBACK"));
}

Result<std::optional<std::vector<std::int64_t>>> Store::current_user_roles()
{
    using Roles = std::optional<std::vector<std::int64_t>>;
    const std::scoped_lock lock(impl_->mutex);
    {
        Bound user = impl_->statement_locked("SELECT 1 FROM current_user");
        const bool found = user.step();
        if (user.failed()) {
            return impl_->checked_locked(user.status());
        }
        if (!found) {
            return Roles {};
        }
    }
    std::vector<std::int64_t> roles;
    Bound row = impl_->statement_locked("SELECT role FROM current_user_roles ORDER BY role");
    while (row.step()) {
        roles.push_back(row.integer(0));
    }
    if (row.failed()) {
        return impl_->checked_locked(row.status());
    }
    return Roles { std::move(roles) };
}

Status Store::set_current_user(const std::optional<std::vector<std::int64_t>>& roles)
{
    const std::scoped_lock lock(impl_->mutex);
    Status status = impl_->exec_locked("DELETE FROM current_user; DELETE FROM current_user_roles;");
    if (status.ok() && roles) {
        status = impl_->statement_locked("INSERT INTO current_user (singleton) VALUES (0)").run();
        for (auto role = roles->begin(); status.ok() && role != roles->end(); ++role) {
            status = impl_->statement_locked("INSERT OR IGNORE INTO current_user_roles (role) VALUES (?)")
                         .bind(1, *role)
                         .run();
        }
    }
    return impl_->checked_locked(std::move(status));
}

Result<bool> Store::browse_sync()
{
    const std::scoped_lock lock(impl_->mutex);
    Bound row = impl_->statement_locked("SELECT value FROM settings WHERE key = 'browse_sync'");
    const bool on = row.step() && row.integer(0) != 0;
    if (row.failed()) {
        return impl_->checked_locked(row.status());
    }
    return on;
}

Status Store::set_browse_sync(bool on)
{
    const std::scoped_lock lock(impl_->mutex);
    return impl_->checked_locked(
        impl_->statement_locked("INSERT OR REPLACE INTO settings (key, value) VALUES ('browse_sync', ?)")
            .bind(1, Scalar { std::int64_t { on ? 1 : 0 } })
            .run());
}

Result<Fault> Store::fault(std::string_view operation)
{
    const std::scoped_lock lock(impl_->mutex);
    if (Status fresh = impl_->refresh_cached_locked(); !fresh.ok()) {
        return impl_->checked_locked(std::move(fresh));
    }
    if (!impl_->faults) {
        if (Status noted = impl_->note_data_version_locked(); !noted.ok()) {
            return impl_->checked_locked(std::move(noted));
        }
        std::map<std::string, Fault, std::less<>> faults;
        Bound row = impl_->statement_locked("SELECT operation, delay_ms, error FROM faults");
        while (row.step()) {
            faults.insert_or_assign(row.text(0), Fault { row.integer(1), row.integer(2) != 0 });
        }
        if (row.failed()) {
            return impl_->checked_locked(row.status());
        }
        impl_->faults = std::move(faults);
    }
    const auto found = impl_->faults->find(operation);
    return found != impl_->faults->end() ? found->second : Fault {};
}

Status Store::set_fault(std::string_view operation, const Fault& fault)
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->faults.reset();
    return impl_->checked_locked(
        impl_->statement_locked("INSERT OR REPLACE INTO faults (operation, delay_ms, error) VALUES (?, ?, ?)")
            .bind_text(1, operation)
            .bind(2, Scalar { fault.delay_ms })
            .bind(3, Scalar { std::int64_t { fault.error ? 1 : 0 } })
            .run());
}

Status Store::put_app(const AppRecord& app)
{
    const std::scoped_lock lock(impl_->mutex);
    impl_->apps.reset();
    return impl_->checked_locked(
        impl_
            ->statement_locked(
                "INSERT OR REPLACE INTO apps (app_identifier, bundle_identifier) VALUES (?, ?)")
            .bind(1, app.app_identifier)
            .bind(2, app.bundle_identifier)
            .run());
}

Status Store::put_context(const ContextRecord& context)
{
    const std::scoped_lock lock(impl_->mutex);
    return impl_->checked_locked(impl_
                                     ->statement_locked("INSERT OR REPLACE INTO contexts (object_id, title, "
                                                        "type, app_identifier) VALUES (?, ?, ?, ?)")
                                     .bind(1, context.object_id)
                                     .bind(2, context.title)
                                     .bind(3, Scalar { context.type })
                                     .bind(4, context.app_identifier)
                                     .run());
}

Status Store::put_activity(const ActivityRecord& activity)
{
    const std::scoped_lock lock(impl_->mutex);
    Status status
        = impl_
              ->statement_locked("INSERT OR REPLACE INTO activities (object_id, parent_object_id, "
                                 "date_last_modified, progress, "
                                 "duration, primary_item_identifier) VALUES (?, ?, ?, ?, ?, ?)")
              .bind(1, activity.object_id)
              .bind(2, activity.parent_object_id)
              .bind_date(3, activity.date_last_modified)
              .bind(4, Scalar { activity.progress })
              .bind(5, Scalar { activity.duration })
              .bind(6,
                  activity.primary_item_identifier ? Scalar { *activity.primary_item_identifier } : Scalar {})
              .run();
    if (status.ok()) {
        status = impl_->statement_locked("DELETE FROM activity_additional_items WHERE activity_object_id = ?")
                     .bind(1, activity.object_id)
                     .run();
    }
    std::int64_t position = 0;
    for (auto item_id = activity.additional_item_ids.begin();
         status.ok() && item_id != activity.additional_item_ids.end(); ++item_id) {
        status
            = impl_
                  ->statement_locked(
                      "INSERT INTO activity_additional_items (activity_object_id, position, item_object_id) "
                      "VALUES (?, ?, ?)")
                  .bind(1, activity.object_id)
                  .bind(2, Scalar { position++ })
                  .bind(3, *item_id)
                  .run();
    }
    return impl_->checked_locked(std::move(status));
}

Status Store::put_item(const ItemRecord& item)
{
    const std::scoped_lock lock(impl_->mutex);
    return impl_->checked_locked(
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
            .run());
}

Result<std::optional<std::string>> Store::bundle_identifier_for_app(std::string_view app_identifier)
{
    using Bundle = std::optional<std::string>;
    const std::scoped_lock lock(impl_->mutex);
    // Asked once per activity row, right after the query that found the rows; the fault lookup
    // that comes before every operation of the data store has looked at the data version.
    if (!impl_->apps) {
        if (Status noted = impl_->note_data_version_locked(); !noted.ok()) {
            return impl_->checked_locked(std::move(noted));
        }
        std::map<std::string, std::string, std::less<>> apps;
        Bound row = impl_->statement_locked("SELECT app_identifier, bundle_identifier FROM apps");
        while (row.step()) {
            apps.insert_or_assign(row.text(0), row.text(1));
        }
        if (row.failed()) {
            return impl_->checked_locked(row.status());
        }
        impl_->apps = std::move(apps);
    }
    const auto found = impl_->apps->find(app_identifier);
    return found != impl_->apps->end() ? Bundle { found->second } : Bundle {};
}

namespace {

// The SELECT of one query and its parameters; an error for a sort key outside the type's list.
struct Select {
    std::string sql;
    std::vector<Scalar> parameters;
    // For every row of a table in a sorted order: the rowids in that order, and every row with its
    // rowid as the last column, in rowid order.
    std::string order_sql;
};

Result<Select> select_of(
    ObjectType type, const CompiledPredicate* predicate, std::span<const SortKey> sort, std::size_t limit)
{
    const bool is_item = !detail::item_kind_of(type).empty();
    const std::string_view columns = type == ObjectType::activity ? activity_select
        : type == ObjectType::context                             ? context_select
                                                                  : item_select;
    const std::string from = " FROM " + std::string(detail::table_of(type));
    Select select;
    std::string where;
    if (is_item || predicate != nullptr) {
        where += " WHERE ";
        if (is_item) {
            where += "kind = ?";
            select.parameters.emplace_back(std::string(detail::item_kind_of(type)));
        }
        if (predicate != nullptr) {
            where += is_item ? " AND (" : "(";
            where += predicate->where_sql;
            where += ")";
            select.parameters.insert(
                select.parameters.end(), predicate->parameters.begin(), predicate->parameters.end());
        }
    }
    // Ties keep the order of storage; without sort keys, no ORDER BY, which would keep SQLite
    // from looking a list of identifiers up by index.
    std::string order;
    for (std::size_t i = 0; i < sort.size(); ++i) {
        const detail::Column* column = detail::find_column(type, sort[i].key);
        if (column == nullptr) {
            return Status(support::Code::invalid_input,
                "unknown sort key \"" + sort[i].key + "\" for " + std::string(class_name_of(type)));
        }
        order += i == 0 ? " ORDER BY " : ", ";
        order += column->sql;
        order += sort[i].ascending ? " ASC" : " DESC";
    }
    if (!sort.empty()) {
        order += ", rowid";
    }
    // Every row of the table, sorted: walking an index in its order visits the table's pages out
    // of order, one search of the table per row. The order alone is read from the index (which
    // holds the rowids), and the rows in storage order.
    if (where.empty() && limit == 0 && !sort.empty()) {
        select.order_sql = "SELECT rowid" + from + order;
        select.sql = "SELECT " + std::string(columns) + ", rowid" + from + " ORDER BY rowid";
        return select;
    }
    select.sql = "SELECT " + std::string(columns) + from + where + order + " LIMIT ?";
    select.parameters.emplace_back(limit == 0 ? std::int64_t { -1 } : static_cast<std::int64_t>(limit));
    return select;
}

// Refills record from the row, reusing the texts' storage; false for an item of a kind the store
// does not know, which makes no record.
bool fill_record(Record& record, ObjectType type, const Bound& row)
{
    if (type == ObjectType::activity) {
        auto* activity = std::get_if<ActivityRecord>(&record);
        if (activity == nullptr) {
            activity = &record.emplace<ActivityRecord>();
        }
        activity->object_id.assign(row.view(0));
        activity->parent_object_id.assign(row.view(1));
        activity->date_last_modified = row.optional_real(2);
        activity->progress = row.real(3);
        activity->duration = row.real(4);
        if (row.is_null(5)) {
            activity->primary_item_identifier.reset();
        } else if (activity->primary_item_identifier) {
            activity->primary_item_identifier->assign(row.view(5));
        } else {
            activity->primary_item_identifier.emplace(row.view(5));
        }
    } else if (type == ObjectType::context) {
        auto* context = std::get_if<ContextRecord>(&record);
        if (context == nullptr) {
            context = &record.emplace<ContextRecord>();
        }
        context->object_id.assign(row.view(0));
        context->title.assign(row.view(1));
        context->type = row.integer(2);
        context->app_identifier.assign(row.view(3));
    } else if (std::optional<ItemRecord> item = read_item(row, 0)) {
        record = std::move(*item);
    } else {
        return false;
    }
    return true;
}

} // namespace

Result<std::vector<Record>> Store::query(
    ObjectType type, const CompiledPredicate* predicate, std::span<const SortKey> sort, std::size_t limit)
{
    std::vector<Record> records;
    const Status read
        = query_each(type, predicate, sort, limit, [&](const Record& record, std::size_t place) {
              if (place >= records.size()) {
                  records.resize(place + 1);
              }
              records[place] = record;
          });
    if (!read.ok()) {
        return read;
    }
    if (type == ObjectType::activity) {
        const std::scoped_lock lock(impl_->mutex);
        if (Status filled = impl_->fill_additional_items_locked(records); !filled.ok()) {
            return impl_->checked_locked(std::move(filled));
        }
    }
    return records;
}

Status Store::query_each(ObjectType type, const CompiledPredicate* predicate, std::span<const SortKey> sort,
    std::size_t limit, const std::function<void(const Record&, std::size_t place)>& each)
{
    Result<Select> select = select_of(type, predicate, sort, limit);
    if (!select.ok()) {
        return std::move(select).status();
    }
    const std::scoped_lock lock(impl_->mutex);
    Record record;
    if (select->order_sql.empty()) {
        Bound row = impl_->statement_locked(select->sql);
        for (std::size_t i = 0; i < select->parameters.size(); ++i) {
            row.bind(static_cast<int>(i + 1), select->parameters[i]);
        }
        for (std::size_t place = 0; row.step();) {
            if (fill_record(record, type, row)) {
                each(record, place++);
            }
        }
        return impl_->checked_locked(row.status());
    }

    // The two statements read one state of the file: in a transaction of their own unless the
    // store is in one already.
    const bool own_transaction = sqlite3_get_autocommit(impl_->db.get()) != 0;
    if (own_transaction) {
        if (Status begun = impl_->exec_locked("BEGIN"); !begun.ok()) {
            return impl_->checked_locked(std::move(begun));
        }
    }
    Status status;
    {
        std::vector<std::pair<std::int64_t, std::size_t>> places; // rowid, place
        Bound order = impl_->statement_locked(select->order_sql);
        while (order.step()) {
            places.emplace_back(order.integer(0), places.size());
        }
        std::sort(places.begin(), places.end());
        status = order.status();
        if (status.ok()) {
            Bound row = impl_->statement_locked(select->sql);
            const int rowid_column = type == ObjectType::activity ? 6 : type == ObjectType::context ? 4 : 11;
            for (std::size_t k = 0; row.step(); ++k) {
                if (k >= places.size() || row.integer(rowid_column) != places[k].first) {
                    status = Status(support::Code::busy, "the table changed while it was read");
                    break;
                }
                // Only activities and contexts are read this way (items are selected by kind).
                if (fill_record(record, type, row)) {
                    each(record, places[k].second);
                }
            }
            if (status.ok()) {
                status = row.status();
            }
        }
    }
    if (own_transaction) {
        impl_->exec_locked("COMMIT").ignore();
    }
    return impl_->checked_locked(std::move(status));
}

Result<Store::AdditionalItems> Store::additional_items(std::string_view activity_id)
{
    static const std::string sql
        = "SELECT a.item_object_id, i.kind, i.object_id, i.parent_object_id, i.identifier, i.title, "
          "i.date_created, i.score, i.max_score, i.quantity, i.value_type, i.value "
          "FROM activity_additional_items a LEFT JOIN items i ON i.object_id = a.item_object_id "
          "WHERE a.activity_object_id = ? ORDER BY a.position";
    const std::scoped_lock lock(impl_->mutex);
    AdditionalItems found;
    // An item named many times is read once: the rows share it.
    std::unordered_map<std::string, std::size_t> place;
    Bound row = impl_->statement_locked(sql);
    row.bind_text(1, activity_id);
    while (row.step()) {
        std::string id = row.text(0);
        if (const auto known = place.find(id); known != place.end()) {
            found.rows.push_back(known->second);
        } else if (!row.is_null(2)) {
            if (std::optional<ItemRecord> item = read_item(row, 1)) {
                place.emplace(id, found.items.size());
                found.rows.push_back(found.items.size());
                found.items.push_back(std::move(*item));
            }
        }
        found.ids.push_back(std::move(id));
    }
    if (row.failed()) {
        return impl_->checked_locked(row.status());
    }
    return found;
}

std::size_t Store::statements_prepared() const
{
    const std::scoped_lock lock(impl_->mutex);
    return impl_->prepared;
}

struct Store::Import::State {
    Store::Impl& store;
    std::unique_lock<std::mutex> lock;
    Status failure; // the first failure, "FILE: REASON" as the store names its failures
    bool open = false; // inside the import's transaction
    bool back_to_wal = false; // the import runs with a rollback journal on a WAL file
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

    bool failed() const { return !failure.ok(); }

    // Keeps the first failure, with SQLite's reason for it: every later one follows from it.
    bool keep(const Status& status)
    {
        if (!status.ok() && !failed()) {
            failure = Status(status.code(), store.failure_locked(status.message()));
        }
        return !failed();
    }
    // What a write answers: the first failure, or success when done.
    Status outcome(bool done) const
    {
        if (failed()) {
            return failure;
        }
        return done ? Status() : Status(support::Code::invalid_input, "the import is over");
    }

    bool exec(const char* sql) { return !failed() && keep(store.exec_locked(sql)); }

    // The import's own statements, prepared once for its whole run.
    bool prepare(StatementPtr& statement, const std::string& sql)
    {
        if (failed()) {
            return false;
        }
        sqlite3_stmt* raw = nullptr;
        if (const int rc = sqlite3_prepare_v3(store.db.get(), sql.c_str(), static_cast<int>(sql.size()),
                SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
            rc != SQLITE_OK) {
            return keep({ code_of_sqlite(rc), sqlite_reason(store.db.get()) });
        }
        statement.reset(raw);
        return true;
    }

    Bound use(const StatementPtr& statement) { return Bound(store.db.get(), statement.get()); }

    // Steps a bound statement to its end. With conflict, a uniqueness conflict (which the caller
    // resolves) sets it and is kept as no failure.
    bool run(Bound& row, bool* conflict = nullptr)
    {
        const Status status = row.run();
        if (!status.ok() && conflict != nullptr
            && (sqlite3_errcode(store.db.get()) & 0xFF) == SQLITE_CONSTRAINT) {
            *conflict = true;
            return true;
        }
        return keep(status);
    }

    // The secondary indexes of the bulk tables, dropped for the import and made again, sorted,
    // before it commits: much faster than keeping them in order row by row.
    std::vector<std::string> index_sql;

    bool drop_indexes()
    {
        std::vector<std::string> names;
        {
            Bound row = store.statement_locked(
                "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name "
                "IN ('activities', 'activity_additional_items', 'items')");
            while (row.step()) {
                names.push_back(row.text(0));
                index_sql.push_back(row.text(1));
            }
            if (!keep(row.status())) {
                return false;
            }
        }
        for (const std::string& name : names) {
            std::string drop = "DROP INDEX \"";
            for (const char c : name) {
                drop += c == '"' ? std::string("\"\"") : std::string(1, c);
            }
            drop += '"';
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
            keep(store.exec_locked("ROLLBACK"));
        }
        open = false;
        store.forget_cached_locked();
        restore_wal();
    }

    // A bulk load through WAL writes every page twice: into the log, then back into the file at the
    // checkpoint. With a rollback journal it writes each page once, and the journal still keeps what
    // the import overwrites, so a killed import leaves the old store. When another connection has the
    // file open the mode cannot change, and the import runs through WAL.
    void leave_wal()
    {
        back_to_wal = store.journal_mode_locked("PRAGMA journal_mode") == "wal"
            && store.journal_mode_locked("PRAGMA journal_mode = DELETE") == "delete";
    }
    void restore_wal()
    {
        if (std::exchange(back_to_wal, false)) {
            (void)store.journal_mode_locked("PRAGMA journal_mode = WAL");
        }
    }
};

namespace {

// The six columns of an activity row, from parameter first + 1 on.
void bind_activity(Bound& row, int first, const ActivityRecord& activity)
{
    row.bind_kept_text(first + 1, activity.object_id)
        .bind_kept_text(first + 2, activity.parent_object_id)
        .bind_date(first + 3, activity.date_last_modified)
        .bind(first + 4, Scalar { activity.progress })
        .bind(first + 5, Scalar { activity.duration });
    if (activity.primary_item_identifier) {
        row.bind_kept_text(first + 6, *activity.primary_item_identifier);
    } else {
        row.bind(first + 6, Scalar {});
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
    bool conflict = false;
    {
        Bound row = use(insert_activity);
        bind_activity(row, 0, activity);
        run(row, &conflict);
    }
    if (conflict) {
        run(use(delete_additional).bind_kept_text(1, activity.object_id));
        Bound row = use(replace_activity);
        bind_activity(row, 0, activity);
        run(row);
    }
    std::int64_t position = 0;
    for (const std::string& item_id : activity.additional_item_ids) {
        if (failed()) {
            break;
        }
        run(use(insert_additional)
                .bind_kept_text(1, activity.object_id)
                .bind(2, Scalar { position++ })
                .bind_kept_text(3, item_id));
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
                6, count))) {
        return;
    }
    bool conflict = false;
    {
        Bound row = use(rows);
        for (std::size_t i = 0; i < count; ++i) {
            bind_activity(row, static_cast<int>(i) * 6, pending[i]);
        }
        run(row, &conflict);
    }
    if (conflict) {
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
                11, count))) {
        return;
    }
    Bound row = use(statement);
    for (std::size_t i = 0; i < count; ++i) {
        const ItemRecord& item = pending_items[i];
        const int first = static_cast<int>(i) * 11;
        row.bind_kept_text(first + 1, item.object_id)
            .bind_kept_text(first + 2, detail::item_kind_of(item.kind))
            .bind_kept_text(first + 3, item.parent_object_id)
            .bind_kept_text(first + 4, item.identifier)
            .bind_kept_text(first + 5, item.title)
            .bind_date(first + 6, item.date_created)
            .bind(first + 7, Scalar { item.score })
            .bind(first + 8, Scalar { item.max_score })
            .bind(first + 9, Scalar { item.quantity })
            .bind(first + 10, Scalar { item.value_type })
            .bind(first + 11, Scalar { std::int64_t { item.value ? 1 : 0 } });
    }
    run(row);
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
                count))) {
        return;
    }
    Bound row = use(statement);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& [activity, position] = pending_additional[i];
        const int first = static_cast<int>(i) * 3;
        row.bind_kept_text(first + 1, activity->object_id)
            .bind(first + 2, Scalar { static_cast<std::int64_t>(position) })
            .bind_kept_text(first + 3, activity->additional_item_ids[position]);
    }
    run(row);
}

Store::Import::Import(Store& store)
    : state_(std::make_unique<State>(*store.impl_))
{
    State& s = *state_;
    s.leave_wal();
    if (!s.exec("BEGIN IMMEDIATE")) {
        s.restore_wal();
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

Status Store::Import::status() const
{
    return state_->outcome(true);
}

Status Store::Import::clear(Section section)
{
    state_->flush();
    switch (section) {
    case Section::apps:
        return state_->outcome(state_->exec("DELETE FROM apps"));
    case Section::contexts:
        return state_->outcome(state_->exec("DELETE FROM contexts"));
    case Section::activities:
        return state_->outcome(state_->exec("DELETE FROM activities; DELETE FROM activity_additional_items"));
    case Section::items:
        return state_->outcome(state_->exec("DELETE FROM items"));
    case Section::faults:
        return state_->outcome(state_->exec("DELETE FROM faults"));
    }
    return state_->outcome(false);
}

Status Store::Import::set_current_user(const std::optional<std::vector<std::int64_t>>& roles)
{
    State& s = *state_;
    s.flush();
    if (!s.exec("DELETE FROM current_user_roles")) {
        return s.outcome(false);
    }
    {
        Bound row = s.use(s.delete_user);
        s.run(row);
    }
    if (!roles || s.failed()) {
        return s.outcome(!s.failed());
    }
    {
        Bound row = s.use(s.insert_user);
        s.run(row);
    }
    for (const std::int64_t role : *roles) {
        if (s.failed()) {
            break;
        }
        s.run(s.use(s.insert_role).bind(1, Scalar { role }));
    }
    return s.outcome(!s.failed());
}

Status Store::Import::set_browse_sync(bool on)
{
    State& s = *state_;
    s.flush();
    return s.outcome(
        !s.failed() && s.run(s.use(s.set_browse_sync).bind(1, Scalar { std::int64_t { on ? 1 : 0 } })));
}

Status Store::Import::set_fault(std::string_view operation, const Fault& fault)
{
    State& s = *state_;
    s.flush();
    return s.outcome(!s.failed()
        && s.run(s.use(s.set_fault)
                     .bind_kept_text(1, operation)
                     .bind(2, Scalar { fault.delay_ms })
                     .bind(3, Scalar { std::int64_t { fault.error ? 1 : 0 } })));
}

Status Store::Import::put_app(const AppRecord& app)
{
    State& s = *state_;
    s.flush();
    return s.outcome(!s.failed()
        && s.run(
            s.use(s.put_app).bind_kept_text(1, app.app_identifier).bind_kept_text(2, app.bundle_identifier)));
}

Status Store::Import::put_context(const ContextRecord& context)
{
    State& s = *state_;
    s.flush();
    return s.outcome(!s.failed()
        && s.run(s.use(s.put_context)
                     .bind_kept_text(1, context.object_id)
                     .bind_kept_text(2, context.title)
                     .bind(3, Scalar { context.type })
                     .bind_kept_text(4, context.app_identifier)));
}

Status Store::Import::put_activity(const ActivityRecord& activity)
{
    State& s = *state_;
    if (s.failed()) {
        return s.outcome(false);
    }
    s.pending[s.pending_count++] = activity;
    if (s.pending_count == State::batch_activities) {
        s.flush_activities();
    }
    return s.outcome(!s.failed());
}

Status Store::Import::put_item(const ItemRecord& item)
{
    State& s = *state_;
    if (s.failed()) {
        return s.outcome(false);
    }
    s.pending_items[s.pending_item_count++] = item;
    if (s.pending_item_count == State::batch_items) {
        s.flush_items();
    }
    return s.outcome(!s.failed());
}

Status Store::Import::commit()
{
    State& s = *state_;
    s.flush();
    if (!s.open || s.failed()) {
        s.roll_back();
        return s.outcome(false);
    }
    if (!s.make_indexes() || !s.exec("COMMIT")) {
        s.roll_back();
        return s.outcome(false);
    }
    s.open = false;
    s.store.forget_cached_locked();
    s.restore_wal();
    return s.outcome(true);
}

std::vector<std::string> Store::take_failures()
{
    const std::scoped_lock lock(impl_->mutex);
    return std::exchange(impl_->failures, {});
}

} // namespace edvira
