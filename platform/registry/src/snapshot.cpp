// The snapshot source: a JSON file that describes a whole registry (classes, entries with their
// properties, drivers and container contents). The file is read in one pass straight into registry contents;
// a file that does not follow the format yields one reason, with the line and column at fault. Keys that the
// format does not name are passed over, since other tools that write snapshots may add their own.
#include "model_impl.h"
#include "snapshot_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <span>
#include <unordered_set>

namespace registry::detail {
namespace {

using kind = snapshot_json::kind;

value number_value_of(const json_number& n)
{
    switch (n.repr) {
    case number_repr::int64:
        return make_int(n.i);
    case number_repr::uint64:
        return make_uint(static_cast<std::uint64_t>(n.i));
    case number_repr::huge:
    case number_repr::fraction:
    case number_repr::real:
        break;
    }
    return make_inexact(n.repr, n.i, n.real);
}

class snapshot_reader;

// One member of an object of the format: its key, whether the object must have it, and how its value is
// read into the object's target.
template <typename Target> struct member {
    std::string_view key;
    bool required;
    void (*read)(snapshot_reader& reader, Target& target);
};

// What the volume and driver readers fill.
struct method_target {
    method_reply reply;
    std::string_view what; // "method \"N\""
    std::int64_t fields[5] = {};
};

struct entry_target {
    entry_record& record;
    std::size_t start;
};

class snapshot_reader {
public:
    snapshot_reader(
        std::string_view text, const std::function<void(const char*)>& consumed, value_arena& arena)
        : text_(text)
        , r_(text)
        , consumed_(consumed)
        , arena_(arena)
    {
    }

    support::Result<std::unique_ptr<model>> read();

private:
    [[noreturn]] void fail(const std::string& message) const { r_.fail(message); }
    // Every 256 KiB, between entries and inside a large one (a result of many buckets, a long list of
    // extents, many volumes): tells the arena how much more the rest of the text is expected to take, at
    // the rate of the text read so far, and consumed_ how far the reading has come, so that the text it
    // has passed need not stay in memory.
    void note_progress()
    {
        if (constexpr std::size_t step = std::size_t { 1 } << 18; r_.offset() - reported_ >= step) {
            reported_ = r_.offset();
            const double rate = static_cast<double>(arena_.used()) / static_cast<double>(reported_);
            arena_.expect(static_cast<std::size_t>(rate * static_cast<double>(text_.size() - reported_)));
            if (consumed_) {
                consumed_(text_.data() + reported_);
            }
        }
    }
    template <typename Target, std::size_t N>
    void read_members(
        std::string_view not_object, const std::array<member<Target>, N>& members, Target& target);
    template <typename ReadValue> void read_named(std::string_view not_object, ReadValue&& read_value);
    void read_classes();
    void read_match_errors();
    void read_entries();
    void reserve_entries();
    static constexpr std::size_t guess_after = 16;
    void read_entry(entry_record& e, std::size_t start);
    void read_parents(entry_record& e);
    void read_driver(driver_record& d);
    void read_methods(driver_record& d);
    void read_space(container_space& s);
    void read_volumes(container_space& s);
    void read_volume(volume_space& v);
    std::vector<std::int64_t> read_integers(std::string_view what, std::int64_t min);
    value read_property(std::string_view key);
    value read_dictionary();
    value read_dictionary_only(std::string_view what);
    std::int64_t read_integer(std::string_view what, std::int64_t min, std::int64_t max);
    std::optional<std::int64_t> try_integer(std::int64_t min, std::int64_t max);
    [[noreturn]] void fail_integer(const std::string& what, std::int64_t min) const;
    kernel_return_t read_code(std::string_view what);
    std::string read_text(std::string_view what);
    std::string_view read_text_view(std::string_view what);
    std::size_t intern(std::string_view key, std::uint32_t hash);
    std::uint32_t next_mark();
    static std::optional<std::size_t> seek_member(snapshot_json& r, std::string_view wanted);
    std::optional<std::size_t> find_in_entry(
        std::size_t index, std::string_view key, std::size_t element) const;
    std::string describe_entry(std::size_t index) const;
    std::string reason(const json_error& e) const;

    friend struct tables;

