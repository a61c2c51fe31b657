// Any bytes are a predicate format: compiling never fails other than by an error text, and a
// compiled predicate runs against the store with its arguments bound.
#include "edvira/store.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::unique_ptr<edvira::Store> store = std::move(*edvira::Store::open({}));
    const std::string_view format(reinterpret_cast<const char*>(data), size);
    const std::vector<edvira::Argument> arguments = {
        edvira::Scalar { std::string(format) },
        std::vector<edvira::Scalar> {
            edvira::Scalar { std::string(format) }, edvira::Scalar { std::int64_t { 7 } } },
    };
    for (std::size_t count = 0; count <= arguments.size(); ++count) {
        for (const edvira::ObjectType type : { edvira::ObjectType::activity, edvira::ObjectType::context }) {
            const support::Result<edvira::CompiledPredicate> compiled
                = edvira::compile_predicate(type, format, std::span(arguments).first(count));
            if (compiled.ok()) {
                store->query(type, &*compiled, {}, 0).status().ignore();
            }
        }
    }
    return 0;
}
