// Writes the installed model as snapshot text, one entry a line. Every value is written so that the
// snapshot source reads back the same kind of value: a fraction keeps its point, an integer beyond both
// 64-bit ranges stays beyond them, a string that must be converted stays indirect.
#include "model_impl.h"

#include "registry/snapshot_writer.h"
#include "support/json_write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace registry::detail {
namespace {

// Turns the installed model into one JSON document by appending to a string that the caller owns.
// The write method drives the work: the class table, then the match errors, then one line for each
// entry, and for an entry it descends into properties, driver and space. A helper that answers
// bool leaves its reason in error_ before it answers false, the callers pass the false up
// unchanged, and write puts the place in front of the reason. After a failure the output ends in
// the middle of the document, so write_snapshot returns the error and drops the text.
class snapshot_writer {
public:
    explicit snapshot_writer(std::string& out)
        : out_(out)
    {
    }

    // Answers nothing on success and the message on failure. It appends without clearing the
    // string first.
    std::optional<std::string> write(const model& m);

private:
    bool text(std::string_view t);
    bool number(const number_value& n);
    bool property(value_ref v);
    bool dictionary(const dictionary_value& d);
    void integer(std::int64_t i);
    bool integers(std::string_view key, const std::vector<std::int64_t>& list, std::int64_t min);
    bool driver(const driver_record& d);
    bool space(const container_space& s);
    bool entry(const model& m, std::size_t index);
    // Writes the name as it stands, with no escaping, so it is only for the fixed member names in
    // this code; names that come from the model go through text.
    void key(std::string_view k);

    // A reference, so the string has to outlive the writer.
    std::string& out_;
    // Has a meaning only after a helper has answered false.
    std::string error_;
};

// Control characters, C1 controls included, are escaped, so that a snapshot shown on a terminal shows
// them instead of acting on them.
bool snapshot_writer::text(std::string_view t)
{
    if (!support::json::append_string(out_, t, { .escape_every_control = true, .refuse_invalid = true })) {
        error_ = "the text " + quoted(t) + " is not UTF-8";
        return false;
    }
    return true;
}

void snapshot_writer::key(std::string_view k)
{
    out_ += '"';
    out_ += k;
    out_ += "\": ";
}

void snapshot_writer::integer(std::int64_t i)
{
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, i).ptr;
    out_.append(buffer, end);
}

