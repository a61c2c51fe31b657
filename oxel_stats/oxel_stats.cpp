// oxel_stats: prints the I/O counters of every whole disk that the device registry knows and their
// totals, then every OXEL container with its tiers, statistics and volumes, each container followed by
// the extended statistics that the OXEL statistics library computes for it.
#include "oxel_stats.h"

#include "oxel_statistics/oxel_statistics.h"
#include "registry/registry.h"
#include "support/utf8.h"
#include "support/visible.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct disk_stats {
    long long read_ops;
    long long read_bytes;
    long long read_time_ns;
    long long write_ops;
    long long write_bytes;
    long long write_time_ns;
    long long block_size;
    char bsd_name[256];
};

struct statistics_key {
    const char* key;
    long long disk_stats::*field;
};

const statistics_key statistics_keys[] = {
    { "Operations (Read)", &disk_stats::read_ops },
    { "Bytes (Read)", &disk_stats::read_bytes },
    { "Total Time (Read)", &disk_stats::read_time_ns },
    { "Operations (Write)", &disk_stats::write_ops },
    { "Bytes (Write)", &disk_stats::write_bytes },
    { "Total Time (Write)", &disk_stats::write_time_ns },
};

// Sums wrap around as 64-bit words do; they are kept unsigned so that wrapping is defined.
struct disk_totals {
    long long disks;
    unsigned long long read_ops;
    unsigned long long read_bytes;
    unsigned long long read_time_ns;
    unsigned long long write_ops;
    unsigned long long write_bytes;
    unsigned long long write_time_ns;
};

// The reply of the container driver's method 28, in native byte order.
struct container_info {
    long long tier_mode;
    long long main_size_blocks;
    long long main_free_blocks;
    long long capacity_size_blocks;
    long long capacity_free_blocks;
    unsigned char rest[64];
};
static_assert(sizeof(long long) == 8 && sizeof(container_info) == 104);

const char* const service_plane = "IOService";
const unsigned int container_info_method = 28;
const unsigned long long ns_per_second = 1000000000ULL;

// Report lines are gathered here and handed to standard output in large pieces: a container of many
// volumes prints hundreds of thousands of lines, and a formatted print per field was most of the run.
// Whatever is gathered goes to standard output before any message to standard error and at the end of
// the run, so the two streams keep the order they would have with a print per line.
struct output_buffer {
    char text[1 << 16]; // written before it is read, so its pages are touched only as the report fills them
    size_t used = 0;
};

// What a key of a result dictionary is to a pass: the named key at name, the index of series, or
// neither (name and series both -1).
struct key_role {
    int name;
    int series;
    int index;
};

// The keys of the last dictionary that a pass went over, by position, with their roles. The statistics
// library makes its keys once and shares them between volumes, in the same order in each, so a key is
// mostly where the same key was in the volume before, and its text need not be matched again. A key is
// held while it is here, so that its address cannot come to name another key; strings never change.
struct known_key {
    value_ref key;
    key_role role;
};

struct key_memo {
    known_key at[64] {};
};

// What one run of the tool owns: its output and the keys of the volumes it has printed.
struct run_state {
    output_buffer out;
    key_memo volume_keys;
};

void flush_output(run_state* run)
{
    if (run->out.used > 0) {
        fwrite(run->out.text, 1, run->out.used, stdout);
        run->out.used = 0;
    }
}

void put_chars_in_parts(run_state* run, const char* text, size_t length)
{
    while (length > sizeof run->out.text - run->out.used) {
        const size_t part = sizeof run->out.text - run->out.used;
        memcpy(run->out.text + run->out.used, text, part);
        run->out.used += part;
        text += part;
        length -= part;
        flush_output(run);
    }
    memcpy(run->out.text + run->out.used, text, length);
    run->out.used += length;
}

inline void put_chars(run_state* run, const char* text, size_t length)
{
    if (length > sizeof run->out.text - run->out.used) {
        put_chars_in_parts(run, text, length);
        return;
    }
    memcpy(run->out.text + run->out.used, text, length);
    run->out.used += length;
}

template <size_t N> void put_literal(run_state* run, const char (&text)[N])
{
    put_chars(run, text, N - 1);
}

void put_text(run_state* run, const char* text)
{
    put_chars(run, text, strlen(text));
}

