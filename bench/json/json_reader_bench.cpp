// One file read whole, every value visited, by the tree's pull reader or by simdjson: the time of the
// fastest of ROUNDS reads and the process's peak memory, so that each reader runs in a process of
// its own (run it once per reader).
//   json_reader_bench pull FILE [ROUNDS]       the pull reader on the file as a stream
//   json_reader_bench pull-text FILE [ROUNDS]  the pull reader on the file read into memory first
//   json_reader_bench ondemand FILE [ROUNDS]   simdjson's On-Demand API on the file, padded
//   json_reader_bench dom FILE [ROUNDS]        simdjson's DOM parse (the snapshot replay's anchor)
#include "support/json_pull.h"

#include <simdjson.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

struct Tally {
    std::size_t values = 0;
    std::size_t bytes = 0; // of keys, texts and numbers' digits
};

Tally pull_all(support::JsonPull& json)
{
    Tally tally;
    for (auto event = json.next(); event != support::JsonPull::Event::end; event = json.next()) {
        ++tally.values;
        if (event == support::JsonPull::Event::key || event == support::JsonPull::Event::text) {
            tally.bytes += json.text().size();
        }
    }
    return tally;
}

void walk(simdjson::ondemand::value value, Tally& tally)
{
    ++tally.values;
    switch (value.type()) {
    case simdjson::ondemand::json_type::object:
        for (auto field : value.get_object()) {
            tally.bytes += std::string_view(field.unescaped_key()).size();
            walk(field.value(), tally);
        }
        break;
    case simdjson::ondemand::json_type::array:
        for (auto element : value.get_array()) {
            walk(element.value(), tally);
        }
        break;
    case simdjson::ondemand::json_type::string:
        tally.bytes += std::string_view(value.get_string()).size();
        break;
    case simdjson::ondemand::json_type::number:
        tally.bytes += value.raw_json_token().size();
        break;
    case simdjson::ondemand::json_type::boolean:
        tally.bytes += bool(value.get_bool()) ? 1 : 0;
        break;
    case simdjson::ondemand::json_type::null:
        break;
    }
}

Tally read_once(std::string_view mode, const char* file)
{
    if (mode == "pull") {
        std::ifstream in(file, std::ios::binary);
        support::JsonPull json(in);
        return pull_all(json);
    }
    if (mode == "pull-text") {
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        std::string text(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        support::JsonPull json(text);
        return pull_all(json);
    }
    if (mode == "ondemand") {
        const simdjson::padded_string text = simdjson::padded_string::load(file);
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document document = parser.iterate(text);
        Tally tally;
        walk(document.get_value(), tally);
        return tally;
    }
    // "dom", the last of the modes main takes.
    simdjson::dom::parser parser;
    const simdjson::dom::element document = parser.load(file);
    return { document.is_object() ? 1U : 0U, 0 };
}

bool known_mode(std::string_view mode)
{
    return mode == "pull" || mode == "pull-text" || mode == "ondemand" || mode == "dom";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s pull|pull-text|ondemand|dom FILE [ROUNDS]\n", argv[0]);
        return 2;
    }
    if (!known_mode(argv[1])) {
        std::fprintf(stderr, "json_reader_bench: unknown mode\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    double best = 1e300;
    Tally tally;
    try {
        for (int round = 0; round < rounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            tally = read_once(argv[1], argv[2]);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
    } catch (const support::JsonFault& fault) {
        std::fprintf(stderr, "line %llu, column %llu: %s\n",
            static_cast<unsigned long long>(fault.place.line),
            static_cast<unsigned long long>(fault.place.column), fault.reason.c_str());
        return 1;
    } catch (const simdjson::simdjson_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-9s %10.2f ms  peak %8ld KiB  %zu values %zu bytes\n", argv[1], best, usage.ru_maxrss,
        tally.values, tally.bytes);
    return 0;
}
