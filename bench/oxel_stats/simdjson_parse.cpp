// The anchor of the snapshot replay: the whole file parsed by simdjson into its document, and nothing more.
#include <simdjson.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element document;
    if (parser.load(argv[1]).get(document) != simdjson::SUCCESS) {
        return 1;
    }
    return document.is_object() ? 0 : 1;
}
