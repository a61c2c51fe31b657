// The registry's contents as plain C++ data, for the platform pieces that build or read a registry and for
// tests that build one in code instead of loading a snapshot.
#pragma once

#include "support/status.h"

#include "registry/registry.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace registry {

// An owning reference to a property value, held inside the platform. Unlike the references handed out
// through values.h, these are not counted in the ledger.
class value {
public:
    value() = default;
    // Takes over one reference handed out through values.h.
    static value adopt(value_ref ref);
    static value share(value_ref ref);
    // Inline, so that moving a value and dropping a moved-from one cost no call.
    value(const value& other)
        : ref_(other.ref_)
    {
        if (ref_ != nullptr) {
            retain();
        }
    }
    value(value&& other) noexcept
        : ref_(std::exchange(other.ref_, nullptr))
    {
    }
    value& operator=(value other) noexcept
    {
        std::swap(ref_, other.ref_);
        return *this;
    }
    ~value()
    {
        if (ref_ != nullptr) {
            release();
        }
    }

    value_ref get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }
    // A reference for a caller of values.h, counted in the ledger.
    value_ref hand_out() const;

private:
    explicit value(value_ref ref)
        : ref_(ref)
    {
    }
    void retain() const;
    void release() const;
    value_ref ref_ = nullptr;
};

// One property value written in code: registry::dictionary({{"Whole", true}, {"BSD Name", "disk0"}}).
struct property {
    property(bool b);
    property(int number);
    property(long number);
    property(long long number);
    property(double number);
    property(const char* text);
    property(std::string_view text);
    property(const std::string& text);
    property(value v);
    value v;
};
value dictionary(std::initializer_list<std::pair<std::string_view, property>> entries);
value string(std::string_view text);
// A string whose text must be converted before it can be handed out.
value indirect_string(std::string_view text);
// A string of text made in code that holds no control character and no NUL, and is known so to its readers.
value printable_string(std::string_view text);
value number(std::int64_t n);
// An unsigned integer above the signed 64-bit range: it converts with loss.
value unsigned_number(std::uint64_t n);
value real_number(double d);
// An empty dictionary that dictionary_set_value can fill.
value mutable_dictionary();
// An immutable dictionary of entries, in their order, moved in without a copy of any value; nothing is
// looked up while it is made, so the keys must be distinct. An entry whose key is not a string or whose value
// is absent is left out.
value dictionary_of(std::vector<std::pair<value, value>> entries);

struct method_reply {
    kernel_return_t error = KERNEL_SUCCESS;
    std::vector<std::uint8_t> output;
};

struct driver_record {
    kernel_return_t open_error = KERNEL_SUCCESS;
    std::vector<std::pair<std::uint32_t, method_reply>> methods;
};

// What the container statistics library reads of a container entry.
struct volume_space {
    std::vector<std::int64_t> files; // sizes in bytes
    std::vector<std::int64_t> directories; // number of files in each directory
    std::int64_t snapshots = 0;
    std::int64_t root_tree_nodes = 0;
    std::int64_t extentref_tree_nodes = 0;
    std::int64_t extents = 0;
};

struct container_space {
    std::vector<std::int64_t> free_extents; // lengths in blocks
    std::vector<volume_space> volumes;
};

struct entry_record {
    std::string id;
    std::string class_name;
    std::optional<std::string> name;
    std::vector<std::string> parents; // ids, first parent first
    value properties; // a dictionary, or none for no properties
    kernel_return_t properties_error = KERNEL_SUCCESS;
    std::unique_ptr<driver_record> driver;
    std::unique_ptr<container_space> space;
    value statistics_result;
};

struct registry_contents {
    std::vector<std::pair<std::string, std::optional<std::string>>> classes; // class, superclass
    std::vector<std::pair<std::string, kernel_return_t>> match_errors;
    std::vector<entry_record> entries;
};

// The reply of a driver method in the layout of the OXEL container information: 104 bytes, the five
// leading signed 64-bit fields in native byte order, the rest zero.
std::vector<std::uint8_t> container_info_reply(std::int64_t tier_mode, std::int64_t main_size_blocks,
    std::int64_t main_free_blocks, std::int64_t capacity_size_blocks, std::int64_t capacity_free_blocks);

// Where a registry description is inconsistent, by position in its lists, and what is wrong.
struct link_error {
    std::optional<std::size_t> class_position; // in classes
    std::optional<std::size_t> entry; // in entries
    std::optional<std::size_t> parent; // in that entry's parents
    std::string message;
};

// Makes contents the process's registry. Inconsistent contents (a duplicate id, an unknown parent, a parent
// cycle) install nothing usable: the registry then fails every match, and the error is answered.
support::Status install(registry_contents contents);
// Loads a snapshot file as the registry; on failure writes "device registry: FILE: REASON" to standard
// error, makes every match fail, and answers that line without its newline.
support::Status install_snapshot(const std::string& path);
// Loads snapshot text as the registry; on failure makes every match fail and answers the reason.
support::Status install_snapshot_text(std::string_view text);
// Reads this machine's block devices under root (normally "/sys") as the registry; same failure rule.
support::Status install_sysfs(const std::string& root);
// Installs the source that the environment names, as the first registry call does: the snapshot that
// DEVICE_REGISTRY_SNAPSHOT names, else the tree under DEVICE_REGISTRY_SYSFS, else /sys. Same failure rule.
support::Status install_from_environment();
// Forgets the installed registry; the next call chooses again from the environment.
void reset();

// Everything handed out and not yet given back: handles (entries, iterators, open connections) and
// references to property values.
struct ledger {
    std::size_t handles = 0;
    std::size_t values = 0;
    bool operator==(const ledger&) const = default;
};
ledger current_ledger();

// For the container statistics library: an entry's "space" and "statistics_result".
const container_space* entry_space(registry_entry_t entry);
value entry_statistics_result(registry_entry_t entry);

// Makes the next dictionary_create_mutable calls fail once `successes` more have succeeded; a negative
// count turns failures off. For tests of the callers' failure paths.
void fail_dictionary_creation_after(int successes);

} // namespace registry
