#include "edvira/world.h"

#include "support/json_pull.h"
#include "support/visible.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace edvira {
namespace {

using support::JsonFault;
using support::JsonPull;
using Event = JsonPull::Event;

// A wrong value somewhere in the world, with its place.
struct WorldError {
    std::string place;
    std::string what;
};

// The first wrong value found; reading stops at it, and nothing after it is written.
class Wrong {
public:
    void note(std::string place, std::string what)
    {
        if (!first_) {
            first_ = WorldError { std::move(place), std::move(what) };
        }
    }
    explicit operator bool() const { return first_.has_value(); }
    const WorldError& first() const { return *first_; }

private:
    std::optional<WorldError> first_;
};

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

constexpr std::size_t max_shown = 64; // characters of text from the file in a message

std::string visible(std::string_view text)
{
    return support::visible(text, { .max_characters = max_shown });
}

std::string quoted(std::string_view text)
{
    return "\"" + support::visible(text, { .escape_quotes = true, .max_characters = max_shown }) + "\"";
}

// A place in the world: a section or a fault's operation, an index in a list, and a key.
struct Path {
    std::string_view head;
    std::size_t index = none;
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    std::string text() const
    {
        std::string out(head);
        if (index != none) {
            out += "[" + std::to_string(index) + "]";
        }
        return out;
    }
    std::string at(std::string_view key) const { return text() + "." + std::string(key); }
};

// One value as read: a scalar, or the kind of a container (which was skipped).
struct Token {
    Event kind = Event::null;
    std::string text;
    double real = 0;
    std::int64_t integer = 0;
    bool is_integer = false;
    bool integer_fits = false;
    bool boolean = false;