    std::string_view text_;
    snapshot_json r_;
    const std::function<void(const char*)>& consumed_;
    value_arena& arena_;
    std::size_t reported_ = 0; // where consumed_ was last told the reading had come
    std::size_t reserved_ = 0; // entries that dictionaries have made room for
    registry_contents contents_;
    std::vector<std::size_t> class_positions_;
    std::vector<std::size_t> entry_starts_;
    std::optional<std::size_t> entry_; // the entry being read
    // Property keys repeat from entry to entry ("BSD Name", "Statistics"), so the first distinct keys are
    // kept once each and shared. Past that many, a key not seen yet is made for its dictionary alone: such
    // keys mostly come once (a histogram's buckets), and a table of every one of them would cost more than
    // the keys themselves.
    static constexpr std::size_t shared_keys = 4096;
    static constexpr std::size_t own_scanned = 8; // own keys of a dictionary found by a scan
    static constexpr std::size_t kept_lists = 8192; // entries of a dictionary that keeps its list
    static constexpr std::size_t guess_entries_after = 1024;
    void reserve_entries(dictionary_entries& entries, std::size_t object_at);
    std::vector<value> keys_;
    key_index key_positions_;
    // What a dictionary being read holds, per level of nesting.
    struct level {
        dictionary_entries entries;
        // By shared key position: the mark of the last dictionary at this level that held the key.
        std::vector<std::uint32_t> seen;
        // The keys that are not shared: how many, the positions in entries of the first ones, scanned
        // while they are few, and then an index of all of them by position in entries.
        std::size_t own_count = 0;
        std::array<std::uint32_t, own_scanned> first_own {};
        key_index own_index;
        std::size_t own_vacant = key_index::npos; // where the last own key looked for would go
    };
    std::deque<level> levels_; // a deque keeps each level in place while deeper ones are added
    value own_key(level& l, std::string_view key, std::uint32_t hash);
    void add_own(level& l, std::uint32_t hash);
    std::uint32_t mark_ = 0;
    std::size_t depth_ = 0;
};

// Reads an object whose members are listed in members, each of which may come once; other keys are
// passed over, and a required member that does not come is reported at the object's start.
template <typename Target, std::size_t N>
void snapshot_reader::read_members(
    std::string_view not_object, const std::array<member<Target>, N>& members, Target& target)
{
    if (r_.peek() != kind::object) {
        fail(std::string(not_object));
    }
    const std::size_t object_at = r_.offset();
    r_.begin_object();
    std::array<bool, N> came {};
    std::string_view key;
    while (r_.next_key(key)) {
        const auto* found = std::find_if(
            members.begin(), members.end(), [&](const member<Target>& m) { return m.key == key; });
        if (found == members.end()) {
            r_.skip_value();
            continue;
        }
        bool& seen = came[static_cast<std::size_t>(found - members.begin())];
        if (seen) {
            fail("duplicate key " + quoted(key));
        }
        seen = true;
        found->read(*this, target);
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (members[i].required && !came[i]) {
            snapshot_json::fail_at(object_at, "missing " + quoted(members[i].key));
        }
    }
}

// Reads an object whose keys are names, each of which may come once. read_value(name) reads the value under
// name.
template <typename ReadValue>
void snapshot_reader::read_named(std::string_view not_object, ReadValue&& read_value)
{
    if (r_.peek() != kind::object) {
        fail(std::string(not_object));
    }
    r_.begin_object();
    std::unordered_set<std::string> seen;
    std::string_view key;
    while (r_.next_key(key)) {
        std::string name { key };
        if (!seen.insert(name).second) {
            fail("duplicate key " + quoted(name));
        }
        read_value(std::move(name));
    }
}

// The position of the key's one value in keys_, or npos for a key that is not shared.
std::size_t snapshot_reader::intern(std::string_view key, std::uint32_t hash)
{
    const auto key_at = [&](std::size_t i) { return as_string(keys_[i].get())->text(); };
    if (const std::size_t i = key_positions_.find(key_at, key, hash); i != key_index::npos) {
        return i;
    }
    if (keys_.size() == shared_keys) {
        return key_index::npos;
    }
    keys_.push_back(make_string(key));
    key_positions_.add(key_at, keys_.size() - 1, hash);
    return keys_.size() - 1;
}

std::uint32_t snapshot_reader::next_mark()
{
    if (++mark_ == 0) {
        for (auto& l : levels_) {
            std::fill(l.seen.begin(), l.seen.end(), 0);
        }
        mark_ = 1;
    }
    return mark_;
}

std::optional<std::int64_t> snapshot_reader::try_integer(std::int64_t min, std::int64_t max)
{
    if (r_.peek() == kind::number) {
        const json_number n = r_.read_number();
        if (n.repr == number_repr::int64 && n.i >= min && n.i <= max) {
            return n.i;
        }
    }
    return std::nullopt;
}

void snapshot_reader::fail_integer(const std::string& what, std::int64_t min) const
{
    if (min == 0) {
        fail(what + " must be a non-negative integer");
    }
    if (min == 1) {
        fail(what + " must be a positive integer");
    }
    if (min == std::numeric_limits<std::int64_t>::min()) {
        fail(what + " must be an integer");
    }
    fail(what + " must be a kernel return code (an integer)");
}

std::int64_t snapshot_reader::read_integer(std::string_view what, std::int64_t min, std::int64_t max)
{
    if (const auto i = try_integer(min, max)) {
        return *i;
    }
    fail_integer(std::string { what }, min);
}

kernel_return_t snapshot_reader::read_code(std::string_view what)
{
    return static_cast<kernel_return_t>(read_integer(
        what, std::numeric_limits<kernel_return_t>::min(), std::numeric_limits<kernel_return_t>::max()));
}

std::string snapshot_reader::read_text(std::string_view what)
{
    return std::string { read_text_view(what) };
}

// The text stays valid until the next string is read.
std::string_view snapshot_reader::read_text_view(std::string_view what)
{
    if (r_.peek() != kind::string) {
        fail(std::string { what } + " must be a string");
    }
    return r_.read_string();
}

// The element's name in a message ("\"files\"[3]") is made only when the element is refused.
std::vector<std::int64_t> snapshot_reader::read_integers(std::string_view what, std::int64_t min)
{
    if (r_.peek() != kind::array) {
        fail(std::string { what } + " must be an array");
    }
    r_.begin_array();
    std::vector<std::int64_t> out;
    out.reserve(r_.flat_array_length()); // a long list of extents would otherwise be copied as it grows
    std::uint32_t until_progress = 4096;
    for (;;) {
        std::int64_t plain = 0;
        if (r_.next_plain_integer(plain)) {
            if (plain < min) {
                fail_integer(std::string { what } + "[" + std::to_string(out.size()) + "]", min);
            }
            out.push_back(plain);
            if (--until_progress == 0) {
                until_progress = 4096;
                note_progress();
            }
            continue;
        }
        if (!r_.next_element()) {
            break;
        }
        const auto i = try_integer(min, std::numeric_limits<std::int64_t>::max());
        if (!i) {
            fail_integer(std::string { what } + "[" + std::to_string(out.size()) + "]", min);
        }
        out.push_back(*i);
    }
    return out;
}

value snapshot_reader::read_property(std::string_view key)
{
    switch (r_.peek()) {
    case kind::boolean:
        return make_boolean(r_.read_boolean());
    case kind::string:
        return make_string(r_.read_string());
    case kind::number:
        return number_value_of(r_.read_number());
    case kind::object:
        return read_dictionary();
    case kind::array:
        fail("property " + quoted(key) + ": an array is not a property value");
    case kind::null:
        break;
    }
    fail("property " + quoted(key) + ": null is not a property value");
}

// A key that is not shared, unless the dictionary holds it already: its other own keys are scanned while
// they are few, and looked up through an index of them once they are many.
value snapshot_reader::own_key(level& l, std::string_view key, std::uint32_t hash)
{
    const auto& entries = l.entries;
    const auto key_at = [&](std::size_t i) { return as_string(entries[i].first.get())->text(); };
    const auto scanned = std::span { l.first_own }.first(std::min(l.own_count, own_scanned));
    const bool twice = !l.own_index.empty()
        ? l.own_index.find(key_at, key, hash, l.own_vacant) != key_index::npos
        : std::any_of(scanned.begin(), scanned.end(), [&](std::uint32_t i) { return key_at(i) == key; });
    if (twice) {
        fail("duplicate key " + quoted(key));
    }
    return make_string(key);
}

// Notes the last entry's key, of hash hash, as one of the dictionary's own.
void snapshot_reader::add_own(level& l, std::uint32_t hash)
{
    const auto position = static_cast<std::uint32_t>(l.entries.size() - 1);
    if (l.own_count < own_scanned) {
        l.first_own[l.own_count++] = position;
        return;
    }
    if (l.own_count == own_scanned) {
        for (std::size_t i = 0; i < own_scanned; ++i) {
            const std::uint32_t at = l.first_own[i];
            l.own_index.add_sparse(i, at, key_index::hash(as_string(l.entries[at].first.get())->text()));
        }
    }
    l.own_index.add_sparse(l.own_count++, position, hash, std::exchange(l.own_vacant, key_index::npos));
}

value snapshot_reader::read_dictionary()
{
    const std::size_t object_at = r_.offset();
    r_.begin_object();
    // The entries gather in a list kept per nesting level and move into one of their own size at the end.
    if (depth_ == levels_.size()) {
        levels_.emplace_back();
    }
    level& l = levels_[depth_];
    auto& entries = l.entries;
    const std::uint32_t mark = next_mark();
    entries.clear();
    ++depth_;
    struct leave {
        std::size_t& depth;
        level& l;
        ~leave()
        {
            --depth;
            if (l.own_count != 0) {
                l.own_count = 0;
                l.own_index = {};
            }
        }
    } const left { depth_, l };
    static_cast<void>(left);
    std::string_view key;
    while (r_.next_key(key)) {
        note_progress();
        if (key == "$indirect") {
            if (!entries.empty()) {
                snapshot_json::fail_at(object_at, "an object with \"$indirect\" holds nothing else");
            }
            std::string text = read_text("\"$indirect\"");
            if (r_.next_key(key)) {
                snapshot_json::fail_at(object_at, "an object with \"$indirect\" holds nothing else");
            }
            return make_string(text, true);
        }
        // A shared key is twice in a dictionary when its position is marked with the dictionary's mark;
        // a key of the dictionary's own is looked for among its other own keys (own_key). A shared key's
        // text is never that of an own key. An index of a large dictionary's keys for lookups is made on
        // its first lookup, if any.
        const std::uint32_t hash = key_index::hash(key);
        const std::size_t position = intern(key, hash);
        value k;
        if (position != key_index::npos) [[likely]] {
            k = keys_[position];
            if (l.seen.size() <= position) {
                l.seen.resize(keys_.size());
            }
            if (l.seen[position] == mark) {
                fail("duplicate key " + quoted(key));
            }
            l.seen[position] = mark;
        } else {
            k = own_key(l, key, hash);
        }
        value v = read_property(as_string(k.get())->text());
        entries.emplace_back(std::move(k), std::move(v));
        if (entries.size() == guess_entries_after) {
            reserve_entries(entries, object_at);
        }
        if (position == key_index::npos) {
            add_own(l, hash);
        }
    }
    if (entries.size() >= kept_lists) {
        // The list the entries gathered in becomes the dictionary's: the pages of its unused end were
        // never touched, and a copy would hold the entries twice for a moment.
        return make_dictionary(std::exchange(entries, {}));
    }
    value d = make_dictionary_moving(entries, {});
    entries.clear();
    return d;
}

value snapshot_reader::read_dictionary_only(std::string_view what)
{
    if (r_.peek() != kind::object) {
        fail(std::string { what } + " must be an object");
    }
    const std::size_t at = r_.offset();
    value d = read_dictionary();
    if (as_dictionary(d.get()) == nullptr) {
        snapshot_json::fail_at(at, std::string { what } + " must be an object, not an indirect string");
    }
    return d;
}

void snapshot_reader::read_classes()
{
    read_named("\"classes\" must be an object", [&](std::string name) {
        class_positions_.push_back(r_.offset());
        std::optional<std::string> superclass;
        const kind k = r_.peek();
        if (k == kind::null) {
            r_.read_null();
        } else if (k == kind::string) {
            superclass = std::string { r_.read_string() };
        } else {
            fail("the superclass of " + quoted(name) + " must be a string or null");
        }
        contents_.classes.emplace_back(std::move(name), std::move(superclass));
    });
}

void snapshot_reader::read_match_errors()
{
    read_named("\"match_errors\" must be an object", [&](std::string name) {
        const kernel_return_t code = read_code("the match error of " + quoted(name));
        contents_.match_errors.emplace_back(std::move(name), code);
    });
}

constexpr auto any_count = std::numeric_limits<std::int64_t>::max();
constexpr auto any_integer = std::numeric_limits<std::int64_t>::min();

// The members of each object of the format, by key.
struct tables {
    using R = snapshot_reader;

