/*
 * Copies the format in one pass from left to right, replacing text placeholders on the way.
 * Inserted texts are not scanned again, so a "%@" inside one stays as it is.
 */
#include "text_format.h"

#include <vector>

namespace edvira_settings {

std::string format_with_texts(std::string_view format, std::initializer_list<std::string_view> texts)
{
    const std::vector<std::string_view> args { texts };
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        const std::size_t percent = format.find('%', i);
        // With no further percent sign, substr takes the whole remainder.
        out.append(format.substr(i, percent - i));
        if (percent == std::string_view::npos) {
            break;
        }
        const std::string_view rest = format.substr(percent + 1);
        if (rest.starts_with('@') && next < args.size()) {
            // Only the plain form advances next; "%2$@ %@" gives the second text, then the first.
            out.append(args[next++]);
            i = percent + 2;
        } else if (rest.size() >= 3 && rest[0] >= '1' && rest[0] <= '9' && rest.substr(1, 2) == "$@"
            && static_cast<std::size_t>(rest[0] - '1') < args.size()) {
            out.append(args[static_cast<std::size_t>(rest[0] - '1')]);
            i = percent + 4;
        } else {
            // Just the percent sign is consumed, so the characters after it are copied by the next
            // round.
            out += '%';
            i = percent + 1;
        }
    }
    return out;
}

} // namespace edvira_settings