    void read(JsonPull& json, Event event)
    {
        kind = event;
        switch (event) {
        case Event::text:
            text.assign(json.text_view());
            break;
        case Event::number:
            real = json.real();
            integer = json.integer();
            is_integer = json.is_integer();
            integer_fits = json.integer_fits();
            break;
        case Event::boolean:
            boolean = json.boolean();
            break;
        default:
            json.skip_rest(event);
            break;
        }
    }
};

// The members of one object that the reader knows, read whole before any is looked at, so that
// the last of equal keys wins and faults are named in a fixed order, whatever the file's order.
// A list member keeps its elements; unknown members are read past.
template <std::size_t N> class Fields {
public:
    struct Field {
        std::string_view name;
        bool list = false;
        bool present = false;
        Token value; // for a list: its kind (array_begin when it is one)
        std::vector<Token> elements;
        std::size_t count = 0;
    };

    explicit Fields(const std::array<std::pair<std::string_view, bool>, N>& names)
    {
        for (std::size_t i = 0; i < N; ++i) {
            fields_[i].name = names[i].first;
            fields_[i].list = names[i].second;
        }
    }

    // After object_begin: reads to the object's end.
    void read(JsonPull& json)
    {
        for (Field& field : fields_) {
            field.present = false;
            field.count = 0;
        }
        for (Event event = json.next(); event != Event::object_end; event = json.next()) {
            Field* field = find(json.text_view());
            if (field == nullptr) {
                json.skip_value();
                continue;
            }
            field->present = true;
            field->count = 0;
            const Event value = json.next();
            if (field->list && value == Event::array_begin) {
                field->value.kind = value;
                for (Event element = json.next(); element != Event::array_end; element = json.next()) {
                    if (field->count == field->elements.size()) {
                        field->elements.emplace_back();
                    }
                    field->elements[field->count++].read(json, element);
                }
            } else {
                field->value.read(json, value);
            }
        }
    }

    const Field& operator[](std::size_t i) const { return fields_[i]; }

private:
    Field* find(std::string_view key)
    {
        for (Field& field : fields_) {
            if (field.name == key) {
                return &field;
            }
        }
        return nullptr;
    }

    std::array<Field, N> fields_;
};

// The typed readers. A member is given as its token, null when it is absent; absent or null
// reads as empty, any other kind is refused. place() names the member, made only when it is wrong.
bool is_empty(const Token* token)
{
    return token == nullptr || token->kind == Event::null;
}

// A title, an identifier or any other text of a world is bounded, so that the rows that share an item
// cannot multiply a large one.
template <typename Place> void bound_text(std::string_view text, const Place& place, Wrong& wrong)
{
    if (text.size() > max_world_text_bytes) {
        wrong.note(place(), "expected a text of at most " + std::to_string(max_world_text_bytes) + " bytes");
    }
}

template <typename Place> std::string_view text_of(const Token* token, const Place& place, Wrong& wrong)
{
    if (is_empty(token)) {
        return {};
    }
    if (token->kind != Event::text) {
        wrong.note(place(), "expected a text");
        return {};
    }
    bound_text(token->text, place, wrong);
    return token->text;
}

template <typename Place>
std::optional<std::string_view> optional_text_of(const Token* token, const Place& place, Wrong& wrong)
{
    if (is_empty(token)) {
        return std::nullopt;
    }
    return text_of(token, place, wrong);
}

template <typename Place> double number_of(const Token* token, const Place& place, Wrong& wrong)
{
    if (is_empty(token)) {
        return 0;
    }
    if (token->kind != Event::number) {
        wrong.note(place(), "expected a number");
        return 0;
    }
    return token->real;
}

template <typename Place> std::int64_t integer_of(const Token* token, const Place& place, Wrong& wrong)
{
    if (is_empty(token)) {
        return 0;
    }
    if (token->kind != Event::number || !token->is_integer) {
        wrong.note(place(), "expected a whole number");
        return 0;
    }
    if (!token->integer_fits) {
        wrong.note(place(), "expected a whole number from -9223372036854775808 to 9223372036854775807");
        return 0;
    }
    return token->integer;
}

template <typename Place> bool boolean_of(const Token* token, const Place& place, Wrong& wrong)
{
    if (is_empty(token)) {
        return false;
    }
    if (token->kind != Event::boolean) {
        wrong.note(place(), "expected true or false");
        return false;
    }
    return token->boolean;
}

template <typename Place> std::optional<double> date_of(const Token* token, const Place& place, Wrong& wrong)
{
    const std::optional<std::string_view> value = optional_text_of(token, place, wrong);
    if (!value) {
        return std::nullopt;
    }
    const std::optional<double> seconds = parse_rfc3339(*value);
    if (!seconds) {
        wrong.note(place(), "expected an RFC 3339 date, got " + quoted(*value));
    }
    return seconds;
}

// A member of a record at a path, for the readers above.
template <typename Field> struct Member {
    const Path& path;
    const Field& field;
    Wrong& wrong;

    const Token* token() const { return field.present ? &field.value : nullptr; }
    std::string place() const { return path.at(field.name); }
    auto placer() const
    {
        return [this] { return place(); };
    }
    std::string_view text() const { return text_of(token(), placer(), wrong); }
    std::optional<std::string_view> optional_text() const
    {
        return optional_text_of(token(), placer(), wrong);
    }
    double number() const { return number_of(token(), placer(), wrong); }
    std::int64_t integer() const { return integer_of(token(), placer(), wrong); }
    bool boolean() const { return boolean_of(token(), placer(), wrong); }
    std::optional<double> date() const { return date_of(token(), placer(), wrong); }

    // A list member: its length (absent or null reads as empty).
    std::size_t size() const
    {
        if (is_empty(token())) {
            return 0;
        }
        if (field.value.kind != Event::array_begin) {
            wrong.note(place(), "expected an array");
            return 0;
        }
        return field.count;
    }
    const Token* element(std::size_t i) const { return &field.elements[i]; }
    auto element_placer(std::size_t i) const
    {
        return [this, i] { return place() + "[" + std::to_string(i) + "]"; };
    }
};

// One write of a world to the store, in the file's order: the kind says which fields hold it.
struct Write {
    enum class Kind { clear, user, browse_sync, fault, app, context, activity, item };
    Kind kind = Kind::clear;
    Store::Import::Section section = Store::Import::Section::apps;
    std::optional<std::vector<std::int64_t>> roles;
    bool on = false;
    std::string operation;
    Fault fault;
    AppRecord app;
    ContextRecord context;
    ActivityRecord activity;
    ItemRecord item;
};

// Hands the writes from the reading thread to the writing one, a batch at a time, so that the
// file is read and checked while SQLite writes what came before. A few batches go round and round,
// and their records keep their capacity from one use to the next.
class WritePipe {
public:
    // Large enough that the threads wake each other seldom.
    static constexpr std::size_t batch_size = 1024;
    struct Batch {
        std::vector<Write> writes = std::vector<Write>(batch_size);
        std::size_t count = 0;
    };