    static constexpr std::array<member<volume_space>, 6> volume = { {
        { "files", false, [](R& r, volume_space& v) { v.files = r.read_integers("\"files\"", 0); } },
        { "directories", false,
            [](R& r, volume_space& v) { v.directories = r.read_integers("\"directories\"", 0); } },
        { "snapshots", false,
            [](R& r, volume_space& v) { v.snapshots = r.read_integer("\"snapshots\"", 0, any_count); } },
        { "root_tree_nodes", false,
            [](R& r, volume_space& v) {
                v.root_tree_nodes = r.read_integer("\"root_tree_nodes\"", 0, any_count);
            } },
        { "extentref_tree_nodes", false,
            [](R& r, volume_space& v) {
                v.extentref_tree_nodes = r.read_integer("\"extentref_tree_nodes\"", 0, any_count);
            } },
        { "extents", false,
            [](R& r, volume_space& v) { v.extents = r.read_integer("\"extents\"", 0, any_count); } },
    } };

    static constexpr std::array<member<container_space>, 2> space = { {
        { "free_extents", false,
            [](R& r, container_space& s) { s.free_extents = r.read_integers("\"free_extents\"", 1); } },
        { "volumes", false, [](R& r, container_space& s) { r.read_volumes(s); } },
    } };

    template <std::size_t I> static void output_field(R& r, method_target& t)
    {
        static constexpr std::string_view names[] = { "\"tier_mode\"", "\"main_size_blocks\"",
            "\"main_free_blocks\"", "\"capacity_size_blocks\"", "\"capacity_free_blocks\"" };
        t.fields[I] = r.read_integer(names[I], any_integer, any_count);
    }