// As "%lld", "%llu", "%d" and "%09lld" would print them.
template <typename Integer> void put_integer(run_state* run, Integer number)
{
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    put_chars(run, digits, static_cast<size_t>(end - digits));
}

void put_nine_digits(run_state* run, unsigned long long number)
{
    char digits[9];
    for (int i = 8; i >= 0; i--) {
        digits[i] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    put_chars(run, digits, sizeof digits);
}

long long read_number(value_ref value)
{
    std::int64_t number = 0;
    if (value != nullptr && number_get_int64(value, &number)) {
        return number;
    }
    return 0;
}

// A conversion whose exactness is not looked at.
long long to_int64(value_ref value)
{
    std::int64_t number = 0;
    number_get_int64(value, &number);
    return number;
}

const char* string_or_empty(value_ref value)
{
    const char* text = value != nullptr ? string_get_cstring_ptr(value) : nullptr;
    return text != nullptr ? text : "";
}

// The length of text before its first control character, its first byte that is not UTF-8, or its
// end.
size_t plain_length(const char* text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    for (;;) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
            i++;
            continue;
        }
        if (bytes[i] < 0x80) {
            return i;
        }
        const auto character = support::utf8::decode({ text + i, strnlen(text + i, 4) });
        if (character.length == 0 || character.code <= 0x9F) {
            return i;
        }
        i += character.length;
    }
}

// Names and keys come from the registry, which may have read them from a snapshot that anyone wrote:
// control characters (C0, DEL, C1) and bytes that are not UTF-8 are printed as escapes, so that a name
// cannot drive the terminal or break a report line. Text without them is answered as it is; other text
// is written into buffer, cut with "..." when it does not fit.
const char* visible_text(const char* text, char* buffer, size_t size)
{
    if (text[plain_length(text)] == '\0') {
        return text;
    }
    support::VisibleOptions options { .controls_as_bytes = true };
    std::string shown = support::visible(text, options);
    if (shown.size() >= size) {
        // An escape takes at most six bytes, and "..." with the end of the text four more.
        options.max_characters = (size - 4) / 6;
        shown = support::visible(text, options);
    }
    memcpy(buffer, shown.c_str(), shown.size() + 1);
    return buffer;
}

// Prints text as visible_text makes it visible, through buffer.
void put_visible(run_state* run, const char* text, char* buffer, size_t size)
{
    const size_t plain = plain_length(text);
    if (text[plain] == '\0') {
        put_chars(run, text, plain);
    } else {
        put_text(run, visible_text(text, buffer, size));
    }
}

int read_statistics(registry_entry_t entry, disk_stats* stats)
{
    value_ref statistics = registry_entry_property(entry, "Statistics");
    if (statistics == nullptr) {
        return 0;
    }
    int found = 0;
    for (const statistics_key& k : statistics_keys) {
        value_ref value = dictionary_get_value(statistics, k.key);
        if (value != nullptr) {
            stats->*k.field = to_int64(value);
            found++;
        }
    }
    value_release(statistics);
    return found;
}

// What print_dictionary_entry is handed for each entry.
struct dictionary_lines {
    run_state* run;
    const char* prefix;
};

void print_dictionary_entry(value_ref key, value_ref value, void* context)
{
    const auto* lines = static_cast<const dictionary_lines*>(context);
    run_state* run = lines->run;
    char visible_key[512];
    put_text(run, lines->prefix);
    put_visible(run, string_or_empty(key), visible_key, sizeof visible_key);
    put_literal(run, " = ");
    put_integer(run, to_int64(value));
    put_literal(run, "\n");
}

void print_statistics(
    run_state* run, registry_entry_t entry, const char* prefix, const char* no_statistics_line)
{
    value_ref statistics = registry_entry_property(entry, "Statistics");
    if (statistics == nullptr) {
        put_text(run, no_statistics_line);
        put_literal(run, "\n");
        return;
    }
    dictionary_lines lines = { run, prefix };
    dictionary_apply(statistics, print_dictionary_entry, &lines);
    value_release(statistics);
}

