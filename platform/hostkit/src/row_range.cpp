// The query of GET /rows, read the same way by the host's side and the HTTP side, which are built
// apart.
#include "hostkit/serve.h"

#include <algorithm>
#include <charconv>

namespace hostkit {

// Splits the query at each '&' and accepts it only when list, from and count each appear exactly
// once, in any order, with a valid value; otherwise it returns nullopt, never a partly filled
// range.
std::optional<RowRange> parse_row_range(std::string_view query)
{
    RowRange range;
    bool seen[3] = { false, false, false };
    const auto number = [](std::string_view digits, std::size_t& value) {
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The digits must fill the whole value: "12x" parses as 12 but stops short of the end, so
        // it is refused, as is a sign.
        return !digits.empty() && digits.size() <= 12 && error == std::errc()
            && end == digits.data() + digits.size();
    };
    // With <=, an empty query or a trailing '&' still yields an empty pair, refused for lacking
    // '='. After the last pair, from is size + 1, which ends the loop.
    for (std::size_t from = 0; from <= query.size();) {
        const std::size_t amp = std::min(query.find('&', from), query.size());
        const std::string_view pair = query.substr(from, amp - from);
        from = amp + 1;
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = pair.substr(0, eq);
        const std::string_view value = pair.substr(eq + 1);
        if (key == "token") {
            continue; // the server's own, checked before any route
        }
        const int which = key == "list" ? 0 : key == "from" ? 1 : key == "count" ? 2 : -1;
        // An unknown key is -1, so it must be ruled out before indexing seen.
        if (which < 0 || seen[which]) {
            return std::nullopt;
        }
        seen[which] = true;
        if (which == 0) {
            const bool named = !value.empty() && value.size() <= 64
                && value.find_first_not_of(
                       "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-")
                    == std::string_view::npos;
            if (!named) {
                return std::nullopt;
            }
            range.list = std::string(value);
        } else if (!number(value, which == 1 ? range.from : range.count)) {
            return std::nullopt;
        }
    }
    if (!seen[0] || !seen[1] || !seen[2] || range.count == 0 || range.count > kMaxRangeRows) {
        return std::nullopt;
    }
    return range;
}

} // namespace hostkit
