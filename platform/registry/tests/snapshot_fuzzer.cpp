// Loads any bytes as a snapshot and, when they load, walks everything the registry then holds: every
// entry's properties, names, links and driver. Nothing may crash, and nothing may stay held.
#include "registry/model.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Declared ahead because it and touch_entry call each other: touch hands a dictionary to
// dictionary_apply, which calls touch_entry, which passes the value back to touch.
void touch(value_ref value, int depth);

void touch_entry(value_ref key, value_ref value, void* depth)
{
    // A key of eight bytes or more cannot fit here with its terminator, so long keys try the
    // copy's limit.
    char text[8];
    string_get_cstring(key, text, sizeof text);
    // The context points at the depth of the touch call still running dictionary_apply. It is read
    // and not changed, so all values of one dictionary get the same depth.
    touch(value, *static_cast<int*>(depth) + 1);
}

void touch(value_ref value, int depth)
{
    std::int64_t n = 0;
    char text[4];
    switch (value_get_type(value)) {
    case value_type_dictionary:
        dictionary_apply(value, touch_entry, &depth);
        break;
    case value_type_string:
        string_get_cstring_ptr(value);
        string_get_cstring(value, text, sizeof text);
        break;
    case value_type_number:
        number_get_int64(value, &n);
        break;
    case value_type_boolean:
        boolean_get_value(value);
        break;
    case value_type_none:
        break;
    }
}

void walk(registry_entry_t entry)
{
    value_ref properties = nullptr;
    if (registry_entry_properties(entry, &properties) == KERNEL_SUCCESS) {
        touch(properties, 0);
        value_release(properties);
    }
    registry_name_t name;
    registry_entry_name(entry, name);
    registry_conforms_to(entry, "IOMedia");
    for (const bool parents : { true, false }) {
        registry_iterator_t it = 0;
        const kernel_return_t kr = parents ? registry_entry_parent_iterator(entry, "IOService", &it)
                                           : registry_entry_child_iterator(entry, "IOService", &it);
        if (kr == KERNEL_SUCCESS) {
            while (const registry_entry_t other = registry_iterator_next(it)) {
                // Neighbours are released without being walked; the loop in LLVMFuzzerTestOneInput
                // reaches entries by matching, so a walk need not follow links.
                registry_release(other);
            }
            registry_release(it);
        }
    }
    registry_connection_t connection = 0;
    if (registry_open_connection(entry, registry_task_self(), 0, &connection) == KERNEL_SUCCESS) {
        // Room for thirteen 64-bit numbers, the full reply snapshot_test.cpp expects of method 28.
        unsigned char reply[104];
        std::size_t size = sizeof reply;
        registry_call_struct_method(connection, 28, nullptr, 0, reply, &size);
        registry_close_connection(connection);
    }
    registry::entry_space(entry);
    // The temporary result lives until the end of this statement, so the pointer from get()
    // outlasts the touch.
    touch(registry::entry_statistics_result(entry).get(), 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text { reinterpret_cast<const char*>(data), size };
    if (registry::install_snapshot_text(text).ok()) {
        registry_iterator_t it = 0;
        if (registry_get_matching_services(registry_matching("IOService"), &it) == KERNEL_SUCCESS) {
            while (const registry_entry_t entry = registry_iterator_next(it)) {
                walk(entry);
                registry_release(entry);
            }
            registry_release(it);
        }
    }
    // Refused text comes here too, so a load that fails halfway must also leave the ledger empty.
    if (!(registry::current_ledger() == registry::ledger {})) {
        std::fputs("snapshot fuzzer: the walk left something held\n", stderr);
        std::abort();
    }
    return 0;
}
