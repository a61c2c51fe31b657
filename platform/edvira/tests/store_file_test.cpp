// Store files on disk: which files become or stay a store and which are refused untouched, how
// the faults of a real file (read-only, full, locked by another connection, damaged, missing a
// column) come back as errors, also from a world's import, and two connections sharing one file.
#include <edvira/data_store.h>
#include <edvira/store.h>
#include <edvira/world.h>

#include "support/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace edvira {
namespace {

std::string bytes_of(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A connection of its own to a file, as another process (or the sqlite3 shell) would have.
class Connection {
public:
    explicit Connection(const std::filesystem::path& file)
    {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The error text, or empty.
    std::string exec(const std::string& sql)
    {
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        std::string text = rc == SQLITE_OK ? "" : (message != nullptr ? message : "error");
        sqlite3_free(message);
        return text;
    }
    std::string text(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW) {
            const auto* data = sqlite3_column_text(statement, 0);
            out = data != nullptr ? reinterpret_cast<const char*>(data) : "";
        }
        sqlite3_finalize(statement);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

class StoreFileTest : public ::testing::Test {
public:
    std::unique_ptr<Store> open(const OpenOptions& options = {})
    {
        Result<std::unique_ptr<Store>> opened = Store::open(file(), options);
        EXPECT_TRUE(opened.ok()) << opened.message();
        return opened.ok() ? std::move(*opened) : nullptr;
    }
    // A store file with a teacher, the setting on and one activity; closed again.
    void make_store()
    {
        auto store = open();
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->set_current_user(std::vector<std::int64_t> { 2 }).ok());
        ASSERT_TRUE(store->set_browse_sync(true).ok());
        ASSERT_TRUE(store->put_activity({ "a1", "c1", 100, 0.5, 60, std::nullopt, {}, {} }).ok());
    }
    std::filesystem::path file() const { return dir / "store.db"; }

    const support::testing::TempDir made { "edvira_store" };
    const std::filesystem::path dir = made.path();
};

// One table of every kind of file: what opening it gives, and that a refused file keeps its bytes.
TEST_F(StoreFileTest, BecomesAStoreOnlyWhenTheFileIsNewEmptyOrAnOlderStore)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make; // null: no file at all
        const char* refusal; // a piece of the refusal, or null when the file opens as a store
        support::Code code = support::Code::ok; // the refusal's
    };
    const auto sql = [](const std::string& text) {
        return [text](const std::filesystem::path& f) { ASSERT_EQ(Connection(f).exec(text), ""); };
    };
    const std::vector<Case> cases = {
        { "no file", nullptr, nullptr },
        { "empty file", [](const std::filesystem::path& f) { std::ofstream { f }; }, nullptr },
        { "another application's database",
            sql("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x')"),
            "tables of another application", support::Code::invalid_input },
        // Our stamp does not make another application's tables ours, whatever the version says.
        { "our id and a table of another application",
            sql("PRAGMA application_id = " + std::to_string(Store::application_id) + "; CREATE TABLE x (a)"),
            "not a store: the file holds tables of another application", support::Code::invalid_input },
        { "a store of this version and a table of another application",
            [](const std::filesystem::path& f) {
                ASSERT_TRUE(Store::open(f).ok());
                ASSERT_EQ(Connection(f).exec("CREATE TABLE x (a)"), "");
            },
            "not a store: the file holds tables of another application", support::Code::invalid_input },
        // An empty database, but stamped by someone else.
        { "another application's id", sql("PRAGMA application_id = 1234"), "application id 1234",
            support::Code::invalid_input },
        { "a newer schema",
            sql("PRAGMA application_id = " + std::to_string(Store::application_id)
                + "; PRAGMA user_version = " + std::to_string(Store::schema_version + 1)),
            "newer version", support::Code::unsupported },
        { "not a database",
            [](const std::filesystem::path& f) { std::ofstream(f) << "just some text, not SQLite\n"; },
            "not a database", support::Code::corrupt },
        // Stamped as a store of this schema, but one of its tables cannot be parsed: refused when
        // opened, not at its first query.
        { "a store whose schema is damaged",
            [](const std::filesystem::path& f) {
                ASSERT_TRUE(Store::open(f).ok());
                ASSERT_EQ(Connection(f).exec("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
                                             "'CREATE TABLX settings (key)' WHERE name = 'settings'"),
                    "");
            },
            "malformed database schema (settings)", support::Code::corrupt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file());
        if (c.make) {
            c.make(file());
        }
        const std::string before = bytes_of(file());
        Result<std::unique_ptr<Store>> opened = Store::open(file());
        if (c.refusal == nullptr) {
            ASSERT_TRUE(opened.ok()) << opened.message();
            EXPECT_TRUE((*opened)->set_browse_sync(true).ok());
            opened->reset();
            Connection check(file());
            EXPECT_EQ(check.text("PRAGMA application_id"), std::to_string(Store::application_id));
            EXPECT_EQ(check.text("PRAGMA user_version"), std::to_string(Store::schema_version));
            EXPECT_EQ(check.text("PRAGMA journal_mode"), "wal");
            continue;
        }
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.code(), c.code) << support::code_name(opened.code());
        EXPECT_EQ(opened.message().rfind(file().string() + ": ", 0), 0U) << opened.message();
        EXPECT_NE(opened.message().find(c.refusal), std::string::npos) << opened.message();
        EXPECT_EQ(opened.message().find('\n'), std::string::npos);
        EXPECT_EQ(bytes_of(file()), before) << "a refused file was changed";
    }
}