// "\t%lld read requests, transfered %lld bytes in %lld.%09lld seconds\n", and the same for writes.
void print_transfer_line(
    run_state* run, const char* direction, long long ops, long long bytes, long long time_ns)
{
    const unsigned long long t = static_cast<unsigned long long>(time_ns);
    put_literal(run, "\t");
    put_integer(run, ops);
    put_text(run, direction);
    put_integer(run, bytes);
    put_literal(run, " bytes in ");
    put_integer(run, static_cast<long long>(t / ns_per_second));
    put_literal(run, ".");
    put_nine_digits(run, t % ns_per_second);
    put_literal(run, " seconds\n");
}

void print_read_line(run_state* run, long long ops, long long bytes, long long time_ns)
{
    print_transfer_line(run, " read requests, transfered ", ops, bytes, time_ns);
}

void print_write_line(run_state* run, long long ops, long long bytes, long long time_ns)
{
    print_transfer_line(run, " write requests, transfered ", ops, bytes, time_ns);
}

void count_and_print_disk(run_state* run, const disk_stats* stats, disk_totals* totals)
{
    totals->disks++;
    totals->read_ops += static_cast<unsigned long long>(stats->read_ops);
    totals->read_bytes += static_cast<unsigned long long>(stats->read_bytes);
    totals->read_time_ns += static_cast<unsigned long long>(stats->read_time_ns);
    totals->write_ops += static_cast<unsigned long long>(stats->write_ops);
    totals->write_bytes += static_cast<unsigned long long>(stats->write_bytes);
    totals->write_time_ns += static_cast<unsigned long long>(stats->write_time_ns);

    char bsd_name[1024];
    put_literal(run, "Device: ");
    put_visible(run, stats->bsd_name, bsd_name, sizeof bsd_name);
    put_literal(run, ", block size ");
    put_integer(run, stats->block_size);
    put_literal(run, "\n");
    print_read_line(run, stats->read_ops, stats->read_bytes, stats->read_time_ns);
    print_write_line(run, stats->write_ops, stats->write_bytes, stats->write_time_ns);
}

void report_disk(run_state* run, registry_entry_t disk, disk_totals* totals)
{
    disk_stats stats;
    memset(&stats, 0, sizeof stats);
    value_ref properties = nullptr;
    if (registry_entry_properties(disk, &properties) != KERNEL_SUCCESS) {
        return;
    }
    value_ref bsd_name = dictionary_get_value(properties, "BSD Name");
    if (bsd_name != nullptr) {
        string_get_cstring(bsd_name, stats.bsd_name, sizeof stats.bsd_name - 1);
        value_ref block_size = dictionary_get_value(properties, "Preferred Block Size");
        if (block_size != nullptr) {
            stats.block_size = to_int64(block_size);
        }
        registry_entry_t parent = 0;
        if (registry_entry_parent(disk, service_plane, &parent) == KERNEL_SUCCESS) {
            if (registry_conforms_to(parent, "IOBlockStorageDriver") && read_statistics(parent, &stats) > 0) {
                count_and_print_disk(run, &stats, totals);
            }
            registry_release(parent);
        }
    }
    value_release(properties);
}

int report_disks(run_state* run)
{
    value_ref matching = registry_matching("IOMedia");
    dictionary_set_value(matching, "Whole", boolean_value(true));
    registry_iterator_t disks = 0;
    const kernel_return_t kr = registry_get_matching_services(matching, &disks);
    if (kr != KERNEL_SUCCESS) {
        flush_output(run);
        fprintf(stderr, "Cannot find entries matching %s - %s\n", "IOMedia", kernel_error_text(kr));
        return 1;
    }
    disk_totals totals;
    memset(&totals, 0, sizeof totals);
    registry_entry_t disk;
    while ((disk = registry_iterator_next(disks)) != 0) {
        report_disk(run, disk, &totals);
        registry_release(disk);
    }
    registry_release(disks);

    put_literal(run, "Totals for all ");
    put_integer(run, totals.disks);
    put_literal(run, " disks:\n");
    print_read_line(run, static_cast<long long>(totals.read_ops), static_cast<long long>(totals.read_bytes),
        static_cast<long long>(totals.read_time_ns));
    print_write_line(run, static_cast<long long>(totals.write_ops),
        static_cast<long long>(totals.write_bytes), static_cast<long long>(totals.write_time_ns));
    return 0;
}

