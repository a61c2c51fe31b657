// Any bytes are a world file: the import either succeeds or answers one line of error that shows
// no control character of the file's, and the store stays usable.
#include "edvira/world.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::unique_ptr<edvira::Store> store = std::move(*edvira::Store::open({}));
    const std::string error = edvira::import_world_text(
        *store, std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json")
                                  .message();
    // One line, and no control character of the file's (C0, DEL, C1) in it as it was.
    for (std::size_t i = 0; i < error.size(); ++i) {
        const auto c = static_cast<unsigned char>(error[i]);
        const bool c1 = c == 0xC2 && i + 1 < error.size() && static_cast<unsigned char>(error[i + 1]) < 0xA0;
        if (c < 0x20 || c == 0x7F || c1) {
            std::abort();
        }
    }
    store->query(edvira::ObjectType::activity, nullptr, {}, 8).status().ignore();
    return 0;
}