bool snapshot_writer::number(const number_value& n)
{
    // The longest fixed output is that of the largest double, 309 digits and a sign. The fixed
    // form is used only for doubles without a fraction, so a tiny value with hundreds of digits
    // after the point never gets here.
    char buffer[400];
    char* const last = buffer + sizeof buffer;
    const auto shortest = [&](double d) { out_.append(buffer, std::to_chars(buffer, last, d).ptr); };
    const auto fixed = [&](double d) {
        out_.append(buffer, std::to_chars(buffer, last, d, std::chars_format::fixed).ptr);
    };
    switch (n.repr) {
    case number_repr::int64:
        integer(n.i);
        return true;
    case number_repr::uint64:
        // The signed field holds the bits of the unsigned value, and the cast brings them back: a
        // stored -1 is written as 18446744073709551615.
        out_.append(buffer, std::to_chars(buffer, last, static_cast<std::uint64_t>(n.i)).ptr);
        return true;
    case number_repr::real:
        // A double made in code: its shortest digits read back as a number that converts as it does.
        if (!std::isfinite(n.real())) {
            error_ = "a number that is not finite has no JSON form";
            return false;
        }
        shortest(n.real());
        return true;
    case number_repr::huge:
        // An integer beyond both 64-bit ranges keeps only its nearest double. Of those doubles only -2^63
        // prints as an integer that fits; one below it rounds to the same double and does not fit.
        if (std::isinf(n.real())) {
            // The largest double is about 1.8e308, so 1e400 has infinity as its nearest double
            // again, and without a point it stays an integer.
            out_ += n.real() < 0 ? "-1e400" : "1e400";
        } else if (n.real() == 0) {
            // A zero with an exponent too large to read, such as -0e99999999999999999999: an integer zero.
            out_ += '0';
        } else if (n.real() == -0x1p63) {
            out_ += "-9223372036854775809";
        } else {
            // The smallest positive double that gets here is 2^64, printed as
            // 18446744073709551616, which is one more than the unsigned range holds.
            fixed(n.real());
        }
        return true;
    case number_repr::fraction:
        break;
    }
    // A fraction keeps its integer part and its nearest double; the text written has both and a digit
    // other than zero after the point. A double with a fraction of its own prints so; an integral one lies
    // next to the integer part, which a digit far below the double's precision reaches.
    const bool negative = std::signbit(n.real());
    if (std::isinf(n.real())) {
        // A one with 400 zeros is beyond the largest double, so it rounds to infinity again, and
        // the .5 keeps it a fraction.
        out_ += negative ? "-1" : "1";
        out_.append(400, '0');
        out_ += ".5";
        return true;
    }
    if (std::trunc(n.real()) != n.real()) {
        shortest(n.real());
        return true;
    }
    // The integer part is saturated or at the very edge of its range, so its digits may be wrong
    // and the double's are used: 1e19 with a fraction is written as 10000000000000000000.5.
    if (n.i == std::numeric_limits<std::int64_t>::max() || n.i == std::numeric_limits<std::int64_t>::min()) {
        fixed(n.real());
        out_ += ".5";
        return true;
    }
    // The magnitude is taken in unsigned arithmetic: for -5, 0 - (2^64 - 5) wraps round to 5.
    const std::uint64_t whole
        = n.i < 0 ? 0 - static_cast<std::uint64_t>(n.i) : static_cast<std::uint64_t>(n.i);
    // The sign comes from the double because an integer part of zero has none: integer part 0 with
    // the double -1 is written as -0.999999999999999999999999999999.
    if (negative) {
        out_ += '-';
    }
    out_.append(buffer, std::to_chars(buffer, last, whole).ptr);
    if (whole == 0 && n.real() == 0) {
        // A fraction too small for a double: 0.1e-400 has a digit after the point and still rounds
        // to zero.
        out_ += ".1e-400";
    } else if (whole >= (std::uint64_t { 1 } << 53)) {
        out_ += ".5"; // no double lies strictly between two integers here, so every fraction rounds alike
    } else if (std::fabs(n.real()) == static_cast<double>(whole)) {
        // The double equals the integer part, so the number lies just above it: 3 and 3.0 give
        // 3.000000000000000000000000000001, which rounds to 3.
        out_ += ".000000000000000000000000000001";
    } else {
        // The double is the next integer away from zero: integer part 2 with the double 3 gives
        // 2.999999999999999999999999999999, which rounds to 3 and keeps 2 as its integer part.
        out_ += ".999999999999999999999999999999";
    }
    return true;
}

bool snapshot_writer::dictionary(const dictionary_value& d)
{
    out_ += '{';
    const char* separator = "";
    for (const auto& [k, v] : d.entries) {
        const std::string_view name = as_string(k.get())->text();
        // Refused even beside other keys, because property uses this key to mark an indirect
        // string.
        if (name == "$indirect") {
            error_ = "a dictionary key \"$indirect\" would read back as an indirect string";
            return false;
        }
        out_ += separator;
        separator = ", ";
        if (!text(name)) {
            return false;
        }
        out_ += ": ";
        if (!property(v.get())) {
            return false;
        }
    }
    out_ += '}';
    return true;
}

// Calls dictionary, which calls this again for each value, so the stack grows with the nesting.
// The value must not be null.
bool snapshot_writer::property(value_ref v)
{
    switch (v->kind) {
    case kind::boolean:
        out_ += static_cast<const bool_value*>(v)->b ? "true" : "false";
        return true;
    case kind::number:
        return number(*as_number(v));
    case kind::dictionary:
        return dictionary(*as_dictionary(v));
    case kind::string:
        break;
    }
    const string_value& s = *as_string(v);
    if (s.indirect) {
        out_ += "{\"$indirect\": ";
        if (!text(s.text())) {
            return false;
        }
        out_ += '}';
        return true;
    }
    return text(s.text());
}

// Writes a whole member, its key included. The caller sets the lowest value allowed: 1 for free
// extents, 0 for files and directories.
bool snapshot_writer::integers(std::string_view k, const std::vector<std::int64_t>& list, std::int64_t min)
{
    key(k);
    out_ += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] < min) {
            error_ = quoted(k) + " holds " + std::to_string(list[i]) + ", below " + std::to_string(min);
            return false;
        }
        if (i != 0) {
            out_ += ", ";
        }
        integer(list[i]);
    }
    out_ += ']';
    return true;
}