void keep_tier_name(value_ref* tier_name, value_ref bsd_name)
{
    value_release(*tier_name);
    *tier_name = value_retain(bsd_name);
}

// The scheme's parents are the container's stores; the last store of each tier type names the tier.
void find_tier_names(registry_entry_t scheme, value_ref* main_tier, value_ref* secondary_tier)
{
    registry_iterator_t stores = 0;
    if (registry_entry_parent_iterator(scheme, service_plane, &stores) != KERNEL_SUCCESS) {
        return;
    }
    registry_entry_t store;
    while ((store = registry_iterator_next(stores)) != 0) {
        if (registry_conforms_to(store, "IOMedia")) {
            value_ref bsd_name = registry_entry_property(store, "BSD Name");
            value_ref tier_type = registry_entry_property(store, "TierType");
            if (bsd_name != nullptr && tier_type != nullptr) {
                if (string_equal(tier_type, "Main")) {
                    keep_tier_name(main_tier, bsd_name);
                } else if (string_equal(tier_type, "Secondary")) {
                    keep_tier_name(secondary_tier, bsd_name);
                }
            }
            value_release(tier_type);
            value_release(bsd_name);
        }
        registry_release(store);
    }
    registry_release(stores);
}

int report_volumes(run_state* run, registry_entry_t container)
{
    int volumes = 0;
    registry_iterator_t children = 0;
    if (registry_entry_child_iterator(container, service_plane, &children) != KERNEL_SUCCESS) {
        return volumes;
    }
    registry_entry_t child;
    while ((child = registry_iterator_next(children)) != 0) {
        value_ref bsd_name = registry_entry_property(child, "BSD Name");
        if (bsd_name != nullptr) {
            registry_name_t name;
            char visible_name[512];
            char visible_bsd_name[512];
            const char* bsd_text
                = visible_text(string_or_empty(bsd_name), visible_bsd_name, sizeof visible_bsd_name);
            if (registry_entry_name(child, name) == KERNEL_SUCCESS) {
                put_literal(run, "\t\tVolume ");
                put_visible(run, name, visible_name, sizeof visible_name);
                put_literal(run, " on ");
            } else {
                put_literal(run, "\t\tVolume on ");
            }
            put_text(run, bsd_text);
            put_literal(run, "\n");
            volumes++;
            print_statistics(run, child, "\t\t\t", "\t\t\tNo statistics exported");
            value_release(bsd_name);
        }
        registry_release(child);
    }
    registry_release(children);
    return volumes;
}

// "\tMain tier on %s: size %lld blocks, %lld blocks free\n", and the same for the capacity tier.
void print_tier_line(
    run_state* run, const char* tier, const char* name, long long size_blocks, long long free_blocks)
{
    put_text(run, tier);
    put_text(run, name);
    put_literal(run, ": size ");
    put_integer(run, size_blocks);
    put_literal(run, " blocks, ");
    put_integer(run, free_blocks);
    put_literal(run, " blocks free\n");
}

// "\t%lld read requests, transfered %lld bytes\n", and the same for writes.
void print_scheme_line(run_state* run, const char* direction, long long ops, long long bytes)
{
    put_literal(run, "\t");
    put_integer(run, ops);
    put_text(run, direction);
    put_integer(run, bytes);
    put_literal(run, " bytes\n");
}

void print_container(run_state* run, registry_entry_t container, registry_entry_t scheme,
    const char* device_name, const container_info* info)
{
    disk_stats scheme_stats;
    memset(&scheme_stats, 0, sizeof scheme_stats);
    value_ref main_tier = nullptr;
    value_ref secondary_tier = nullptr;
    const char* composite = "";
    value_ref composited = registry_entry_property(scheme, "OXELComposited");
    if (composited != nullptr) {
        find_tier_names(scheme, &main_tier, &secondary_tier);
        composite = boolean_get_value(composited) ? "Tandex " : "";
        value_release(composited);
    }

    char tier_name[512];
    put_literal(run, "OXEL ");
    put_text(run, composite);
    put_literal(run, "Cointainer: ");
    put_text(run, device_name);
    put_literal(run, "\n");
    if (info->tier_mode == 2) {
        print_tier_line(run, "\tMain tier on ",
            visible_text(string_or_empty(main_tier), tier_name, sizeof tier_name), info->main_size_blocks,
            info->main_free_blocks);
        if (info->capacity_size_blocks != 0) {
            print_tier_line(run, "\tCapacity tier on ",
                visible_text(string_or_empty(secondary_tier), tier_name, sizeof tier_name),
                info->capacity_size_blocks, info->capacity_free_blocks);
        }
    }
    print_statistics(run, container, "\t", "\tNo statistics exported");
    if (read_statistics(scheme, &scheme_stats) > 0) {
        print_scheme_line(run, " read requests, transfered ", scheme_stats.read_ops, scheme_stats.read_bytes);
        print_scheme_line(
            run, " write requests, transfered ", scheme_stats.write_ops, scheme_stats.write_bytes);
    }
    value_release(main_tier);
    value_release(secondary_tier);

    const int volumes = report_volumes(run, container);
    put_literal(run, "\tThe number of volumes is ");
    put_integer(run, volumes);
    put_literal(run, " \n");
}

