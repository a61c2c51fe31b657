// Loads any bytes as a snapshot and, when they load, records the registry, loads the recording and
// records it again: the recording must load, and the two recordings must be the same bytes.
#include "registry/model.h"
#include "registry/snapshot_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text { reinterpret_cast<const char*>(data), size };
    if (registry::install_snapshot_text(text)) {
        return 0;
    }
    std::string first;
    if (registry::write_snapshot(first)) {
        return 0; // a value the format cannot hold, such as a number that is not finite
    }
    if (const auto reason = registry::install_snapshot_text(first)) {
        std::fprintf(stderr, "the recording does not load: %s\n%s", reason->c_str(), first.c_str());
        std::abort();
    }
    std::string second;
    if (const auto error = registry::write_snapshot(second); error || second != first) {
        std::fprintf(stderr, "recording the recording differs:\n%s\n---\n%s", first.c_str(), second.c_str());
        std::abort();
    }
    return 0;
}