// A store written before files had an identity: its tables are ours, its stamp is missing.
TEST_F(StoreFileTest, StampsAnOlderStoreKeepingItsContent)
{
    make_store();
    {
        Connection old(file());
        ASSERT_EQ(
            old.exec("PRAGMA journal_mode = DELETE; PRAGMA application_id = 0; PRAGMA user_version = 0"), "");
    }
    // Opened read-only it cannot be brought up to date, and is left alone.
    const std::string before = bytes_of(file());
    EXPECT_FALSE(Store::open(file(), { .read_only = true }).ok());
    EXPECT_EQ(bytes_of(file()), before);

    auto store = open();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(*store->current_user_roles(), std::vector<std::int64_t> { 2 });
    EXPECT_TRUE(*store->browse_sync());
    store.reset();
    EXPECT_EQ(Connection(file()).text("PRAGMA user_version"), std::to_string(Store::schema_version));
}

// Each fault of the real file comes back from the call as "FILE: REASON", is kept once for the
// program to report, and the store goes on answering what it still can.
TEST_F(StoreFileTest, AnswersTheFaultsOfARealFileAsErrors)
{
    struct Case {
        const char* name;
        // Breaks the store file (closed) and opens the store on it, or answers null.
        std::function<std::unique_ptr<Store>(StoreFileTest&)> open_broken;
        std::function<Status(Store&)> act; // the failing call
        const char* reason;
        support::Code code; // SQLite's code as the store answers it
    };
    const auto write_setting = [](Store& store) { return store.set_browse_sync(false); };
    const auto query_activities
        = [](Store& store) { return store.query(ObjectType::activity, nullptr, {}, 0).status(); };
    const std::vector<Case> cases = {
        // Root writes through a mode of 0444, so as root the file is opened read-only instead.
        { "read-only file",
            [](StoreFileTest& t) {
                if (::geteuid() == 0) {
                    return t.open({ .read_only = true });
                }
                std::filesystem::permissions(t.file(),
                    std::filesystem::perms::owner_read | std::filesystem::perms::group_read
                        | std::filesystem::perms::others_read);
                return t.open();
            },
            write_setting, "readonly database", support::Code::read_only },
        // The file may not grow by a page: the disk is "full".
        { "full disk",
            [](StoreFileTest& t) {
                const std::string pages = Connection(t.file()).text("PRAGMA page_count");
                return t.open({ .max_pages = std::stoll(pages) });
            },
            [](Store& store) {
                return store.put_activity({ std::string(100000, 'x'), "c1", 1, 0, 0, std::nullopt, {}, {} });
            },
            "full", support::Code::full },
        { "missing column",
            [](StoreFileTest& t) {
                EXPECT_EQ(Connection(t.file()).exec("ALTER TABLE activities DROP COLUMN progress"), "");
                return t.open();
            },
            query_activities, "no such column: progress", support::Code::invalid_input },
        { "damaged table page",
            [](StoreFileTest& t) {
                Connection db(t.file());
                const long page
                    = std::stol(db.text("SELECT rootpage FROM sqlite_schema WHERE name = 'activities'"));
                const long size = std::stol(db.text("PRAGMA page_size"));
                EXPECT_EQ(db.exec("PRAGMA journal_mode = DELETE"), "");
                std::fstream f(t.file(), std::ios::in | std::ios::out | std::ios::binary);
                f.seekp((page - 1) * size);
                const std::string junk(static_cast<std::size_t>(size), '\x5a');
                f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
                f.close();
                return t.open();
            },
            query_activities, "malformed", support::Code::corrupt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        make_store();
        std::unique_ptr<Store> store = c.open_broken(*this);
        ASSERT_NE(store, nullptr);
        const Status failed = c.act(*store);
        EXPECT_EQ(failed.code(), c.code) << support::code_name(failed.code());
        const std::string& error = failed.message();
        EXPECT_EQ(error.rfind(file().string() + ": ", 0), 0U) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(store->take_failures(), std::vector<std::string> { error });
        EXPECT_EQ(store->take_failures(), std::vector<std::string> {});
        EXPECT_EQ(*store->current_user_roles(), std::vector<std::int64_t> { 2 }) << "the store stopped";
    }
}

// A world imported into a file that refuses its writes: the import's one report names the file
// and SQLite's reason for the write that failed, the store keeps that failure once for the
// program, and the file keeps its content.
TEST_F(StoreFileTest, AWorldImportReportsTheFaultOfTheFile)
{
    struct Case {
        const char* name;
        OpenOptions (*options)(StoreFileTest&);
        bool locked; // another connection holds the write lock throughout
        const char* reason;
        support::Code code;
    };
    const std::vector<Case> cases = {
        { "read-only", [](StoreFileTest&) { return OpenOptions { .read_only = true }; }, false,
            "readonly database", support::Code::read_only },
        { "full disk",
            [](StoreFileTest& t) {
                return OpenOptions { .max_pages
                    = std::stoll(Connection(t.file()).text("PRAGMA page_count")) };
            },
            false, "database or disk is full", support::Code::full },
        { "locked",
            [](StoreFileTest&) { return OpenOptions { .busy_timeout = std::chrono::milliseconds(0) }; }, true,
            "database is locked", support::Code::busy },
    };
    // Activities of texts as long as a world may hold, more than the file has room for.
    std::string records;
    for (char c = 'a'; c < 'a' + 25; ++c) {
        records
            += std::string(records.empty() ? "" : ",") + R"({"objectID": ")" + std::string(4096, c) + R"("})";
    }
    const std::string world = R"({"user": {"roles": [1]}, "activities": [)" + records + "]}";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        make_store();
        std::unique_ptr<Store> store = open(c.options(*this));
        ASSERT_NE(store, nullptr);
        std::optional<Connection> other;
        if (c.locked) {
            other.emplace(file());
            ASSERT_EQ(other->exec("BEGIN IMMEDIATE"), "");
        }
        const Status imported = import_world_text(*store, world, "w.json");
        other.reset();
        EXPECT_EQ(imported.code(), c.code) << support::code_name(imported.code());
        const std::string& report = imported.message();
        const std::vector<std::string> failures = store->take_failures();
        ASSERT_EQ(failures.size(), 1U) << report;
        EXPECT_EQ(failures[0].rfind(file().string() + ": ", 0), 0U) << failures[0];
        EXPECT_NE(failures[0].find(c.reason), std::string::npos) << failures[0];
        EXPECT_EQ(report, "w.json: store: " + failures[0]);
        EXPECT_EQ(*store->current_user_roles(), std::vector<std::int64_t> { 2 });
        const auto activities = store->query(ObjectType::activity, nullptr, {}, 0);
        ASSERT_TRUE(activities.ok()) << activities.message();
        ASSERT_EQ(activities->size(), 1U);
        EXPECT_EQ(std::get<ActivityRecord>(activities->front()).object_id, "a1");
    }
}