void report_container_on(
    run_state* run, registry_entry_t container, registry_entry_t media, const char* device_name)
{
    registry_connection_t connection = 0;
    kernel_return_t kr = registry_open_connection(container, registry_task_self(), 0, &connection);
    if (kr != KERNEL_SUCCESS) {
        flush_output(run);
        fprintf(stderr, "Cannot open connection to OXEL Container on %s - %s", device_name,
            kernel_error_text(kr));
        return;
    }
    container_info info;
    memset(&info, 0, sizeof info);
    size_t info_size = sizeof info;
    kr = registry_call_struct_method(connection, container_info_method, nullptr, 0, &info, &info_size);
    if (kr != KERNEL_SUCCESS) {
        flush_output(run);
        fprintf(stderr, "Cannot fetch information about OXEL Container %s - %s\n", device_name,
            kernel_error_text(kr));
    } else {
        registry_entry_t scheme = 0;
        if (registry_entry_parent(media, service_plane, &scheme) == KERNEL_SUCCESS) {
            if (registry_conforms_to(scheme, "OrvexOXELContainerScheme")) {
                print_container(run, container, scheme, device_name, &info);
            }
            registry_release(scheme);
        }
    }
    registry_close_connection(connection);
}

void report_container(run_state* run, registry_entry_t container)
{
    registry_entry_t media = 0;
    if (registry_entry_parent(container, service_plane, &media) != KERNEL_SUCCESS) {
        return;
    }
    if (registry_conforms_to(media, "OrvexOXELMedia")) {
        value_ref bsd_name = registry_entry_property(media, "BSD Name");
        if (bsd_name != nullptr) {
            char device_name[512];
            report_container_on(run, container, media,
                visible_text(string_or_empty(bsd_name), device_name, sizeof device_name));
            value_release(bsd_name);
        }
    }
    registry_release(media);
}

// The keys of the result dictionary with an index: the prefix is written once, and each key is the prefix
// with the index as a signed 32-bit decimal, as "%d" prints it.
struct indexed_key {
    char text[265];
    size_t prefix_length;
};

void start_key(indexed_key* key, const char* prefix)
{
    key->prefix_length = strlen(prefix);
    memcpy(key->text, prefix, key->prefix_length);
    key->text[key->prefix_length] = '\0';
}

const char* key_for(indexed_key* key, long long index)
{
    char* end = std::to_chars(
        key->text + key->prefix_length, key->text + sizeof key->text - 1, static_cast<int>(index))
                    .ptr;
    *end = '\0';
    return key->text;
}

// What a look-up of each key of a result dictionary would find, taken in one pass over its entries: the
// values of the named keys, and for each series the values of the keys that the series' key text makes of
// an index, by index. A volume's dictionary holds a few dozen keys, and a look-up of the first of them
// would build an index of them all, larger than the entries themselves.
struct indexed_value {
    int index;
    value_ref value;
};

struct key_series {
    indexed_key key;
    std::vector<indexed_value> values;
    bool in_order;
};

void forget_keys(key_memo* memo)
{
    for (known_key& k : memo->at) {
        value_release(k.key);
        k.key = nullptr;
    }
}

struct result_entries {
    const char* const* names;
    value_ref* named_values;
    size_t name_count;
    key_series* series;
    size_t series_count;
    key_memo* memo; // or nullptr
    size_t position; // of the next entry
};

