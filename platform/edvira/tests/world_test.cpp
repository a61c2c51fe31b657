// World files: a full world lands in the store, and a wrong one is refused with one line
// naming the file, the place and the fault, leaving the store as it was.
#include "edvira/world.h"

#include <gtest/gtest.h>

namespace edvira {
namespace {

std::unique_ptr<Store> open_store()
{
    Result<std::unique_ptr<Store>> opened = Store::open({});
    EXPECT_TRUE(opened.ok()) << opened.error;
    return std::move(*opened.value);
}

TEST(WorldTest, ImportsEverySection)
{
    const char* world = R"({
      "user": {"roles": [1]},
      "browse_sync": true,
      "apps": [{"appIdentifier": "app.math", "bundleIdentifier": "org.example.math"}],
      "contexts": [{"objectID": "c1", "title": "Fractions", "type": 3, "appIdentifier": "app.math"}],
      "activities": [{"objectID": "a1", "parentObjectID": "c1", "dateLastModified": "2026-03-01T09:30:00Z",
                      "progress": 0.75, "duration": 3725, "primaryActivityItemIdentifier": null,
                      "additionalActivityItems": ["i1"]}],
      "items": [{"kind": "quantity", "objectID": "i1", "parentObjectID": "a1", "identifier": "pages",
                 "title": "Pages read", "dateCreated": "2026-03-01T09:00:00Z", "quantity": 7.5}],
      "faults": {"browseSyncWrite": {"error": true}, "currentUser": {"delay_ms": 150}}
    })";
    auto store = open_store();
    ASSERT_EQ(import_world_text(*store, world, "w.json"), "");
    EXPECT_EQ(*store->current_user_roles().value, std::vector<std::int64_t> { 1 });
    EXPECT_TRUE(*store->browse_sync().value);
    EXPECT_EQ(*store->bundle_identifier_for_app("app.math").value, "org.example.math");
    EXPECT_TRUE(store->fault("browseSyncWrite").value->error);
    EXPECT_EQ(store->fault("currentUser").value->delay_ms, 150);
    const Result<std::vector<Record>> activities = store->query(ObjectType::activity, nullptr, {}, 0);
    ASSERT_TRUE(activities.ok());
    ASSERT_EQ(activities.value->size(), 1U);
    const auto& activity = std::get<ActivityRecord>(activities.value->front());
    EXPECT_EQ(activity.date_last_modified, 1772357400.0);
    EXPECT_FALSE(activity.primary_item_identifier.has_value());
    ASSERT_EQ(activity.additional_items.size(), 1U);
    EXPECT_EQ(activity.additional_items[0].quantity, 7.5);
}

TEST(WorldTest, MissingKeysAreEmptyAndNullUserIsNoUser)
{
    auto store = open_store();
    ASSERT_EQ(import_world_text(*store, R"({"user": null, "activities": [{}]})", "w.json"), "");
    EXPECT_FALSE(store->current_user_roles().value->has_value());
    EXPECT_FALSE(*store->browse_sync().value);
    ASSERT_EQ(import_world_text(*store, R"({"user": {}})", "w.json"), "");
    EXPECT_EQ(*store->current_user_roles().value, std::vector<std::int64_t> {});
}

TEST(WorldTest, RefusesWrongWorldsNamingThePlace)
{
    struct Case {
        const char* json;
        const char* message;
    };
    const std::vector<Case> cases = {
        { "{\n  \"user\": {\"roles\": [1]},\n  oops\n}", "w.json: line 3, column 3: " },
        { "", "w.json: line 1, column 1: " },
        { "[]", "w.json: top level: expected an object" },
        { R"({"user": {"roles": "teacher"}})", "w.json: user.roles: expected an array" },
        { R"({"user": {"roles": [1, "2"]}})", "w.json: user.roles[1]: expected a whole number" },
        { R"({"browse_sync": "yes"})", "w.json: browse_sync: expected true or false" },
        { R"({"contexts": [{}, {"type": 1.5}]})", "w.json: contexts[1].type: expected a whole number" },
        { R"({"activities": [{"progress": "half"}]})", "w.json: activities[0].progress: expected a number" },
        { R"({"activities": [{"dateLastModified": "yesterday"}]})",
            "w.json: activities[0].dateLastModified: expected an RFC 3339 date, got \"yesterday\"" },
        { R"({"activities": [{"additionalActivityItems": [1]}]})",
            "w.json: activities[0].additionalActivityItems[0]: expected a text" },
        { R"({"items": [{"kind": "grade"}]})",
            "w.json: items[0].kind: expected \"score\", \"quantity\" or \"binary\"" },
        { R"({"items": [{"kind": "binary", "value": 1}]})",
            "w.json: items[0].value: expected true or false" },
        { R"({"faults": {"query:EDVUser": {}}})", "w.json: faults.query:EDVUser: unknown operation" },
        { R"({"faults": {"currentUser": {"delay_ms": -5}}})",
            "w.json: faults.currentUser.delay_ms: expected a delay of 0 or more" },
        { R"({"apps": {}})", "w.json: apps: expected an array" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto store = open_store();
        EXPECT_TRUE(store->set_current_user(std::vector<std::int64_t> { 2 }).ok());
        const std::string error = import_world_text(*store, c.json, "w.json");
        EXPECT_EQ(error.substr(0, std::string(c.message).size()), c.message) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(*store->current_user_roles().value, std::vector<std::int64_t> { 2 }) << "store changed";
    }
}

TEST(WorldTest, NamesAFileThatCannotBeRead)
{
    const std::string directory = std::filesystem::temp_directory_path().string(); // reads as nothing
    for (const std::string& file : { std::string("/nonexistent/w.json"), directory }) {
        SCOPED_TRACE(file);
        auto store = open_store();
        EXPECT_TRUE(store->set_current_user(std::vector<std::int64_t> { 2 }).ok());
        EXPECT_EQ(import_world_file(*store, file), file + ": cannot be read");
        EXPECT_EQ(*store->current_user_roles().value, std::vector<std::int64_t> { 2 }) << "store changed";
    }
}

} // namespace
} // namespace edvira
