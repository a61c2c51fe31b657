#include "edvira/world.h"

#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace edvira {
namespace {

using nlohmann::json;

// A wrong value somewhere in the world, with its place.
struct WorldError : std::runtime_error {
    WorldError(std::string place_, const std::string& what)
        : std::runtime_error(what)
        , place(std::move(place_))
    {
    }
    std::string place;
};

// A store call that failed, carried out of the import to its one report.
struct StoreFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void check(const Status& status)
{
    if (!status.ok()) {
        throw StoreFailure(status.error);
    }
}

constexpr std::array fault_operations {
    std::string_view { "currentUser" },
    std::string_view { "browseSyncRead" },
    std::string_view { "browseSyncWrite" },
    std::string_view { "query:EDVActivity" },
    std::string_view { "query:EDVContext" },
    std::string_view { "query:EDVScoreItem" },
    std::string_view { "query:EDVQuantityItem" },
    std::string_view { "query:EDVBinaryItem" },
};

// Reads typed members of one JSON object, naming the place of a wrong one.
class Reader {
public:
    Reader(const json& object, std::string place)
        : object_(object)
        , place_(std::move(place))
    {
        if (!object_.is_object()) {
            throw WorldError(place_, "expected an object");
        }
    }

    std::string at(std::string_view key) const
    {
        return place_.empty() ? std::string(key) : place_ + "." + std::string(key);
    }

    const json* find(std::string_view key) const
    {
        const auto found = object_.find(key);
        return found == object_.end() ? nullptr : &*found;
    }

    std::string text(std::string_view key) const
    {
        const json* value = find(key);
        if (value == nullptr || value->is_null()) {
            return {};
        }
        if (!value->is_string()) {
            throw WorldError(at(key), "expected a text");
        }
        return value->get<std::string>();
    }

    std::optional<std::string> optional_text(std::string_view key) const
    {
        const json* value = find(key);
        if (value == nullptr || value->is_null()) {
            return std::nullopt;
        }
        return text(key);
    }

    double number(std::string_view key) const
    {
        const json* value = find(key);
        if (value == nullptr || value->is_null()) {
            return 0;
        }
        if (!value->is_number()) {
            throw WorldError(at(key), "expected a number");
        }
        return value->get<double>();
    }

    std::int64_t integer(std::string_view key) const
    {
        const json* value = find(key);
        if (value == nullptr || value->is_null()) {
            return 0;
        }
        if (!value->is_number_integer()) {
            throw WorldError(at(key), "expected a whole number");
        }
        return value->get<std::int64_t>();
    }

    bool boolean(std::string_view key) const
    {
        const json* value = find(key);
        if (value == nullptr || value->is_null()) {
            return false;
        }
        if (!value->is_boolean()) {
            throw WorldError(at(key), "expected true or false");
        }
        return value->get<bool>();
    }

    std::optional<double> date(std::string_view key) const
    {
        const std::optional<std::string> value = optional_text(key);
        if (!value) {
            return std::nullopt;
        }
        const std::optional<double> seconds = parse_rfc3339(*value);
        if (!seconds) {
            throw WorldError(at(key), "expected an RFC 3339 date, got \"" + *value + "\"");
        }
        return seconds;
    }

    // The array under key (absent or null reads as empty).
    const json& array(std::string_view key) const
    {
        static const json empty = json::array();
        const json* value = find(key);
        if (value == nullptr || value->is_null()) {
            return empty;
        }
        if (!value->is_array()) {
            throw WorldError(at(key), "expected an array");
        }
        return *value;
    }

private:
    const json& object_;
    std::string place_;
};

std::string indexed(std::string_view list, std::size_t index)
{
    return std::string(list) + "[" + std::to_string(index) + "]";
}

void import_user(Store& store, const Reader& world)
{
    const json* user = world.find("user");
    if (user == nullptr || user->is_null()) {
        check(store.set_current_user(std::nullopt));
        return;
    }
    const Reader reader(*user, "user");
    std::vector<std::int64_t> roles;
    const json& list = reader.array("roles");
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_number_integer()) {
            throw WorldError(indexed("user.roles", i), "expected a whole number");
        }
        roles.push_back(list[i].get<std::int64_t>());
    }
    check(store.set_current_user(roles));
}

void import_faults(Store& store, const Reader& world)
{
    const json* faults = world.find("faults");
    if (faults == nullptr || faults->is_null()) {
        return;
    }
    if (!faults->is_object()) {
        throw WorldError("faults", "expected an object");
    }
    for (const auto& [operation, value] : faults->items()) {
        const std::string place = "faults." + operation;
        if (!is_fault_operation(operation)) {
            throw WorldError(place, "unknown operation");
        }
        const Reader reader(value, place);
        const std::int64_t delay = reader.integer("delay_ms");
        if (delay < 0) {
            throw WorldError(reader.at("delay_ms"), "expected a delay of 0 or more");
        }
        check(store.set_fault(operation, Fault { delay, reader.boolean("error") }));
    }
}

