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
    if (!registry::install_snapshot_text(text).ok()) {
        return 0;
    }
    const support::Result<std::string> recorded = registry::write_snapshot();
    if (!recorded.ok()) {
        return 0; // a value the format cannot hold, such as a number that is not finite
    }
    const std::string& first = *recorded;
    if (const support::Status reason = registry::install_snapshot_text(first); !reason.ok()) {
        std::fprintf(stderr, "the recording does not load: %s\n%s", reason.message().c_str(), first.c_str());
        std::abort();
    }
    const std::string second = registry::write_snapshot().value_or("");
    if (second != first) {
        std::fprintf(stderr, "recording the recording differs:\n%s\n---\n%s", first.c_str(), second.c_str());
        std::abort();
    }
    return 0;
}