    WritePipe()
    {
        for (Batch& batch : batches_) {
            free_.push_back(&batch);
        }
    }

    // The reader's side. A batch to fill; null once the writer has given up.
    Batch* empty_batch()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return abandoned_ || !free_.empty(); });
        if (abandoned_) {
            return nullptr;
        }
        Batch* batch = free_.front();
        free_.pop_front();
        batch->count = 0;
        return batch;
    }
    void send(Batch* batch)
    {
        const std::scoped_lock lock(mutex_);
        full_.push_back(batch);
        changed_.notify_all();
    }
    void close()
    {
        const std::scoped_lock lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // The writer's side. The next batch in order; null once the reader has closed and all are taken.
    Batch* full_batch()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || !full_.empty(); });
        if (full_.empty()) {
            return nullptr;
        }
        Batch* batch = full_.front();
        full_.pop_front();
        return batch;
    }
    void recycle(Batch* batch)
    {
        const std::scoped_lock lock(mutex_);
        free_.push_back(batch);
        changed_.notify_all();
    }
    void abandon()
    {
        const std::scoped_lock lock(mutex_);
        abandoned_ = true;
        changed_.notify_all();
    }

private:
    std::array<Batch, 4> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch*> free_;
    std::deque<Batch*> full_;
    bool closed_ = false;
    bool abandoned_ = false;
};

// The reader's end of the pipe: each write takes the next slot of the batch being filled.
class WriteSender {
public:
    explicit WriteSender(WritePipe& pipe)
        : pipe_(pipe)
    {
    }

    void clear(Store::Import::Section section) { next(Write::Kind::clear).section = section; }
    void set_current_user(const std::optional<std::vector<std::int64_t>>& roles)
    {
        next(Write::Kind::user).roles = roles;
    }
    void set_browse_sync(bool on) { next(Write::Kind::browse_sync).on = on; }
    void set_fault(std::string_view operation, const Fault& fault)
    {
        Write& write = next(Write::Kind::fault);
        write.operation.assign(operation);
        write.fault = fault;
    }
    void put_app(const AppRecord& app) { next(Write::Kind::app).app = app; }
    void put_context(const ContextRecord& context) { next(Write::Kind::context).context = context; }
    void put_activity(const ActivityRecord& activity) { next(Write::Kind::activity).activity = activity; }
    void put_item(const ItemRecord& item) { next(Write::Kind::item).item = item; }

    // Sends what is left in the batch being filled.
    void flush()
    {
        if (batch_ != nullptr) {
            pipe_.send(std::exchange(batch_, nullptr));
        }
    }

    // The writer gave up (the store refused a write): the reader stops where it is, and what it
    // still sends goes nowhere.
    bool abandoned() const { return abandoned_; }

private:
    Write& next(Write::Kind kind)
    {
        if (batch_ != nullptr && batch_->count == WritePipe::batch_size) {
            flush();
        }
        if (batch_ == nullptr && !abandoned_ && (batch_ = pipe_.empty_batch()) == nullptr) {
            abandoned_ = true;
        }
        Write& write = abandoned_ ? dropped_ : batch_->writes[batch_->count++];
        write.kind = kind;
        return write;
    }

    WritePipe& pipe_;
    WritePipe::Batch* batch_ = nullptr;
    bool abandoned_ = false;
    Write dropped_;
};

// Applies one write to the import.
Status apply(Store::Import& import, const Write& write)
{
    switch (write.kind) {
    case Write::Kind::clear:
        return import.clear(write.section);
    case Write::Kind::user:
        return import.set_current_user(write.roles);
    case Write::Kind::browse_sync:
        return import.set_browse_sync(write.on);
    case Write::Kind::fault:
        return import.set_fault(write.operation, write.fault);
    case Write::Kind::app:
        return import.put_app(write.app);
    case Write::Kind::context:
        return import.put_context(write.context);
    case Write::Kind::activity:
        return import.put_activity(write.activity);
    case Write::Kind::item:
        return import.put_item(write.item);
    }
    return { support::Code::invalid_input, "a write of no kind" };
}

// Reads a world from the pull reader into the writes it asks for, one record at a time.
class WorldReader {
public:
    WorldReader(JsonPull& json, WriteSender& out)
        : json_(json)
        , out_(out)
    {
    }

