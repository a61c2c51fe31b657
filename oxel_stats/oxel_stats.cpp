// oxel_stats: prints the I/O counters of every whole disk that the device registry knows and their
// totals, then every OXEL container with its tiers, statistics and volumes, each container followed by
// the extended statistics that the OXEL statistics library computes for it.
#include "oxel_stats.h"

#include "oxel_statistics/oxel_statistics.h"
#include "registry/registry.h"

#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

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

// Names and keys come from the registry, which may have read them from a snapshot that anyone wrote:
// control characters (C0, DEL, C1) are printed as escapes, so that a name cannot drive the terminal or
// break a report line. Text without them is answered as it is; other text is written into buffer,
// cut with "..." when it does not fit.
const char* visible_text(const char* text, char* buffer, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const auto is_control = [bytes](size_t i) {
        return bytes[i] < 0x20 || bytes[i] == 0x7F
            || (bytes[i] == 0xC2 && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F);
    };
    size_t i = 0;
    while (bytes[i] != 0 && !is_control(i)) {
        i++;
    }
    if (bytes[i] == 0) {
        return text;
    }
    // An escape takes at most six bytes, and "..." with the end of the text four more.
    size_t n = 0;
    for (i = 0; bytes[i] != 0 && n + 10 < size; i++) {
        if (!is_control(i)) {
            buffer[n++] = text[i];
        } else if (bytes[i] == '\n' || bytes[i] == '\t' || bytes[i] == '\r') {
            buffer[n++] = '\\';
            buffer[n++] = bytes[i] == '\n' ? 'n' : bytes[i] == '\t' ? 't' : 'r';
        } else if (bytes[i] == 0xC2) {
            n += static_cast<size_t>(snprintf(buffer + n, size - n, "\\u00%02X", bytes[++i]));
        } else {
            n += static_cast<size_t>(snprintf(buffer + n, size - n, "\\x%02X", bytes[i]));
        }
    }
    if (bytes[i] != 0) {
        memcpy(buffer + n, "...", 3);
        n += 3;
    }
    buffer[n] = '\0';
    return buffer;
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

void print_dictionary_entry(value_ref key, value_ref value, void* prefix)
{
    char visible_key[512];
    printf("%s%s = %lld\n", static_cast<const char*>(prefix),
        visible_text(string_or_empty(key), visible_key, sizeof visible_key), to_int64(value));
}

void print_statistics(registry_entry_t entry, const char* prefix, const char* no_statistics_line)
{
    value_ref statistics = registry_entry_property(entry, "Statistics");
    if (statistics == nullptr) {
        printf("%s\n", no_statistics_line);
        return;
    }
    dictionary_apply(statistics, print_dictionary_entry, const_cast<char*>(prefix));
    value_release(statistics);
}

void print_read_line(long long ops, long long bytes, long long time_ns)
{
    const unsigned long long t = static_cast<unsigned long long>(time_ns);
    printf("\t%lld read requests, transfered %lld bytes in %lld.%09lld seconds\n", ops, bytes,
        static_cast<long long>(t / ns_per_second), static_cast<long long>(t % ns_per_second));
}

void print_write_line(long long ops, long long bytes, long long time_ns)
{
    const unsigned long long t = static_cast<unsigned long long>(time_ns);
    printf("\t%lld write requests, transfered %lld bytes in %lld.%09lld seconds\n", ops, bytes,
        static_cast<long long>(t / ns_per_second), static_cast<long long>(t % ns_per_second));
}

void count_and_print_disk(const disk_stats* stats, disk_totals* totals)
{
    totals->disks++;
    totals->read_ops += static_cast<unsigned long long>(stats->read_ops);
    totals->read_bytes += static_cast<unsigned long long>(stats->read_bytes);
    totals->read_time_ns += static_cast<unsigned long long>(stats->read_time_ns);
    totals->write_ops += static_cast<unsigned long long>(stats->write_ops);
    totals->write_bytes += static_cast<unsigned long long>(stats->write_bytes);
    totals->write_time_ns += static_cast<unsigned long long>(stats->write_time_ns);

    char bsd_name[1024];
    printf("Device: %s, block size %lld\n", visible_text(stats->bsd_name, bsd_name, sizeof bsd_name),
        stats->block_size);
    print_read_line(stats->read_ops, stats->read_bytes, stats->read_time_ns);
    print_write_line(stats->write_ops, stats->write_bytes, stats->write_time_ns);
}

void report_disk(registry_entry_t disk, disk_totals* totals)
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
                count_and_print_disk(&stats, totals);
            }
            registry_release(parent);
        }
    }
    value_release(properties);
}

