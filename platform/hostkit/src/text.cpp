/*
 * Shortens outside text to a byte limit and says how many bytes were dropped; text that fits comes
 * back unchanged.
 */
#include "hostkit/text.h"

#include "support/utf8.h"

namespace hostkit {

std::string clipped(std::string_view text, std::size_t max_bytes)
{
    const std::string_view kept = support::utf8::prefix(text, max_bytes);
    if (kept.size() == text.size()) {
        return std::string(text);
    }
    return std::string(kept) + "... (" + std::to_string(text.size() - kept.size()) + " more bytes)";
}

} // namespace hostkit
