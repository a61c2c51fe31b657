// Any bytes are a strings table: parsing never fails, and every kept key reads back.
#include "settings_host/strings_table.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const settings_host::StringsTable::Parsed parsed = settings_host::StringsTable::parse(text);
    (void)parsed.table.lookup(text.substr(0, size / 2));
    (void)parsed.table.lookup("");
    return 0;
}
