// The installed registry: registry contents with their ids, classes and parent links resolved.
#pragma once

#include "value_impl.h"

#include "support/visible.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace registry::detail {

inline constexpr std::uint32_t no_class = UINT32_MAX;

struct class_node {
    std::string name;
    std::uint32_t superclass = no_class;
};

// One entry's class and handles; its record is at the same position in model::records, its links in
// model::links.
struct entry_node {
    std::uint32_t class_index = 0;
    std::uint32_t refs = 0; // handles held by callers
};

// The parent and child links of every entry, each entry's in one run of one list: the parents of entry i
// are parents[parents_at[i]] up to parents[parents_at[i + 1]], first parent first; its children likewise,
// in the order of the entries.
struct entry_links {
    std::vector<std::uint32_t> parents;
    std::vector<std::uint32_t> parents_at { 0 };
    std::vector<std::uint32_t> children;
    std::vector<std::uint32_t> children_at { 0 };

    std::span<const std::uint32_t> parents_of(std::size_t i) const
    {
        return { parents.data() + parents_at[i], parents_at[i + 1] - parents_at[i] };
    }
    std::span<const std::uint32_t> children_of(std::size_t i) const
    {
        return { children.data() + children_at[i], children_at[i + 1] - children_at[i] };
    }
};

struct text_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view> {}(s); }
};

struct model {
    std::unique_ptr<value_arena> arena; // first, so that it outlives the values in the records
    std::vector<class_node> classes;
    std::unordered_map<std::string, std::uint32_t, text_hash, std::equal_to<>> class_index;
    std::vector<std::pair<std::string, kernel_return_t>> match_errors;
    std::vector<entry_record> records; // class names and parent ids are dropped once linked
    std::vector<entry_node> entries;
    entry_links links;
    bool failed = false; // a source that could not be loaded: every match fails
};

// A word of outside text in double quotes, made visible, and cut after 64 characters ("..." follows).
inline std::string quoted(std::string_view text)
{
    return support::quoted(text, 64);
}
// A chain of ids or names that closes on its first ("a" -> "b" -> "a"), with at most a few shown.
std::string quoted_cycle(const std::vector<std::string_view>& chain);

std::variant<std::unique_ptr<model>, link_error> link(registry_contents contents);
void install_model(std::unique_ptr<model> m);
// The installed model, chosen from the environment when none is installed yet.
const model& installed_model();
void install_failed();

// The live source: this machine's block devices under root.
support::Result<registry_contents> read_sysfs(const std::string& root);
// The snapshot source; the reason names line and column. When given, consumed(at) is called now and then
// as the reading passes on: the text before at is then needed only again to report a fault.
support::Result<std::unique_ptr<model>> read_snapshot(
    std::string_view text, const std::function<void(const char* at)>& consumed = {});

} // namespace registry::detail