// Another connection holding the write lock makes a write fail after the busy timeout, not
// wait for ever nor end the process; once the lock is gone the same write succeeds.
TEST_F(StoreFileTest, FailsAWriteWhileAnotherConnectionHoldsTheLock)
{
    make_store();
    auto store = open({ .busy_timeout = std::chrono::milliseconds(0) });
    ASSERT_NE(store, nullptr);
    Connection other(file());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), "");
    const Status locked = store->set_browse_sync(false);
    EXPECT_EQ(locked.code(), support::Code::busy);
    EXPECT_NE(locked.message().find("database is locked"), std::string::npos) << locked.message();
    EXPECT_TRUE(*store->browse_sync()) << "a reader waits for no writer";
    ASSERT_EQ(other.exec("COMMIT"), "");
    EXPECT_TRUE(store->set_browse_sync(false).ok());
    EXPECT_FALSE(*store->browse_sync());
}

// Two stores on one file, as two processes would have: a reader in the middle of a read does
// not stop the other's write, and the faults and apps one caches are read again after the
// other changes them.
TEST_F(StoreFileTest, SharesOneFileBetweenConnections)
{
    make_store();
    auto first = open({ .busy_timeout = std::chrono::milliseconds(0) });
    auto second = open({ .busy_timeout = std::chrono::milliseconds(0) });
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->fault("currentUser")->delay_ms, 0);
    EXPECT_EQ(*first->bundle_identifier_for_app("app.math"), std::nullopt);

    {
        Connection reader(file());
        ASSERT_EQ(reader.exec("BEGIN; SELECT count(*) FROM activities"), "");
        EXPECT_TRUE(second->set_fault("currentUser", { 150, true }).ok());
        EXPECT_TRUE(second->put_app({ "app.math", "org.example.Math" }).ok());
        ASSERT_EQ(reader.exec("COMMIT"), "");
    }
    EXPECT_EQ(first->fault("currentUser")->delay_ms, 150);
    EXPECT_TRUE(first->fault("currentUser")->error);
    EXPECT_EQ(*first->bundle_identifier_for_app("app.math"), "org.example.Math");
    EXPECT_TRUE(first->set_browse_sync(false).ok());
    EXPECT_FALSE(*second->browse_sync());
}

// Through the store's classes: a write the file refuses reaches the completion as an EDVError,
// and the setting stays as stored.
TEST_F(StoreFileTest, AnswersAFailedWriteThroughItsCompletion)
{
    make_store();
    std::shared_ptr<Store> storage = open({ .busy_timeout = std::chrono::milliseconds(0) });
    ASSERT_NE(storage, nullptr);
    Connection other(file());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), "");
    dispatch::VirtualTime time;
    auto store = EDVDataStore::install(storage, time.clock());
    dispatch::Semaphore done(time.clock());
    rt::Id answered;
    store->setShouldSyncTeacherBrowsedContexts_completion(
        false, rt::make_block<void(rt::Id)>([&](const rt::Id& error) {
            answered = error;
            done.signal();
        }));
    done.wait();
    EDVDataStore::uninstall();
    ASSERT_NE(dynamic_cast<const EDVError*>(answered.get()), nullptr);
    EXPECT_NE(answered->description().find("database is locked"), std::string::npos)
        << answered->description();
    ASSERT_EQ(other.exec("ROLLBACK"), "");
    EXPECT_TRUE(*storage->browse_sync());
}

} // namespace
} // namespace edvira