    // Reads the world into the writes; stops at the first wrong value (wrong()) or once the writer
    // has given up. A fault of the JSON text itself is thrown by the pull reader as JsonFault.
    void read()
    {
        const Event first = json_.next();
        if (first != Event::object_begin) {
            wrong_.note("", "expected an object");
            return;
        }
        for (Event event = json_.next(); event != Event::object_end; event = json_.next()) {
            if (wrong_ || out_.abandoned()) {
                return;
            }
            const std::string& key = json_.text();
            if (key == "user") {
                read_user();
            } else if (key == "browse_sync") {
                Token token;
                token.read(json_, json_.next());
                const bool on = boolean_of(
                    &token, [] { return std::string("browse_sync"); }, wrong_);
                if (!wrong_) {
                    out_.set_browse_sync(on);
                }
            } else if (key == "apps") {
                read_list("apps", Store::Import::Section::apps, &WorldReader::read_app);
            } else if (key == "contexts") {
                read_list("contexts", Store::Import::Section::contexts, &WorldReader::read_context);
            } else if (key == "activities") {
                read_list("activities", Store::Import::Section::activities, &WorldReader::read_activity);
            } else if (key == "items") {
                read_list("items", Store::Import::Section::items, &WorldReader::read_item);
            } else if (key == "faults") {
                read_faults();
            } else {
                json_.skip_value();
            }
        }
        if (!wrong_) {
            json_.drain();
        }
    }

    const Wrong& wrong() const { return wrong_; }

private:
    template <typename Field> Member<Field> member(const Path& path, const Field& field)
    {
        return { path, field, wrong_ };
    }

    // Reads an array of objects under a section key; a section given twice keeps the last.
    void read_list(
        std::string_view name, Store::Import::Section section, void (WorldReader::*read_one)(const Path&))
    {
        const auto bit = 1U << static_cast<unsigned>(section);
        if ((sections_seen_ & bit) != 0) {
            out_.clear(section);
        }
        sections_seen_ |= bit;
        const Event event = json_.next();
        if (event == Event::null) {
            return;
        }
        if (event != Event::array_begin) {
            json_.skip_rest(event);
            wrong_.note(std::string(name), "expected an array");
            return;
        }
        std::size_t index = 0;
        for (Event element = json_.next(); element != Event::array_end; element = json_.next(), ++index) {
            const Path path { name, index };
            if (element != Event::object_begin) {
                json_.skip_rest(element);
                wrong_.note(path.text(), "expected an object");
                return;
            }
            (this->*read_one)(path);
            if (wrong_ || out_.abandoned()) {
                return;
            }
        }
    }

    void read_user()
    {
        const Event event = json_.next();
        if (event == Event::null) {
            out_.set_current_user(std::nullopt);
            return;
        }
        if (event != Event::object_begin) {
            json_.skip_rest(event);
            wrong_.note("user", "expected an object");
            return;
        }
        user_.read(json_);
        const Path path { "user" };
        const auto roles = member(path, user_[0]);
        std::vector<std::int64_t> values(roles.size());
        for (std::size_t i = 0; i < values.size() && !wrong_; ++i) {
            values[i] = integer_of(roles.element(i), roles.element_placer(i), wrong_);
        }
        if (!wrong_) {
            out_.set_current_user(values);
        }
    }

    void read_faults()
    {
        const Event event = json_.next();
        if (event == Event::null) {
            return;
        }
        if (event != Event::object_begin) {
            json_.skip_rest(event);
            wrong_.note("faults", "expected an object");
            return;
        }
        if (faults_seen_) {
            out_.clear(Store::Import::Section::faults);
        }
        faults_seen_ = true;
        for (Event key = json_.next(); key != Event::object_end; key = json_.next()) {
            const std::string operation = json_.text();
            const std::string place = "faults." + visible(operation);
            const Event value = json_.next();
            if (value != Event::object_begin) {
                json_.skip_rest(value);
                wrong_.note(
                    place, is_fault_operation(operation) ? "expected an object" : "unknown operation");
                return;
            }
            fault_.read(json_);
            if (!is_fault_operation(operation)) {
                wrong_.note(place, "unknown operation");
                return;
            }
            const Path path { place };
            const std::int64_t delay = member(path, fault_[0]).integer();
            if (!wrong_ && delay < 0) {
                wrong_.note(path.at("delay_ms"), "expected a delay of 0 or more");
            }
            if (!wrong_ && delay > max_fault_delay_ms) {
                wrong_.note(path.at("delay_ms"), "expected a delay of at most a day (86400000)");
            }
            const bool error = member(path, fault_[1]).boolean();
            if (wrong_) {
                return;
            }
            out_.set_fault(operation, Fault { delay, error });
        }
    }

