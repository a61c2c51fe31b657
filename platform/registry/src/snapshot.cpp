// The snapshot source: a JSON file that describes a whole registry (classes, entries with their
// properties, drivers and container contents). The file is read in one pass straight into registry contents;
// a file that does not follow the format yields one reason, with the line and column at fault. Keys that the
// format does not name are passed over, since other tools that write snapshots may add their own.
#include "json_reader.h"
#include "model_impl.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace registry::detail {
namespace {

using kind = json_reader::kind;

// Keys already seen in one object: a short list, or a hash set once the object grows.
class key_set {
public:
    // False when key was there already. Views must outlive the set.
    bool insert(std::string_view key)
    {
        if (large_.empty()) {
            for (const auto k : small_) {
                if (k == key) {
                    return false;
                }
            }
            small_.push_back(key);
            if (small_.size() > 16) {
                large_.insert(small_.begin(), small_.end());
                small_.clear();
            }
            return true;
        }
        return large_.insert(key).second;
    }

private:
    std::vector<std::string_view> small_;
    std::unordered_set<std::string_view> large_;
};

value number_value_of(const json_number& n)
{
    switch (n.repr) {
    case number_repr::int64:
        return make_int(n.i);
    case number_repr::uint64:
        return make_uint(static_cast<std::uint64_t>(n.i));
    case number_repr::huge:
        return make_huge(n.real);
    case number_repr::real:
        break;
    }
    return make_real(n.real);
}

std::optional<std::int64_t> exact_integer(const json_number& n)
{
    if (n.repr == number_repr::int64) {
        return n.i;
    }
    if (n.repr == number_repr::real) {
        const value v = make_real(n.real);
        std::int64_t i = 0;
        if (number_get_int64(v.get(), &i)) {
            return i;
        }
    }
    return std::nullopt;
}

struct entry_positions {
    std::size_t start = 0;
    std::size_t id = 0;
    std::vector<std::size_t> parents;
};

class snapshot_reader {
public:
    explicit snapshot_reader(std::string_view text)
        : text_(text)
        , r_(text)
    {
    }

    std::optional<std::string> read(std::unique_ptr<model>& m);

private:
    [[noreturn]] void fail(const std::string& message) const { r_.fail(message); }
    template <std::size_t N, typename ReadValue>
    unsigned read_object(
        std::string_view not_object, const std::array<std::string_view, N>& keys, ReadValue&& read_value);
    template <typename ReadValue> void read_named(std::string_view not_object, ReadValue&& read_value);
    void read_classes();
    void read_match_errors();
    void read_entries();
    void read_entry(entry_record& e, entry_positions& at);
    void read_driver(driver_record& d);
    void read_space(container_space& s);
    void read_volume(volume_space& v);
    std::vector<std::int64_t> read_integers(const std::string& what, std::int64_t min);
    value read_property(const std::string& key);
    value read_dictionary();
    value read_dictionary_only(const std::string& what);
    std::int64_t read_integer(const std::string& what, std::int64_t min, std::int64_t max);
    kernel_return_t read_code(const std::string& what);
    std::string read_text(const std::string& what);
    value intern(std::string& key);
    std::string describe_entry(std::size_t index) const;
    std::string reason(const json_error& e) const;

