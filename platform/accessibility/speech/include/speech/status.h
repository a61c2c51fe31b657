// What a speech call answers: a value, or the text of what went wrong, made where it went wrong and
// shown once by the program.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace speech {

struct Status {
    std::string error; // empty when it went well
    bool ok() const { return error.empty(); }
};

template <typename T> struct Result {
    std::optional<T> value;
    std::string error;
    bool ok() const { return value.has_value(); }

    static Result failure(std::string why) { return { std::nullopt, std::move(why) }; }
};

} // namespace speech
