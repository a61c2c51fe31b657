// Any bytes as a plug-in's manifest: the host's reader finds the entry class that a full JSON
// library finds in the same text, or refuses the text as the library does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "manifest_oracle.h"
#include "plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (quickpane::manifest_entry_class(text) != quickpane::testing::document_entry_class(text))
        std::abort();
    return 0;
}
