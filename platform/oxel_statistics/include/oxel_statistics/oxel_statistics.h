// The OXEL statistics library: computes the statistics of one OXEL container into a result dictionary.
//
// The result dictionary, keys as written:
//   "Histogram for free extents sizes, number of buckets is"   number of free-extent buckets, B
//   "free_extents_hist_0" ... "free_extents_hist_<B-1>"        bucket texts
//   "Number of volumes"                                        number of volumes, N
//   "vol_1" ... "vol_<N>"                                      one dictionary per volume:
//       "Number of files", "Number of directories", "Number of snapshots", "Root tree node count",
//       "Extentref tree node count", "Number of extents"       counters
//     and, only when extended statistics are asked for:
//       "Histogram for number of files of sizes in a specific range, number of buckets is"  F
//       "files_sizes_hist_0" ... "files_sizes_hist_<F-1>"
//       "Histogram for number of files per directory, number of buckets is"                 D
//       "files_per_dir_hist_0" ... "files_per_dir_hist_<D-1>"
//
// Bucket texts are "[LOW, HIGH) UNIT: COUNT", LOW included and HIGH excluded, every bucket up to the one
// that holds the largest value, empty ones included:
//   free extents, from 1 block: "[1, 2) blocks: 4", "[2, 4) blocks: 0", "[4, 8) blocks: 1", ...
//   file sizes, from 0 bytes (empty files first): "[0, 1) bytes: 2", "[1, 2) bytes: 0", "[2, 4) bytes: 5",
//   ... files per directory, likewise from 0: "[0, 1) files: 1", "[1, 2) files: 3", ...
// No values, no buckets.
#pragma once

#include "registry/registry.h"

#include <cstdint>

// *result holds a dictionary made by the caller. A container that carries a computed result already
// (a snapshot's "statistics_result") has that dictionary put in its place, unchanged; otherwise the
// statistics are computed from the container's contents into *result, whose volume dictionaries cannot be
// changed. options is reserved: pass nullptr.
// Answers KERNEL_SUCCESS, or KERNEL_NO_SUCH_ENTRY when the container has no contents to compute from (then
// *result is left as it was).
kernel_return_t OXELStatisticsProcessContainer(
    registry_entry_t container, bool extended, value_ref* result, value_ref options);

// For a caller that reports one volume at a time: as OXELStatisticsProcessContainer, but a result that is
// computed leaves the volume dictionaries out ("Number of volumes" is there) and sets *volumes_left_out;
// OXELStatisticsApplyVolume then hands over each volume's entries when they are wanted, so that the
// volumes are never all held at once. A result that the container carries is put in *result whole, and
// *volumes_left_out is false.
kernel_return_t OXELStatisticsProcessContainerSummary(
    registry_entry_t container, value_ref* result, value_ref options, bool* volumes_left_out);

// Hands applier the entries of "vol_<index>" (index from 1) of the result that
// OXELStatisticsProcessContainer computes for container, in that dictionary's order, as dictionary_apply
// would, without making the dictionary. The keys and values are borrowed: they stay valid until the next
// call of this function, which the applier may not make. Answers KERNEL_NO_SUCH_ENTRY, and calls nothing,
// when no such volume is computed: the container carries its result or has no contents, or index is outside 1
// to its number of volumes.
kernel_return_t OXELStatisticsApplyVolume(
    registry_entry_t container, bool extended, std::int64_t index, dictionary_applier applier, void* context);
