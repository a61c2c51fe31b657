// Any bytes are a world file: the import either succeeds or answers one line of error, and the
// store stays usable.
#include "edvira/world.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::unique_ptr<edvira::Store> store = std::move(*edvira::Store::open({}).value);
    const std::string error = edvira::import_world_text(
        *store, std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
    if (error.find('\n') != std::string::npos) {
        std::abort();
    }
    (void)store->query(edvira::ObjectType::activity, nullptr, {}, 8);
    return 0;
}
