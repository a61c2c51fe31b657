// The device registry: entries linked in the "IOService" plane, their properties, and connections to
// their drivers.
//
// Entries, iterators and connections are unsigned 32-bit handles; 0 is none. A handle that a call hands
// out (an iterator, an entry from an iterator or from registry_entry_parent) is the caller's, who gives it
// back with registry_release (connections with registry_close_connection). Using a handle after it was
// given back stops the process with a message: that is a fault in the caller.
//
// The registry chooses its source on first use: the JSON snapshot that DEVICE_REGISTRY_SNAPSHOT names, or
// else this machine's block devices under /sys (DEVICE_REGISTRY_SYSFS names another root). A snapshot
// that cannot be loaded is reported once on standard error, and every match then fails.
#pragma once

#include "registry/values.h"

#include <cstddef>
#include <cstdint>

using kernel_return_t = int;
using registry_object_t = std::uint32_t;
using registry_entry_t = registry_object_t;
using registry_iterator_t = registry_object_t;
using registry_connection_t = registry_object_t;
using registry_task_t = std::uint32_t;
using registry_name_t = char[128];

inline constexpr kernel_return_t KERNEL_SUCCESS = 0;
inline constexpr kernel_return_t KERNEL_FAILURE = 1;
inline constexpr kernel_return_t KERNEL_NOT_PERMITTED = 2;
inline constexpr kernel_return_t KERNEL_NO_SUCH_ENTRY = 3;
inline constexpr kernel_return_t KERNEL_UNSUPPORTED = 4;
inline constexpr kernel_return_t KERNEL_BUSY = 5;

// The key of a matching description that names the class; every other key is a property requirement.
inline constexpr const char* registry_class_key = "RegistryClass";

// A mutable matching description for entries of class_name or a class derived from it. Add property
// requirements with dictionary_set_value: an entry matches when it holds each with an equal value.
value_ref registry_matching(const char* class_name);
// Takes over the caller's reference to matching, also on failure.
kernel_return_t registry_get_matching_services(value_ref matching, registry_iterator_t* iterator);
registry_entry_t registry_iterator_next(registry_iterator_t iterator);
void registry_release(registry_object_t object);

kernel_return_t registry_entry_properties(registry_entry_t entry, value_ref* properties);
value_ref registry_entry_property(registry_entry_t entry, const char* key);
kernel_return_t registry_entry_parent(registry_entry_t entry, const char* plane, registry_entry_t* parent);
kernel_return_t registry_entry_parent_iterator(
    registry_entry_t entry, const char* plane, registry_iterator_t* iterator);
kernel_return_t registry_entry_child_iterator(
    registry_entry_t entry, const char* plane, registry_iterator_t* iterator);
// At most 127 bytes of the name and a terminator.
kernel_return_t registry_entry_name(registry_entry_t entry, registry_name_t name);
bool registry_conforms_to(registry_entry_t entry, const char* class_name);

registry_task_t registry_task_self();
kernel_return_t registry_open_connection(
    registry_entry_t entry, registry_task_t owner, std::uint32_t type, registry_connection_t* connection);
// *output_size holds the output area's capacity on entry and the number of bytes written on return.
kernel_return_t registry_call_struct_method(registry_connection_t connection, std::uint32_t method,
    const void* input, std::size_t input_size, void* output, std::size_t* output_size);
void registry_close_connection(registry_connection_t connection);

// "general failure", "not permitted", ... or "unknown error (N)"; the text stays valid until the next
// call on this thread.
const char* kernel_error_text(kernel_return_t code);