ItemRecord read_item(const Reader& reader)
{
    ItemRecord item;
    const std::string kind = reader.text("kind");
    if (kind == "score") {
        item.kind = ObjectType::score_item;
        item.score = reader.number("score");
        item.max_score = reader.number("maxScore");
    } else if (kind == "quantity") {
        item.kind = ObjectType::quantity_item;
        item.quantity = reader.number("quantity");
    } else if (kind == "binary") {
        item.kind = ObjectType::binary_item;
        item.value_type = reader.integer("valueType");
        item.value = reader.boolean("value");
    } else {
        throw WorldError(reader.at("kind"), "expected \"score\", \"quantity\" or \"binary\"");
    }
    item.object_id = reader.text("objectID");
    item.parent_object_id = reader.text("parentObjectID");
    item.identifier = reader.text("identifier");
    item.title = reader.text("title");
    item.date_created = reader.date("dateCreated");
    return item;
}

void import_objects(Store& store, const Reader& world)
{
    const json& apps = world.array("apps");
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const Reader reader(apps[i], indexed("apps", i));
        check(store.put_app({ reader.text("appIdentifier"), reader.text("bundleIdentifier") }));
    }
    const json& contexts = world.array("contexts");
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        const Reader reader(contexts[i], indexed("contexts", i));
        check(store.put_context({ reader.text("objectID"), reader.text("title"), reader.integer("type"),
            reader.text("appIdentifier") }));
    }
    const json& activities = world.array("activities");
    for (std::size_t i = 0; i < activities.size(); ++i) {
        const Reader reader(activities[i], indexed("activities", i));
        ActivityRecord activity;
        activity.object_id = reader.text("objectID");
        activity.parent_object_id = reader.text("parentObjectID");
        activity.date_last_modified = reader.date("dateLastModified");
        activity.progress = reader.number("progress");
        activity.duration = reader.number("duration");
        activity.primary_item_identifier = reader.optional_text("primaryActivityItemIdentifier");
        const json& additional = reader.array("additionalActivityItems");
        for (std::size_t j = 0; j < additional.size(); ++j) {
            if (!additional[j].is_string()) {
                throw WorldError(indexed(reader.at("additionalActivityItems"), j), "expected a text");
            }
            activity.additional_item_ids.push_back(additional[j].get<std::string>());
        }
        check(store.put_activity(activity));
    }
    const json& items = world.array("items");
    for (std::size_t i = 0; i < items.size(); ++i) {
        check(store.put_item(read_item(Reader(items[i], indexed("items", i)))));
    }
}

// "line L, column C" of a byte offset into text.
std::string line_and_column(std::string_view text, std::size_t offset)
{
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// nlohmann's parse messages start "[json.exception.parse_error.101] parse error at line 1, column 2: ";
// keep what follows the last ": ".
std::string parse_reason(const std::string& message)
{
    const std::size_t colon = message.rfind(": ");
    return colon == std::string::npos ? message : message.substr(colon + 2);
}

} // namespace

bool is_fault_operation(std::string_view operation)
{
    for (const std::string_view known : fault_operations) {
        if (known == operation) {
            return true;
        }
    }
    return false;
}

std::string import_world_text(Store& store, std::string_view text, std::string_view file_name)
{
    const std::string prefix = std::string(file_name) + ": ";
    json world;
    try {
        world = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& error) {
        const std::size_t offset = error.byte == 0 ? 0 : error.byte - 1;
        return prefix + line_and_column(text, offset) + ": " + parse_reason(error.what());
    }
    try {
        const Reader reader(world, "");
        check(store.begin());
        try {
            check(store.clear());
            import_user(store, reader);
            check(store.set_browse_sync(reader.boolean("browse_sync")));
            import_objects(store, reader);
            import_faults(store, reader);
            check(store.commit());
        } catch (...) {
            (void)store.rollback();
            throw;
        }
    } catch (const WorldError& error) {
        return prefix + (error.place.empty() ? std::string("top level") : error.place) + ": " + error.what();
    } catch (const std::exception& error) {
        return prefix + "store: " + error.what();
    }
    return {};
}

std::string import_world_file(Store& store, const std::filesystem::path& file)
{
    // A directory opens as a stream that reads nothing, which would pass for an empty file.
    std::error_code ignored;
    std::ifstream in(file, std::ios::binary);
    if (!in || std::filesystem::is_directory(file, ignored)) {
        return file.string() + ": cannot be read";
    }
    std::ostringstream text;
    text << in.rdbuf();
    return import_world_text(store, text.str(), file.string());
}

} // namespace edvira