    static constexpr std::array<member<method_target>, 5> output = { {
        { "tier_mode", false, output_field<0> },
        { "main_size_blocks", false, output_field<1> },
        { "main_free_blocks", false, output_field<2> },
        { "capacity_size_blocks", false, output_field<3> },
        { "capacity_free_blocks", false, output_field<4> },
    } };

    static constexpr std::array<member<method_target>, 2> method = { {
        { "error", false,
            [](R& r, method_target& t) {
                t.reply.error = r.read_code(std::string { t.what } + " \"error\"");
            } },
        { "output", false,
            [](R& r, method_target& t) {
                r.read_members(std::string { t.what } + " \"output\" must be an object", output, t);
            } },
    } };

    static constexpr std::array<member<driver_record>, 2> driver = { {
        { "open_error", false, [](R& r, driver_record& d) { d.open_error = r.read_code("\"open_error\""); } },
        { "methods", false, [](R& r, driver_record& d) { r.read_methods(d); } },
    } };

    static constexpr std::array<member<entry_target>, 9> entry = { {
        { "id", true, [](R& r, entry_target& t) { t.record.id.assign(r.read_text_view("\"id\"")); } },
        { "class", true,
            [](R& r, entry_target& t) { t.record.class_name.assign(r.read_text_view("\"class\"")); } },
        { "name", false, [](R& r, entry_target& t) { t.record.name.emplace(r.read_text_view("\"name\"")); } },
        { "parents", false, [](R& r, entry_target& t) { r.read_parents(t.record); } },
        { "properties", false,
            [](R& r, entry_target& t) { t.record.properties = r.read_dictionary_only("\"properties\""); } },
        { "properties_error", false,
            [](R& r, entry_target& t) { t.record.properties_error = r.read_code("\"properties_error\""); } },
        { "driver", false,
            [](R& r, entry_target& t) {
                t.record.driver = std::make_unique<driver_record>();
                r.read_driver(*t.record.driver);
            } },
        { "space", false,
            [](R& r, entry_target& t) {
                t.record.space = std::make_unique<container_space>();
                r.read_space(*t.record.space);
            } },
        { "statistics_result", false,
            [](R& r, entry_target& t) {
                t.record.statistics_result = r.read_dictionary_only("\"statistics_result\"");
            } },
    } };