    void read_app(const Path& path)
    {
        app_.read(json_);
        app_record_.app_identifier.assign(member(path, app_[0]).text());
        app_record_.bundle_identifier.assign(member(path, app_[1]).text());
        if (!wrong_) {
            out_.put_app(app_record_);
        }
    }

    void read_context(const Path& path)
    {
        context_.read(json_);
        context_record_.object_id.assign(member(path, context_[0]).text());
        context_record_.title.assign(member(path, context_[1]).text());
        context_record_.type = member(path, context_[2]).integer();
        context_record_.app_identifier.assign(member(path, context_[3]).text());
        if (!wrong_) {
            out_.put_context(context_record_);
        }
    }

    void read_activity(const Path& path)
    {
        activity_.read(json_);
        ActivityRecord& record = activity_record_;
        record.object_id.assign(member(path, activity_[0]).text());
        record.parent_object_id.assign(member(path, activity_[1]).text());
        record.date_last_modified = member(path, activity_[2]).date();
        record.progress = member(path, activity_[3]).number();
        record.duration = member(path, activity_[4]).number();
        const std::optional<std::string_view> primary = member(path, activity_[5]).optional_text();
        if (primary) {
            if (!record.primary_item_identifier) {
                record.primary_item_identifier.emplace();
            }
            record.primary_item_identifier->assign(*primary);
        } else {
            record.primary_item_identifier.reset();
        }
        const auto additional = member(path, activity_[6]);
        const std::size_t count = additional.size();
        record.additional_item_ids.resize(count);
        for (std::size_t i = 0; i < count && !wrong_; ++i) {
            const Token* element = additional.element(i);
            if (element->kind != Event::text) {
                wrong_.note(additional.element_placer(i)(), "expected a text");
            }
            bound_text(element->text, additional.element_placer(i), wrong_);
            record.additional_item_ids[i].assign(element->text);
        }
        if (!wrong_) {
            out_.put_activity(record);
        }
    }

    void read_item(const Path& path)
    {
        item_.read(json_);
        ItemRecord& item = item_record_;
        item.score = item.max_score = item.quantity = 0;
        item.value_type = 0;
        item.value = false;
        const std::string_view kind = member(path, item_[0]).text();
        if (kind == "score") {
            item.kind = ObjectType::score_item;
            item.score = member(path, item_[6]).number();
            item.max_score = member(path, item_[7]).number();
        } else if (kind == "quantity") {
            item.kind = ObjectType::quantity_item;
            item.quantity = member(path, item_[8]).number();
        } else if (kind == "binary") {
            item.kind = ObjectType::binary_item;
            item.value_type = member(path, item_[9]).integer();
            item.value = member(path, item_[10]).boolean();
        } else if (!wrong_) {
            wrong_.note(path.at("kind"), "expected \"score\", \"quantity\" or \"binary\"");
        }
        item.object_id.assign(member(path, item_[1]).text());
        item.parent_object_id.assign(member(path, item_[2]).text());
        item.identifier.assign(member(path, item_[3]).text());
        item.title.assign(member(path, item_[4]).text());
        item.date_created = member(path, item_[5]).date();
        if (!wrong_) {
            out_.put_item(item);
        }
    }

    JsonPull& json_;
    WriteSender& out_;
    Wrong wrong_;
    unsigned sections_seen_ = 0;
    bool faults_seen_ = false;

    Fields<1> user_ { { { { "roles", true } } } };
    Fields<2> fault_ { { { { "delay_ms", false }, { "error", false } } } };
    Fields<2> app_ { { { { "appIdentifier", false }, { "bundleIdentifier", false } } } };
    Fields<4> context_ {
        { { { "objectID", false }, { "title", false }, { "type", false }, { "appIdentifier", false } } }
    };
    Fields<7> activity_ { { { { "objectID", false }, { "parentObjectID", false },
        { "dateLastModified", false }, { "progress", false }, { "duration", false },
        { "primaryActivityItemIdentifier", false }, { "additionalActivityItems", true } } } };
    Fields<11> item_ { { { { "kind", false }, { "objectID", false }, { "parentObjectID", false },
        { "identifier", false }, { "title", false }, { "dateCreated", false }, { "score", false },
        { "maxScore", false }, { "quantity", false }, { "valueType", false }, { "value", false } } } };