void start_series(key_series* series, const char* prefix)
{
    start_key(&series->key, prefix);
    series->values.clear();
    series->in_order = true;
}

// The index whose key, in the series' key text, is text, or false: a 32-bit index as "%d" prints it, no
// sign before a zero, no leading zero. length: that of text.
bool series_index(const key_series* series, const char* text, int* index, size_t* length)
{
    const size_t prefix_length = series->key.prefix_length;
    if (text[0] != series->key.text[0] || strncmp(text, series->key.text, prefix_length) != 0) {
        return false;
    }
    const char* digit = text + prefix_length;
    const bool negative = *digit == '-';
    if (negative) {
        digit++;
    }
    if (*digit < '0' || *digit > '9' || (*digit == '0' && (digit[1] != '\0' || negative))) {
        return false;
    }
    long long n = 0;
    for (; *digit >= '0' && *digit <= '9'; digit++) {
        n = n * 10 + (*digit - '0');
        if (n > 2147483648LL) {
            return false;
        }
    }
    n = negative ? -n : n;
    if (*digit != '\0' || n > INT32_MAX) {
        return false;
    }
    *index = static_cast<int>(n);
    *length = static_cast<size_t>(digit - text);
    return true;
}

[[gnu::always_inline]] inline key_role role_of_text(
    const result_entries* entries, value_ref key, const char* text, bool copied)
{
    // Most keys are those of an index. A key whose text goes on after a NUL is none of the keys looked up.
    for (size_t i = 0; i < entries->series_count; i++) {
        int index = 0;
        size_t length = 0;
        if (series_index(&entries->series[i], text, &index, &length)) {
            if (copied ? string_equal(key, text) : string_get_cstring_length(key) == length) {
                return { -1, static_cast<int>(i), index };
            }
            return { -1, -1, 0 };
        }
    }
    for (size_t i = 0; i < entries->name_count; i++) {
        if (text[0] == entries->names[i][0] && strcmp(text, entries->names[i]) == 0) {
            if (string_equal(key, text)) {
                return { static_cast<int>(i), -1, 0 };
            }
            return { -1, -1, 0 };
        }
    }
    return { -1, -1, 0 };
}

[[gnu::always_inline]] inline void store_entry(result_entries* entries, const key_role& role, value_ref value)
{
    if (role.series >= 0) {
        key_series* series = &entries->series[role.series];
        if (!series->values.empty() && series->values.back().index > role.index) {
            series->in_order = false;
        }
        series->values.push_back({ role.index, value });
    } else if (role.name >= 0) {
        entries->named_values[role.name] = value;
    }
}

// An entry whose key is not where the memo has it, if anywhere; the memo then has it there.
[[gnu::noinline]] void take_unknown_entry(
    result_entries* entries, value_ref key, value_ref value, known_key* known)
{
    const char* text = string_get_cstring_ptr(key);
    if (text == nullptr) {
        char copy[265];
        if (string_get_cstring(key, copy, sizeof copy)) {
            store_entry(entries, role_of_text(entries, key, copy, true), value);
        }
        return; // else longer than any key that is looked up
    }
    const key_role role = role_of_text(entries, key, text, false);
    if (known != nullptr) {
        value_release(known->key);
        *known = { value_retain(key), role };
    }
    store_entry(entries, role, value);
}

void take_result_entry(value_ref key, value_ref value, void* context)
{
    auto* entries = static_cast<result_entries*>(context);
    const size_t position = entries->position++;
    known_key* known = entries->memo != nullptr && position < sizeof entries->memo->at / sizeof(known_key)
        ? &entries->memo->at[position]
        : nullptr;
    if (known != nullptr && known->key == key) {
        store_entry(entries, known->role, value);
    } else {
        take_unknown_entry(entries, key, value, known);
    }
}

void order_series(result_entries* entries)
{
    for (size_t i = 0; i < entries->series_count; i++) {
        key_series* series = &entries->series[i];
        if (!series->in_order) {
            std::sort(series->values.begin(), series->values.end(),
                [](const indexed_value& a, const indexed_value& b) { return a.index < b.index; });
        }
    }
}

void take_result_entries(value_ref dictionary, result_entries* entries)
{
    dictionary_apply(dictionary, take_result_entry, entries);
    order_series(entries);
}