    static constexpr std::array<member<snapshot_reader>, 3> snapshot = { {
        { "classes", true, [](R& r, R&) { r.read_classes(); } },
        { "match_errors", false, [](R& r, R&) { r.read_match_errors(); } },
        { "entries", true, [](R& r, R&) { r.read_entries(); } },
    } };
};

void snapshot_reader::read_volume(volume_space& v)
{
    read_members("each of \"volumes\" must be an object", tables::volume, v);
}

void snapshot_reader::read_volumes(container_space& s)
{
    if (r_.peek() != kind::array) {
        fail("\"volumes\" must be an array");
    }
    r_.begin_array();
    while (r_.next_element()) {
        note_progress();
        read_volume(s.volumes.emplace_back());
    }
}

void snapshot_reader::read_space(container_space& s)
{
    read_members("\"space\" must be an object", tables::space, s);
}

void snapshot_reader::read_methods(driver_record& d)
{
    if (r_.peek() != kind::object) {
        fail("\"methods\" must be an object");
    }
    r_.begin_object();
    std::string_view key;
    while (r_.next_key(key)) {
        const std::string number { key };
        std::uint32_t method = 0;
        const auto parsed = std::from_chars(number.data(), number.data() + number.size(), method);
        if (number.empty() || number[0] == '+' || number[0] == '-' || parsed.ec != std::errc {}
            || parsed.ptr != number.data() + number.size()) {
            fail("method " + quoted(number) + ": a method is named by its number");
        }
        for (const auto& [other, reply] : d.methods) {
            if (other == method) {
                fail("duplicate method " + quoted(number));
            }
        }
        const std::string what = "method " + quoted(number);
        method_target target;
        target.what = what;
        read_members(what + " must be an object", tables::method, target);
        const auto& f = target.fields;
        target.reply.output = container_info_reply(f[0], f[1], f[2], f[3], f[4]);
        d.methods.emplace_back(method, std::move(target.reply));
    }
}

void snapshot_reader::read_driver(driver_record& d)
{
    read_members("\"driver\" must be an object", tables::driver, d);
}

void snapshot_reader::read_parents(entry_record& e)
{
    if (r_.peek() != kind::array) {
        fail("\"parents\" must be an array of ids");
    }
    r_.begin_array();
    while (r_.next_element()) {
        if (r_.peek() != kind::string) {
            fail("\"parents\" must be an array of ids");
        }
        e.parents.emplace_back(r_.read_string());
    }
}

void snapshot_reader::read_entry(entry_record& e, std::size_t start)
{
    entry_target target { e, start };
    read_members("an entry must be an object", tables::entry, target);
}

// Growing the list of entries by doubling would copy it and, for a moment, hold it twice. Once a few
// entries are read, room is made for twice as many as the rest of the text would hold at their length:
// room that is never used costs no memory, since its pages are never touched.
void snapshot_reader::reserve_entries()
{
    const std::size_t read = entry_starts_.back() - entry_starts_.front();
    const std::size_t per_entry = std::max<std::size_t>(read / (guess_after - 1), 1);
    const std::size_t rest = text_.size() - entry_starts_.back();
    try {
        contents_.entries.reserve(guess_after + 2 * (rest / per_entry));
        entry_starts_.reserve(contents_.entries.capacity());
        if (const std::size_t bytes = contents_.entries.capacity() * sizeof(entry_record);
            bytes >= 8 * huge_page_size) {
            prefer_huge_pages(contents_.entries.data(), bytes);
        }
    } catch (const std::bad_alloc&) {
        // A guess too large for the machine: the list grows as it is read instead.
    }
}

// A dictionary that has many entries may have many more: room is made for twice as many as the rest of
// the text would hold at the length of those read, as for the list of entries. A large dictionary keeps
// its list, so that such room, all told, is held to a few times the text.
void snapshot_reader::reserve_entries(dictionary_entries& entries, std::size_t object_at)
{
    const std::size_t per_entry = std::max<std::size_t>((r_.offset() - object_at) / entries.size(), 1);
    const std::size_t more = 2 * ((text_.size() - r_.offset()) / per_entry);
    if ((reserved_ + more) / 4 > text_.size() / sizeof(dictionary_entry)) {
        return;
    }
    reserved_ += more;
    try {
        entries.reserve(entries.size() + more);
    } catch (const std::bad_alloc&) {
        // A guess too large for the machine: the list grows as it is read instead.
    }
}

void snapshot_reader::read_entries()
{
    if (r_.peek() != kind::array) {
        fail("\"entries\" must be an array");
    }
    r_.begin_array();
    while (r_.next_element()) {
        entry_ = contents_.entries.size();
        r_.peek(); // offset() is where the entry starts once peeked
        entry_starts_.push_back(r_.offset());
        read_entry(contents_.entries.emplace_back(), entry_starts_.back());
        entry_.reset();
        if (contents_.entries.size() == guess_after) {
            reserve_entries();
        }
        note_progress();
    }
}

// Positions are kept only for the entry being read, so a fault found later (a link, or the entry's name
// for a message) reads its entry again: r reads the entry, and is left at the value under wanted. Answers
// where that member's key starts in the entry.
std::optional<std::size_t> snapshot_reader::seek_member(snapshot_json& r, std::string_view wanted)
{
    r.begin_object();
    std::string_view key;
    while (r.next_key(key)) {
        if (key == wanted) {
            return r.offset(); // until the value is peeked at, where its key starts
        }
        r.skip_value();
    }
    return std::nullopt;
}

// Where an entry's member under key starts (its key), or its element-th element for an array.
std::optional<std::size_t> snapshot_reader::find_in_entry(
    std::size_t index, std::string_view wanted, std::size_t element) const
{
    const std::size_t start = entry_starts_[index];
    try {
        snapshot_json r { text_.substr(start) };
        const auto key_at = seek_member(r, wanted);
        if (!key_at || r.peek() != kind::array) {
            return key_at ? std::optional { start + *key_at } : std::nullopt;
        }
        r.begin_array();
        for (std::size_t i = 0; r.next_element(); ++i) {
            r.peek();
            if (i == element) {
                return start + r.offset();
            }
            r.skip_value();
        }
    } catch (const json_error&) {
    }
    return std::nullopt;
}

// Names an entry by its id when the id can be read, even from an entry whose reading failed.
std::string snapshot_reader::describe_entry(std::size_t index) const
{
    if (index < entry_starts_.size()) { // else the entry has not even begun
        try {
            snapshot_json r { text_.substr(entry_starts_[index]) };
            if (seek_member(r, "id") && r.peek() == kind::string) {
                return "entry " + quoted(r.read_string());
            }
        } catch (const json_error&) {
        }
    }
    return "entries[" + std::to_string(index) + "]";
}

std::string snapshot_reader::reason(const json_error& e) const
{
    const line_column at = locate(text_, e.offset);
    std::string out = "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": ";
    if (entry_) {
        out += describe_entry(*entry_) + ": ";
    }
    return out + e.message;
}

support::Result<std::unique_ptr<model>> snapshot_reader::read()
{
    try {
        read_members("a snapshot is one JSON object", tables::snapshot, *this);
        r_.finish();
    } catch (const json_error& e) {
        return support::Status(support::Code::invalid_input, reason(e));
    }
    auto linked = link(std::move(contents_));
    if (auto* error = std::get_if<link_error>(&linked)) {
        std::size_t offset = 0;
        if (error->class_position) {
            offset = class_positions_[*error->class_position];
        } else if (error->entry) {
            const auto found = error->parent ? find_in_entry(*error->entry, "parents", *error->parent)
                                             : find_in_entry(*error->entry, "id", 0);
            offset = found.value_or(entry_starts_[*error->entry]);
        }
        const line_column lc = locate(text_, offset);
        return support::Status(support::Code::invalid_input,
            "line " + std::to_string(lc.line) + ", column " + std::to_string(lc.column) + ": "
                + error->message);
    }
    return std::move(std::get<std::unique_ptr<model>>(linked));
}

} // namespace

support::Result<std::unique_ptr<model>> read_snapshot(
    std::string_view text, const std::function<void(const char*)>& consumed)
{
    // Some editors begin a UTF-8 file with a byte-order mark; places are counted after it.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    auto arena = std::make_unique<value_arena>();
    support::Result<std::unique_ptr<model>> m = [&] {
        const arena_scope scope { *arena };
        return snapshot_reader { text, consumed, *arena }.read();
    }();
    if (m.ok()) {
        (*m)->arena = std::move(arena);
    }
    return m;
}

} // namespace registry::detail