int report_disks()
{
    value_ref matching = registry_matching("IOMedia");
    dictionary_set_value(matching, "Whole", boolean_value(true));
    registry_iterator_t disks = 0;
    const kernel_return_t kr = registry_get_matching_services(matching, &disks);
    if (kr != KERNEL_SUCCESS) {
        fprintf(stderr, "Cannot find entries matching %s - %s\n", "IOMedia", kernel_error_text(kr));
        return 1;
    }
    disk_totals totals;
    memset(&totals, 0, sizeof totals);
    registry_entry_t disk;
    while ((disk = registry_iterator_next(disks)) != 0) {
        report_disk(disk, &totals);
        registry_release(disk);
    }
    registry_release(disks);

    printf("Totals for all %lld disks:\n", totals.disks);
    print_read_line(static_cast<long long>(totals.read_ops), static_cast<long long>(totals.read_bytes),
        static_cast<long long>(totals.read_time_ns));
    print_write_line(static_cast<long long>(totals.write_ops), static_cast<long long>(totals.write_bytes),
        static_cast<long long>(totals.write_time_ns));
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

int report_volumes(registry_entry_t container)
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
                printf(
                    "\t\tVolume %s on %s\n", visible_text(name, visible_name, sizeof visible_name), bsd_text);
            } else {
                printf("\t\tVolume on %s\n", bsd_text);
            }
            volumes++;
            print_statistics(child, "\t\t\t", "\t\t\tNo statistics exported");
            value_release(bsd_name);
        }
        registry_release(child);
    }
    registry_release(children);
    return volumes;
}

void print_container(
    registry_entry_t container, registry_entry_t scheme, const char* device_name, const container_info* info)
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
    printf("OXEL %sCointainer: %s\n", composite, device_name);
    if (info->tier_mode == 2) {
        printf("\tMain tier on %s: size %lld blocks, %lld blocks free\n",
            visible_text(string_or_empty(main_tier), tier_name, sizeof tier_name), info->main_size_blocks,
            info->main_free_blocks);
        if (info->capacity_size_blocks != 0) {
            printf("\tCapacity tier on %s: size %lld blocks, %lld blocks free\n",
                visible_text(string_or_empty(secondary_tier), tier_name, sizeof tier_name),
                info->capacity_size_blocks, info->capacity_free_blocks);
        }
    }
    print_statistics(container, "\t", "\tNo statistics exported");
    if (read_statistics(scheme, &scheme_stats) > 0) {
        printf(
            "\t%lld read requests, transfered %lld bytes\n", scheme_stats.read_ops, scheme_stats.read_bytes);
        printf("\t%lld write requests, transfered %lld bytes\n", scheme_stats.write_ops,
            scheme_stats.write_bytes);
    }
    value_release(main_tier);
    value_release(secondary_tier);

    printf("\tThe number of volumes is %d \n", report_volumes(container));
}

void report_container_on(registry_entry_t container, registry_entry_t media, const char* device_name)
{
    registry_connection_t connection = 0;
    kernel_return_t kr = registry_open_connection(container, registry_task_self(), 0, &connection);
    if (kr != KERNEL_SUCCESS) {
        fprintf(stderr, "Cannot open connection to OXEL Container on %s - %s", device_name,
            kernel_error_text(kr));
        return;
    }
    container_info info;
    memset(&info, 0, sizeof info);
    size_t info_size = sizeof info;
    kr = registry_call_struct_method(connection, container_info_method, nullptr, 0, &info, &info_size);
    if (kr != KERNEL_SUCCESS) {
        fprintf(stderr, "Cannot fetch information about OXEL Container %s - %s\n", device_name,
            kernel_error_text(kr));
    } else {
        registry_entry_t scheme = 0;
        if (registry_entry_parent(media, service_plane, &scheme) == KERNEL_SUCCESS) {
            if (registry_conforms_to(scheme, "OrvexOXELContainerScheme")) {
                print_container(container, scheme, device_name, &info);
            }
            registry_release(scheme);
        }
    }
    registry_close_connection(connection);
}

void report_container(registry_entry_t container)
{
    registry_entry_t media = 0;
    if (registry_entry_parent(container, service_plane, &media) != KERNEL_SUCCESS) {
        return;
    }
    if (registry_conforms_to(media, "OrvexOXELMedia")) {
        value_ref bsd_name = registry_entry_property(media, "BSD Name");
        if (bsd_name != nullptr) {
            char device_name[512];
            report_container_on(
                container, media, visible_text(string_or_empty(bsd_name), device_name, sizeof device_name));
            value_release(bsd_name);
        }
    }
    registry_release(media);
}