// Walks a series from its first index on, in rising order.
struct series_cursor {
    key_series* series;
    size_t next;
};

value_ref value_at(value_ref dictionary, series_cursor* cursor, long long index)
{
    if (index > INT32_MAX) {
        // The index that "%d" is given wraps around: look the key up.
        return dictionary_get_value(dictionary, key_for(&cursor->series->key, index));
    }
    const std::vector<indexed_value>& values = cursor->series->values;
    while (cursor->next < values.size() && values[cursor->next].index < index) {
        cursor->next++;
    }
    if (cursor->next < values.size() && values[cursor->next].index == index) {
        return values[cursor->next].value;
    }
    return nullptr;
}

void print_counter(run_state* run, const char* line_start, value_ref counter)
{
    put_text(run, line_start);
    put_integer(run, static_cast<unsigned long long>(read_number(counter)));
    put_literal(run, "\n");
}

// indent, text and a newline.
void put_line(run_state* run, const char* indent, const char* text, size_t length)
{
    put_text(run, indent);
    put_chars(run, text, length);
    put_literal(run, "\n");
}

// The printable texts met at each index of a series before, held as the keys of a key_memo are, with
// their characters: the volumes' buckets mostly hold the same shared texts as the volume before.
struct known_text {
    value_ref text;
    const char* chars;
    size_t length;
};

struct text_memo {
    known_text at[65];
};

void forget_texts(text_memo* memo)
{
    for (known_text& t : memo->at) {
        value_release(t.text);
        t.text = nullptr;
    }
}

// Prints the buckets of one histogram of dictionary, from index 0 up to their count, each on a line of its
// own after indent. memo: or nullptr.
void print_buckets(run_state* run, value_ref dictionary, value_ref count, key_series* series,
    const char* indent, text_memo* memo)
{
    char line[512];
    series_cursor cursor = { series, 0 };
    const std::vector<indexed_value>& values = series->values;
    const long long buckets = read_number(count);
    for (long long i = 0; i < buckets; i++) {
        value_ref text = nullptr;
        if (cursor.next < values.size() && values[cursor.next].index == i) {
            text = values[cursor.next++].value;
        } else {
            text = value_at(dictionary, &cursor, i);
        }
        known_text* known = memo != nullptr && i < 65 ? &memo->at[i] : nullptr;
        if (known != nullptr && text != nullptr && known->text == text) {
            put_line(run, indent, known->chars, known->length);
        } else if (string_is_printable(text)) {
            const char* chars = string_get_cstring_ptr(text);
            const size_t length = string_get_cstring_length(text);
            put_line(run, indent, chars, length);
            if (known != nullptr) {
                value_release(known->text);
                *known = { value_retain(text), chars, length };
            }
        } else {
            const char* shown = visible_text(string_or_empty(text), line, sizeof line);
            put_line(run, indent, shown, strlen(shown));
        }
    }
}

const char* const volume_keys[] = {
    "Number of files",
    "Number of directories",
    "Number of snapshots",
    "Root tree node count",
    "Extentref tree node count",
    "Number of extents",
    "Histogram for number of files of sizes in a specific range, number of buckets is",
    "Histogram for number of files per directory, number of buckets is",
};
const size_t volume_key_count = sizeof volume_keys / sizeof volume_keys[0];

const char* const counter_lines[] = {
    "\t\tnum_of_files = ",
    "\t\tvol_num_of_dirs_ref = ",
    "\t\tvol_num_of_snaps_ref = ",
    "\t\tvol_root_tree_node_count = ",
    "\t\tvol_extref_tree_node_count = ",
    "\t\tvol_num_of_extents = ",
};

// Takes a volume's entries into values and series, the file-size and files-per-directory series, whose
// lists are used again from volume to volume: a computed volume's from the library, any other from its
// dictionary.
void take_volume_entries(run_state* run, registry_entry_t container, bool extended, bool computed,
    long long index, value_ref volume, value_ref* values, key_series* series)
{
    start_series(&series[0], "files_sizes_hist_");
    start_series(&series[1], "files_per_dir_hist_");
    result_entries entries = { volume_keys, values, volume_key_count, series, 2, &run->volume_keys, 0 };
    if (computed) {
        OXELStatisticsApplyVolume(container, extended, index, take_result_entry, &entries);
        order_series(&entries);
    } else {
        take_result_entries(volume, &entries);
    }
}

