// Any bytes as a plug-in's manifest: the host finds the entry class that the JSON reader's events
// show in the same text, or refuses the text as the reader does.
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
