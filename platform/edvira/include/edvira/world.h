// World files: JSON descriptions of a store's content that tools write and settings_host
// imports. The format is described in platform/edvira/README.md.
#pragma once

#include "edvira/store.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace edvira {

// The longest text (a title, an identifier) a world may hold, in bytes.
inline constexpr std::size_t max_world_text_bytes = 4096;

// The operations a world may give a fault to.
bool is_fault_operation(std::string_view operation);

// Replaces the store's content with the world's. A failure's message is one line "FILE: PLACE:
// what is wrong" (PLACE is "line L, column C" for a syntax error, or a path such as
// activities[2].progress; code invalid input), or "FILE: store: REASON" with the store's code;
// the store is left unchanged then.
Status import_world_text(Store& store, std::string_view json, std::string_view file_name);
Status import_world_file(Store& store, const std::filesystem::path& file);

} // namespace edvira