// volume: the dictionary the values were taken from, if any; texts: the memos of the series' texts.
void print_volume_statistics(run_state* run, const char* volume_key, value_ref volume,
    const value_ref* values, key_series* series, text_memo* texts)
{
    put_literal(run, "\tVolume ");
    put_text(run, volume_key);
    put_literal(run, ":\n");
    for (size_t i = 0; i < sizeof counter_lines / sizeof counter_lines[0]; i++) {
        print_counter(run, counter_lines[i], values[i]);
    }
    put_literal(run, "\t\tfile sizes hitogram:\n");
    print_buckets(run, volume, values[6], &series[0], "\t\t\t", &texts[0]);
    put_literal(run, "\t\tfile per direcotories hitogram:\n");
    print_buckets(run, volume, values[7], &series[1], "\t\t\t", &texts[1]);
}

const char* const result_keys[] = {
    "Histogram for free extents sizes, number of buckets is",
    "Number of volumes",
};

void report_extended_statistics(run_state* run, registry_entry_t container, bool extended, value_ref* result)
{
    // A computed result comes without its volumes: the library hands over each one's entries as it is
    // printed.
    bool volumes_left_out = false;
    OXELStatisticsProcessContainerSummary(container, result, nullptr, &volumes_left_out);

    value_ref counts[2] = {};
    key_series series[2];
    start_series(&series[0], "free_extents_hist_");
    start_series(&series[1], "vol_");
    result_entries entries = { result_keys, counts, 2, series, 2, nullptr, 0 };
    take_result_entries(*result, &entries);

    put_literal(run, "\tFree extents histogram:\n");
    print_buckets(run, *result, counts[0], &series[0], "\t\t", nullptr);

    key_series volume_series[2];
    text_memo volume_texts[2] = {};
    series_cursor cursor = { &series[1], 0 };
    indexed_key key;
    start_key(&key, "vol_");
    const long long volumes = read_number(counts[1]);
    for (long long i = 1; i <= volumes; i++) {
        const char* volume_key = key_for(&key, i);
        value_ref values[volume_key_count] = {};
        const value_ref volume = volumes_left_out ? nullptr : value_at(*result, &cursor, i);
        take_volume_entries(run, container, extended, volumes_left_out, i, volume, values, volume_series);
        print_volume_statistics(run, volume_key, volume, values, volume_series, volume_texts);
    }

    forget_texts(&volume_texts[0]);
    forget_texts(&volume_texts[1]);
    value_release(*result);
    *result = nullptr;
}

int report_containers(run_state* run, bool extended)
{
    value_ref matching = registry_matching("OrvexOXELContainer");
    registry_iterator_t containers = 0;
    const kernel_return_t kr = registry_get_matching_services(matching, &containers);
    if (kr != KERNEL_SUCCESS) {
        flush_output(run);
        fprintf(
            stderr, "Cannot find entries matching %s - %s\n", "OrvexOXELContainer", kernel_error_text(kr));
        return 1;
    }
    int status = 0;
    registry_entry_t container;
    while ((container = registry_iterator_next(containers)) != 0) {
        value_ref result = dictionary_create_mutable();
        if (result == nullptr) {
            registry_release(container);
            status = 1;
            break;
        }
        report_container(run, container);
        report_extended_statistics(run, container, extended, &result);
        registry_release(container);
    }
    registry_release(containers);
    forget_keys(&run->volume_keys);
    return status;
}

} // namespace

int oxel_stats_main(int argc, char** argv)
{
    static const struct option long_options[] = {
        { "extended-statistics", no_argument, nullptr, 'e' },
        { nullptr, 0, nullptr, 0 },
    };
    bool extended = false;
    int option;
    // The tool runs on one thread.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while ((option = getopt_long(argc, argv, "e", long_options, nullptr)) != -1) {
        if (option != 'e') {
            fprintf(stderr, "usage: -e for extended statics\n");
            return 1;
        }
        extended = true;
    }

    run_state run;
    int status = report_disks(&run);
    if (status == 0) {
        status = report_containers(&run, extended);
    }
    flush_output(&run);
    return status;
}