bool snapshot_writer::driver(const driver_record& d)
{
    // In the order in which container_info_reply takes the five numbers; the output loop pairs
    // name and number by position.
    static constexpr std::string_view fields[5] = { "tier_mode", "main_size_blocks", "main_free_blocks",
        "capacity_size_blocks", "capacity_free_blocks" };
    out_ += '{';
    const char* separator = "";
    if (d.open_error != KERNEL_SUCCESS) {
        key("open_error");
        integer(d.open_error);
        separator = ", ";
    }
    if (!d.methods.empty()) {
        // Still empty unless an open_error was written before it.
        out_ += separator;
        key("methods");
        out_ += '{';
        for (std::size_t m = 0; m < d.methods.size(); ++m) {
            // The name number here is the method's number and hides the member function number.
            const auto& [number, reply] = d.methods[m];
            std::int64_t f[5] = {};
            // A short reply leaves the remaining numbers zero and a long one is cut. Either way
            // the next comparison decides.
            std::memcpy(f, reply.output.data(), std::min(sizeof f, reply.output.size()));
            // Only the five numbers are written, so the reply is built again from them and must
            // equal the original; otherwise the snapshot would lose part of it.
            if (reply.output != container_info_reply(f[0], f[1], f[2], f[3], f[4])) {
                error_
                    = "method " + std::to_string(number) + ": a reply other than the container information";
                return false;
            }
            out_ += m == 0 ? "\"" : ", \"";
            out_ += std::to_string(number);
            out_ += "\": {";
            if (reply.error != KERNEL_SUCCESS) {
                key("error");
                integer(reply.error);
                // The comma can be written at once because output always follows.
                out_ += ", ";
            }
            key("output");
            out_ += '{';
            for (std::size_t i = 0; i < 5; ++i) {
                out_ += i == 0 ? "" : ", ";
                key(fields[i]);
                integer(f[i]);
            }
            out_ += "}}";
        }
        out_ += '}';
    }
    out_ += '}';
    return true;
}

bool snapshot_writer::space(const container_space& s)
{
    out_ += '{';
    if (!integers("free_extents", s.free_extents, 1)) {
        return false;
    }
    out_ += ", ";
    key("volumes");
    out_ += '[';
    for (std::size_t i = 0; i < s.volumes.size(); ++i) {
        const volume_space& v = s.volumes[i];
        out_ += i == 0 ? "{" : ", {";
        if (!integers("files", v.files, 0)) {
            return false;
        }
        out_ += ", ";
        if (!integers("directories", v.directories, 0)) {
            return false;
        }
        const std::pair<std::string_view, std::int64_t> counts[4]
            = { { "snapshots", v.snapshots }, { "root_tree_nodes", v.root_tree_nodes },
                  { "extentref_tree_nodes", v.extentref_tree_nodes }, { "extents", v.extents } };
        for (const auto& [name, count] : counts) {
            // Checked before the key goes out; zero is allowed.
            if (count < 0) {
                error_ = quoted(name) + " is negative";
                return false;
            }
            out_ += ", ";
            key(name);
            integer(count);
        }
        out_ += '}';
    }
    out_ += "]}";
    return true;
}

