// A cycle of ids or names in a message.
#include "model_impl.h"

namespace registry::detail {
namespace {

constexpr std::size_t chain_limit = 6; // words of one chain before the rest is counted

} // namespace

std::string quoted_cycle(const std::vector<std::string_view>& chain)
{
    std::string out;
    for (std::size_t i = 0; i < chain.size() && i < chain_limit; ++i) {
        out += (i == 0 ? "" : " -> ") + quoted(chain[i]);
    }
    if (chain.size() > chain_limit) {
        out += " -> ... (" + std::to_string(chain.size() - chain_limit) + " more)";
    }
    if (!chain.empty()) {
        out += " -> " + quoted(chain.front());
    }
    return out;
}

} // namespace registry::detail