    std::string_view text_;
    json_reader r_;
    registry_contents contents_;
    std::vector<std::size_t> class_positions_;
    std::vector<entry_positions> entry_positions_;
    std::optional<std::size_t> entry_; // the entry being read
    // Property keys repeat from entry to entry; each distinct key is kept once.
    std::unordered_map<std::string_view, value> keys_;
};

// Reads an object in which each of keys may come once; other keys are passed over. read_value(i) reads the
// value of keys[i]. Returns the keys that came, bit i for keys[i].
template <std::size_t N, typename ReadValue>
unsigned snapshot_reader::read_object(
    std::string_view not_object, const std::array<std::string_view, N>& keys, ReadValue&& read_value)
{
    static_assert(N <= 32);
    if (r_.peek() != kind::object) {
        fail(std::string(not_object));
    }
    r_.begin_object();
    unsigned seen = 0;
    std::string key;
    while (r_.next_key(key)) {
        std::size_t i = 0;
        while (i < N && key != keys[i]) {
            ++i;
        }
        if (i == N) {
            r_.skip_value();
            continue;
        }
        if ((seen & (1U << i)) != 0) {
            fail("duplicate key " + quoted(key));
        }
        seen |= 1U << i;
        read_value(i);
    }
    return seen;
}

// Reads an object whose keys are names, each of which may come once. read_value(name) reads the value under
// name and may take name over.
template <typename ReadValue>
void snapshot_reader::read_named(std::string_view not_object, ReadValue&& read_value)
{
    if (r_.peek() != kind::object) {
        fail(std::string(not_object));
    }
    r_.begin_object();
    std::unordered_set<std::string> seen;
    std::string name;
    while (r_.next_key(name)) {
        if (!seen.insert(name).second) {
            fail("duplicate key " + quoted(name));
        }
        read_value(name);
    }
}

value snapshot_reader::intern(std::string& key)
{
    if (const auto it = keys_.find(key); it != keys_.end()) {
        return it->second;
    }
    value k = make_string(std::move(key));
    keys_.emplace(as_string(k.get())->text, k);
    return k;
}

std::int64_t snapshot_reader::read_integer(const std::string& what, std::int64_t min, std::int64_t max)
{
    if (r_.peek() == kind::number) {
        const auto i = exact_integer(r_.read_number());
        if (i && *i >= min && *i <= max) {
            return *i;
        }
    }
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

kernel_return_t snapshot_reader::read_code(const std::string& what)
{
    return static_cast<kernel_return_t>(read_integer(
        what, std::numeric_limits<kernel_return_t>::min(), std::numeric_limits<kernel_return_t>::max()));
}

std::string snapshot_reader::read_text(const std::string& what)
{
    if (r_.peek() != kind::string) {
        fail(what + " must be a string");
    }
    return r_.read_string();
}

std::vector<std::int64_t> snapshot_reader::read_integers(const std::string& what, std::int64_t min)
{
    if (r_.peek() != kind::array) {
        fail(what + " must be an array");
    }
    r_.begin_array();
    std::vector<std::int64_t> out;
    while (r_.next_element()) {
        out.push_back(read_integer(
            what + "[" + std::to_string(out.size()) + "]", min, std::numeric_limits<std::int64_t>::max()));
    }
    return out;
}

value snapshot_reader::read_property(const std::string& key)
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

value snapshot_reader::read_dictionary()
{
    const std::size_t object_at = r_.offset();
    r_.begin_object();
    std::vector<std::pair<value, value>> entries;
    key_set seen;
    std::string key;
    while (r_.next_key(key)) {
        if (key == "$indirect") {
            if (!entries.empty()) {
                json_reader::fail_at(object_at, "an object with \"$indirect\" holds nothing else");
            }
            std::string text = read_text("\"$indirect\"");
            if (r_.next_key(key)) {
                json_reader::fail_at(object_at, "an object with \"$indirect\" holds nothing else");
            }
            return make_string(std::move(text), true);
        }
        value k = intern(key);
        const std::string& text = as_string(k.get())->text;
        if (!seen.insert(text)) {
            fail("duplicate key " + quoted(text));
        }
        value v = read_property(text);
        entries.emplace_back(std::move(k), std::move(v));
    }
    return make_dictionary(std::move(entries));
}

value snapshot_reader::read_dictionary_only(const std::string& what)
{
    if (r_.peek() != kind::object) {
        fail(what + " must be an object");
    }
    const std::size_t at = r_.offset();
    value d = read_dictionary();
    if (as_dictionary(d.get()) == nullptr) {
        json_reader::fail_at(at, what + " must be an object, not an indirect string");
    }
    return d;
}

void snapshot_reader::read_classes()
{
    read_named("\"classes\" must be an object", [&](std::string& name) {
        class_positions_.push_back(r_.offset());
        std::optional<std::string> superclass;
        const kind k = r_.peek();
        if (k == kind::null) {
            r_.read_null();
        } else if (k == kind::string) {
            superclass = r_.read_string();
        } else {
            fail("the superclass of " + quoted(name) + " must be a string or null");
        }
        contents_.classes.emplace_back(std::move(name), std::move(superclass));
    });
}

void snapshot_reader::read_match_errors()
{
    read_named("\"match_errors\" must be an object", [&](std::string& name) {
        const kernel_return_t code = read_code("the match error of " + quoted(name));
        contents_.match_errors.emplace_back(std::move(name), code);
    });
}

void snapshot_reader::read_volume(volume_space& v)
{
    static constexpr std::array<std::string_view, 6> keys
        = { "files", "directories", "snapshots", "root_tree_nodes", "extentref_tree_nodes", "extents" };
    constexpr auto any = std::numeric_limits<std::int64_t>::max();
    read_object("each of \"volumes\" must be an object", keys, [&](std::size_t i) {
        switch (i) {
        case 0:
            v.files = read_integers("\"files\"", 0);
            break;
        case 1:
            v.directories = read_integers("\"directories\"", 0);
            break;
        case 2:
            v.snapshots = read_integer("\"snapshots\"", 0, any);
            break;
        case 3:
            v.root_tree_nodes = read_integer("\"root_tree_nodes\"", 0, any);
            break;
        case 4:
            v.extentref_tree_nodes = read_integer("\"extentref_tree_nodes\"", 0, any);
            break;
        default:
            v.extents = read_integer("\"extents\"", 0, any);
            break;
        }
    });
}

void snapshot_reader::read_space(container_space& s)
{
    static constexpr std::array<std::string_view, 2> keys = { "free_extents", "volumes" };
    read_object("\"space\" must be an object", keys, [&](std::size_t i) {
        if (i == 0) {
            s.free_extents = read_integers("\"free_extents\"", 1);
            return;
        }
        if (r_.peek() != kind::array) {
            fail("\"volumes\" must be an array");
        }
        r_.begin_array();
        while (r_.next_element()) {
            read_volume(s.volumes.emplace_back());
        }
    });
}

void snapshot_reader::read_driver(driver_record& d)
{
    static constexpr std::array<std::string_view, 2> keys = { "open_error", "methods" };
    static constexpr std::array<std::string_view, 2> method_keys = { "error", "output" };
    static constexpr std::array<std::string_view, 5> output_keys = { "tier_mode", "main_size_blocks",
        "main_free_blocks", "capacity_size_blocks", "capacity_free_blocks" };
    read_object("\"driver\" must be an object", keys, [&](std::size_t i) {
        if (i == 0) {
            d.open_error = read_code("\"open_error\"");
            return;
        }
        if (r_.peek() != kind::object) {
            fail("\"methods\" must be an object");
        }
        r_.begin_object();
        std::string number;
        while (r_.next_key(number)) {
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
            method_reply reply;
            std::int64_t fields[5] = {};
            read_object(what + " must be an object", method_keys, [&](std::size_t field) {
                if (field == 0) {
                    reply.error = read_code(what + " \"error\"");
                    return;
                }
                read_object(what + " \"output\" must be an object", output_keys, [&](std::size_t k) {
                    fields[k] = read_integer(quoted(output_keys[k]), std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::int64_t>::max());
                });
            });
            reply.output = container_info_reply(fields[0], fields[1], fields[2], fields[3], fields[4]);
            d.methods.emplace_back(method, std::move(reply));
        }
    });
}

void snapshot_reader::read_entry(entry_record& e, entry_positions& at)
{
    r_.peek(); // offset() is where the entry starts once peeked
    at.start = r_.offset();
    static constexpr std::array<std::string_view, 9> keys = { "id", "class", "name", "parents", "properties",
        "properties_error", "driver", "space", "statistics_result" };
    const unsigned seen = read_object("an entry must be an object", keys, [&](std::size_t k) {
        switch (k) {
        case 0:
            at.id = r_.offset();
            e.id = read_text("\"id\"");
            break;
        case 1:
            e.class_name = read_text("\"class\"");
            break;
        case 2:
            e.name = read_text("\"name\"");
            break;
        case 3:
            if (r_.peek() != kind::array) {
                fail("\"parents\" must be an array of ids");
            }
            r_.begin_array();
            while (r_.next_element()) {
                const kind parent_kind = r_.peek();
                at.parents.push_back(r_.offset());
                if (parent_kind != kind::string) {
                    fail("\"parents\" must be an array of ids");
                }
                e.parents.push_back(r_.read_string());
            }
            break;
        case 4:
            e.properties = read_dictionary_only("\"properties\"");
            break;
        case 5:
            e.properties_error = read_code("\"properties_error\"");
            break;
        case 6:
            e.driver = std::make_unique<driver_record>();
            read_driver(*e.driver);
            break;
        case 7:
            e.space = std::make_unique<container_space>();
            read_space(*e.space);
            break;
        default:
            e.statistics_result = read_dictionary_only("\"statistics_result\"");
            break;
        }
    });
    if ((seen & 1U) == 0) {
        json_reader::fail_at(at.start, "missing \"id\"");
    }
    if ((seen & 2U) == 0) {
        json_reader::fail_at(at.start, "missing \"class\"");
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
        read_entry(contents_.entries.emplace_back(), entry_positions_.emplace_back());
        entry_.reset();
    }
}

// Names an entry by its id when the id can be read, even from an entry whose reading failed.
std::string snapshot_reader::describe_entry(std::size_t index) const
{
    std::string fallback = "entries[" + std::to_string(index) + "]";
    try {
        json_reader r { text_.substr(entry_positions_[index].start) };
        r.begin_object();
        std::string key;
        while (r.next_key(key)) {
            if (key == "id" && r.peek() == kind::string) {
                return "entry " + quoted(r.read_string());
            }
            r.skip_value();
        }
    } catch (const json_error&) {
    }
    return fallback;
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

std::optional<std::string> snapshot_reader::read(std::unique_ptr<model>& m)
{
    try {
        static constexpr std::array<std::string_view, 3> keys = { "classes", "match_errors", "entries" };
        const unsigned seen = read_object("a snapshot is one JSON object", keys, [&](std::size_t i) {
            if (i == 0) {
                read_classes();
            } else if (i == 1) {
                read_match_errors();
            } else {
                read_entries();
            }
        });
        r_.finish();
        if ((seen & 1U) == 0) {
            json_reader::fail_at(0, "missing \"classes\"");
        }
        if ((seen & 4U) == 0) {
            json_reader::fail_at(0, "missing \"entries\"");
        }
    } catch (const json_error& e) {
        return reason(e);
    }
    auto linked = link(std::move(contents_));
    if (auto* error = std::get_if<link_error>(&linked)) {
        std::size_t offset = 0;
        if (error->class_position) {
            offset = class_positions_[*error->class_position];
        } else if (error->entry) {
            const auto& at = entry_positions_[*error->entry];
            offset = error->parent ? at.parents[*error->parent] : at.id;
        }
        const line_column lc = locate(text_, offset);
        return "line " + std::to_string(lc.line) + ", column " + std::to_string(lc.column) + ": "
            + error->message;
    }
    m = std::move(std::get<std::unique_ptr<model>>(linked));
    return std::nullopt;
}

} // namespace

std::optional<std::string> read_snapshot(std::string_view text, std::unique_ptr<model>& m)
{
    return snapshot_reader { text }.read(m);
}

} // namespace registry::detail