    AppRecord app_record_;
    ContextRecord context_record_;
    ActivityRecord activity_record_;
    ItemRecord item_record_;
};

std::string place_text(const support::JsonPlace& place)
{
    return "line " + std::to_string(place.line) + ", column " + std::to_string(place.column);
}

// Reads the whole world into the pipe on the reading thread, and answers what is wrong with it
// ("PLACE: what"), or the empty text. What the pull reader throws (a fault of the JSON text, a
// stream that fails) ends here and never leaves the thread.
std::string read_world(JsonPull& json, WritePipe& pipe)
{
    WriteSender out(pipe);
    std::string wrong;
    try {
        WorldReader reader(json, out);
        reader.read();
        if (out.abandoned()) {
            return {};
        }
        if (const Wrong& found = reader.wrong()) {
            // A syntax fault further on is named before a wrong value, as if the file had
            // been read whole first.
            json.drain();
            const WorldError& error = found.first();
            wrong = (error.place.empty() ? std::string("top level") : error.place) + ": " + error.what;
        }
    } catch (const JsonFault& fault) {
        wrong = place_text(fault.place) + ": " + fault.reason;
    } catch (const std::exception& failure) {
        wrong = std::string("cannot be read: ") + failure.what();
    }
    // The writes before a fault still go to the store: a write it refuses is named first.
    out.flush();
    return wrong;
}

// The reading thread, closed with the pipe and joined however the import ends.
class Reading {
public:
    explicit Reading(WritePipe& pipe)
        : pipe_(pipe)
    {
    }
    ~Reading() { finish(); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    // Starts reading json into the pipe; the empty text, or why no thread could be started.
    std::string start(JsonPull& json)
    {
        try {
            thread_ = std::thread([this, &json] {
                wrong_ = read_world(json, pipe_);
                pipe_.close();
            });
        } catch (const std::system_error& failure) {
            return failure.what();
        }
        return {};
    }

    // Waits for the reader to end, and answers what it found wrong.
    const std::string& finish()
    {
        if (thread_.joinable()) {
            pipe_.abandon();
            thread_.join();
        }
        return wrong_;
    }

private:
    WritePipe& pipe_;
    std::string wrong_;
    std::thread thread_;
};

Status import_world(Store& store, JsonPull& json, std::string_view file_name)
{
    const std::string prefix = std::string(file_name) + ": ";
    const auto refused_by_store = [&](const Status& refused) {
        return Status(refused.code(), prefix + "store: " + refused.message());
    };
    Store::Import import(store);
    if (const Status begun = import.status(); !begun.ok()) {
        return refused_by_store(begun);
    }
    WritePipe pipe;
    Reading reading(pipe);
    if (const std::string refused = reading.start(json); !refused.empty()) {
        return { support::Code::io, prefix + "cannot be read: " + refused };
    }
    Status written;
    while (WritePipe::Batch* batch = pipe.full_batch()) {
        for (std::size_t i = 0; written.ok() && i < batch->count; ++i) {
            written = apply(import, batch->writes[i]);
        }
        pipe.recycle(batch);
        if (!written.ok()) {
            break;
        }
    }
    const std::string& wrong = reading.finish();
    if (!written.ok()) {
        return refused_by_store(written);
    }
    if (!wrong.empty()) {
        return { support::Code::invalid_input, prefix + wrong };
    }
    if (const Status committed = import.commit(); !committed.ok()) {
        return refused_by_store(committed);
    }
    return {};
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

Status import_world_text(Store& store, std::string_view text, std::string_view file_name)
{
    JsonPull json(text);
    return import_world(store, json, file_name);
}

Status import_world_file(Store& store, const std::filesystem::path& file)
{
    // A directory opens as a stream that reads nothing, which would pass for an empty file.
    std::error_code ignored;
    std::ifstream in(file, std::ios::binary);
    if (!in || std::filesystem::is_directory(file, ignored)) {
        return { std::filesystem::exists(file, ignored) ? support::Code::io : support::Code::not_found,
            file.string() + ": cannot be read" };
    }
    JsonPull json(in);
    return import_world(store, json, file.string());
}

} // namespace edvira
