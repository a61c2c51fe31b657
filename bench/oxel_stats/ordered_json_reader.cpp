// The alternative to the registry's own snapshot reader, for comparison only: the whole file read into
// an nlohmann::ordered_json tree (which keeps key order), as a registry built on it would first do.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 1;
    }
    std::ifstream in { argv[1] };
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(in);
    return document.is_object() ? 0 : 1;
}