// The result dictionary's keys with an index are made as text, then as a string for the lookup.
value_ref value_for_key(value_ref dictionary, const char* key)
{
    value_ref key_string = string_create(key);
    value_ref value = dictionary_get_value(dictionary, key_string);
    value_release(key_string);
    return value;
}

void print_volume_statistics(const char* volume_key, value_ref volume)
{
    char key[265];
    char line[512];
    printf("\tVolume %s:\n", volume_key);
    printf("\t\tnum_of_files = %llu\n",
        static_cast<unsigned long long>(read_number(dictionary_get_value(volume, "Number of files"))));
    printf("\t\tvol_num_of_dirs_ref = %llu\n",
        static_cast<unsigned long long>(read_number(dictionary_get_value(volume, "Number of directories"))));
    printf("\t\tvol_num_of_snaps_ref = %llu\n",
        static_cast<unsigned long long>(read_number(dictionary_get_value(volume, "Number of snapshots"))));
    printf("\t\tvol_root_tree_node_count = %llu\n",
        static_cast<unsigned long long>(read_number(dictionary_get_value(volume, "Root tree node count"))));
    printf("\t\tvol_extref_tree_node_count = %llu\n",
        static_cast<unsigned long long>(
            read_number(dictionary_get_value(volume, "Extentref tree node count"))));
    printf("\t\tvol_num_of_extents = %llu\n",
        static_cast<unsigned long long>(read_number(dictionary_get_value(volume, "Number of extents"))));

    printf("\t\tfile sizes hitogram:\n");
    const long long size_buckets = read_number(dictionary_get_value(
        volume, "Histogram for number of files of sizes in a specific range, number of buckets is"));
    for (long long j = 0; j < size_buckets; j++) {
        memset(key, 0, sizeof key);
        snprintf(key, sizeof key, "files_sizes_hist_%d", static_cast<int>(j));
        printf("\t\t\t%s\n", visible_text(string_or_empty(value_for_key(volume, key)), line, sizeof line));
    }

    printf("\t\tfile per direcotories hitogram:\n");
    const long long directory_buckets = read_number(
        dictionary_get_value(volume, "Histogram for number of files per directory, number of buckets is"));
    for (long long j = 0; j < directory_buckets; j++) {
        memset(key, 0, sizeof key);
        snprintf(key, sizeof key, "files_per_dir_hist_%d", static_cast<int>(j));
        printf("\t\t\t%s\n", visible_text(string_or_empty(value_for_key(volume, key)), line, sizeof line));
    }
}

void report_extended_statistics(registry_entry_t container, bool extended, value_ref* result)
{
    char key[265];
    char line[512];
    OXELStatisticsProcessContainer(container, extended, result, nullptr);

    printf("\tFree extents histogram:\n");
    const long long buckets = read_number(
        dictionary_get_value(*result, "Histogram for free extents sizes, number of buckets is"));
    for (long long i = 0; i < buckets; i++) {
        memset(key, 0, sizeof key);
        snprintf(key, sizeof key, "free_extents_hist_%d", static_cast<int>(i));
        printf("\t\t%s\n", visible_text(string_or_empty(value_for_key(*result, key)), line, sizeof line));
    }

    const long long volumes = read_number(dictionary_get_value(*result, "Number of volumes"));
    for (long long i = 1; i <= volumes; i++) {
        memset(key, 0, sizeof key);
        snprintf(key, sizeof key, "vol_%d", static_cast<int>(i));
        print_volume_statistics(key, value_for_key(*result, key));
    }

    value_release(*result);
    *result = nullptr;
}

int report_containers(bool extended)
{
    value_ref matching = registry_matching("OrvexOXELContainer");
    registry_iterator_t containers = 0;
    const kernel_return_t kr = registry_get_matching_services(matching, &containers);
    if (kr != KERNEL_SUCCESS) {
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
        report_container(container);
        report_extended_statistics(container, extended, &result);
        registry_release(container);
    }
    registry_release(containers);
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
    while ((option = getopt_long(argc, argv, "e", long_options, nullptr)) != -1) {
        if (option != 'e') {
            fprintf(stderr, "usage: -e for extended statics\n");
            return 1;
        }
        extended = true;
    }

    if (report_disks() != 0) {
        return 1;
    }
    return report_containers(extended);
}