bool snapshot_writer::entry(const model& m, std::size_t index)
{
    // Records and entry nodes run in parallel, so one index serves both, and the parent links use
    // the same positions.
    const entry_record& r = m.records[index];
    const entry_node& node = m.entries[index];
    out_ += "{\"id\": ";
    if (!text(r.id)) {
        return false;
    }
    out_ += ", \"class\": ";
    if (!text(m.classes[node.class_index].name)) {
        return false;
    }
    if (r.name) {
        out_ += ", \"name\": ";
        if (!text(*r.name)) {
            return false;
        }
    }
    // Parents are positions in the model but are written as ids, since a position means nothing to
    // a reader of the text. An entry without parents gets no such member.
    if (const auto parents = m.links.parents_of(index); !parents.empty()) {
        out_ += ", \"parents\": [";
        for (std::size_t p = 0; p < parents.size(); ++p) {
            out_ += p == 0 ? "" : ", ";
            if (!text(m.records[parents[p]].id)) {
                return false;
            }
        }
        out_ += ']';
    }
    // An absent value counts as success and writes nothing. Another kind of value is refused
    // before its key is written.
    const auto dictionary_member = [&](std::string_view name, const value& v) {
        if (!v) {
            return true;
        }
        const dictionary_value* d = as_dictionary(v.get());
        if (d == nullptr) {
            error_ = quoted(name) + " is not a dictionary";
            return false;
        }
        out_ += ", ";
        key(name);
        return dictionary(*d);
    };
    if (!dictionary_member("properties", r.properties)) {
        return false;
    }
    if (r.properties_error != KERNEL_SUCCESS) {
        out_ += ", ";
        key("properties_error");
        integer(r.properties_error);
    }
    if (r.driver) {
        out_ += ", ";
        key("driver");
        if (!driver(*r.driver)) {
            return false;
        }
    }
    if (r.space) {
        out_ += ", ";
        key("space");
        if (!space(*r.space)) {
            return false;
        }
    }
    if (!dictionary_member("statistics_result", r.statistics_result)) {
        return false;
    }
    out_ += '}';
    return true;
}

std::optional<std::string> snapshot_writer::write(const model& m)
{
    // Comes first, so that nothing of a model that did not load is written.
    if (m.failed) {
        return "the registry's source could not be loaded";
    }
    // By name, so that the order does not depend on where a class was first named.
    std::vector<const class_node*> classes;
    for (const auto& c : m.classes) {
        // A class without a superclass gets no line of its own; its name can still appear as the
        // superclass of another or as the class of an entry.
        if (c.superclass != no_class) {
            classes.push_back(&c);
        }
    }
    // Sorts pointers, so the model keeps its order, on which class_index and superclass depend.
    std::sort(classes.begin(), classes.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
    out_ += "{\n  \"classes\": {";
    for (std::size_t i = 0; i < classes.size(); ++i) {
        out_ += i == 0 ? "\n    " : ",\n    ";
        if (!text(classes[i]->name)) {
            return "class: " + error_;
        }
        out_ += ": ";
        text(m.classes[classes[i]->superclass].name);
    }
    out_ += classes.empty() ? "},\n" : "\n  },\n";

    // A match fails with the first code other than success listed for its class; each class is written
    // once, with that code.
    std::vector<std::pair<std::string_view, kernel_return_t>> errors;
    for (const auto& listed : m.match_errors) {
        const auto same = std::find_if(
            errors.begin(), errors.end(), [&](const auto& e) { return e.first == listed.first; });
        if (same == errors.end()) {
            errors.emplace_back(listed.first, listed.second);
        } else if (same->second == KERNEL_SUCCESS) {
            // Only a success is replaced: the codes 0, 5, 7 listed for one class leave 5. A class
            // listed only with success is still written, with 0.
            same->second = listed.second;
        }
    }
    if (!errors.empty()) {
        out_ += "  \"match_errors\": {";
        for (std::size_t i = 0; i < errors.size(); ++i) {
            out_ += i == 0 ? "\n    " : ",\n    ";
            if (!text(errors[i].first)) {
                return "match error: " + error_;
            }
            out_ += ": ";
            integer(errors[i].second);
        }
        out_ += "\n  },\n";
    }

    out_ += "  \"entries\": [";
    for (std::size_t i = 0; i < m.records.size(); ++i) {
        out_ += i == 0 ? "\n    " : ",\n    ";
        if (!entry(m, i)) {
            // The id tells which entry failed, as the helpers' messages name only the value at
            // fault.
            return "entry " + quoted(m.records[i].id) + ": " + error_;
        }
    }
    out_ += m.records.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return std::nullopt;
}

} // namespace
} // namespace registry::detail

namespace registry {

support::Result<std::string> write_snapshot()
{
    std::string text;
    if (auto error = detail::snapshot_writer { text }.write(detail::installed_model())) {
        // The code tells the two failures apart: no model was loaded, or the model holds something
        // that has no snapshot form.
        return support::Status(
            detail::installed_model().failed ? support::Code::not_found : support::Code::unsupported,
            std::move(*error));
    }
    return text;
}

support::Status check_snapshot(std::string_view text)
{
    // Reads the whole text and keeps only the status; the contents read are dropped.
    return detail::read_snapshot(text).status();
}

} // namespace registry
