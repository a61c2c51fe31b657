// Small readers of the registry for its tests: names of the entries an iterator yields, and a property
// read as a number.
#pragma once

#include "registry/model.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace registry::testing {

inline void load(std::string_view text)
{
    const auto reason = install_snapshot_text(text);
    ASSERT_TRUE(reason.ok()) << reason.message();
}

// The registry names of what the iterator yields, each entry and the iterator released.
inline std::vector<std::string> names(registry_iterator_t it)
{
    std::vector<std::string> found;
    while (const registry_entry_t e = registry_iterator_next(it)) {
        registry_name_t name;
        found.emplace_back(registry_entry_name(e, name) == KERNEL_SUCCESS ? name : "(no name)");
        registry_release(e);
    }
    registry_release(it);
    return found;
}

inline std::vector<std::string> matching(
    const char* class_name, const char* key = nullptr, value_ref wanted = nullptr)
{
    value_ref description = registry_matching(class_name);
    if (key != nullptr) {
        dictionary_set_value(description, key, wanted);
    }
    registry_iterator_t it = 0;
    if (registry_get_matching_services(description, &it) != KERNEL_SUCCESS) {
        return { "(match failed)" };
    }
    return names(it);
}

// The first entry that matches class_name with the given name; the caller releases it.
inline registry_entry_t find(const char* class_name, std::string_view wanted)
{
    registry_iterator_t it = 0;
    registry_entry_t found = 0;
    if (registry_get_matching_services(registry_matching(class_name), &it) != KERNEL_SUCCESS) {
        return 0;
    }
    while (const registry_entry_t e = registry_iterator_next(it)) {
        registry_name_t name;
        if (found == 0 && registry_entry_name(e, name) == KERNEL_SUCCESS && wanted == name) {
            found = e;
        } else {
            registry_release(e);
        }
    }
    registry_release(it);
    return found;
}

} // namespace registry::testing
