// One item with a title as long as a world may hold (4096 bytes), named REFERENCES times by one
// activity: settings_host opens the activity's page and shows it, a row for each naming. Prints the
// world's size, the size of what the host prints, and the host's peak resident memory, which is to
// stay within 2x the world plus the output.
//
//   shared_rows_bench [REFERENCES]      default 100000
#include "scratch.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string world_text(long references)
{
    std::string names;
    for (long i = 0; i < references; ++i) {
        names += i == 0 ? "\"q\"" : ", \"q\"";
    }
    return R"({"user": {"roles": [1]},
  "contexts": [{"objectID": "c", "title": "C", "type": 2, "appIdentifier": "a"}],
  "activities": [{"objectID": "act", "parentObjectID": "c", "dateLastModified": "2026-03-02T08:15:00Z",
                  "progress": 0.5, "duration": 60, "additionalActivityItems": [)"
        + names + R"(]}],
  "items": [{"kind": "quantity", "objectID": "q", "parentObjectID": "act", "identifier": "q",
             "title": ")"
        + std::string(4096, 't') + R"(", "dateCreated": "2026-03-01T08:00:00Z", "quantity": 1}]})";
}

} // namespace

int main(int argc, char** argv)
{
    const long references = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    const auto made_world
        = bench_scratch::file("handset_shared_rows_" + std::to_string(references) + ".json");
    const auto made_peak = bench_scratch::file("handset_shared_rows_peak.txt");
    if (!made_world.ok() || !made_peak.ok()) {
        return bench_scratch::failed(made_world.ok() ? made_peak.status() : made_world.status());
    }
    const fs::path& world = made_world.value();
    const fs::path& peak_file = made_peak.value();
    std::ofstream(world, std::ios::binary | std::ios::trunc) << world_text(references);
    const std::string host
        = std::string(SETTINGS_HOST_BINARY) + " --world '" + world.string() + "' -c 'tap 1; show'";

    std::FILE* pipe = popen((host + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        std::perror("popen");
        return 1;
    }
    std::array<char, 65536> buffer {};
    std::size_t printed = 0;
    for (std::size_t n = 0; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        printed += n;
    }
    if (pclose(pipe) != 0) {
        std::fprintf(stderr, "settings_host failed\n");
        return 1;
    }
    if (std::system((std::string(PEAK_MEMORY) + " '" + peak_file.string() + "' " + host).c_str()) != 0) {
        std::fprintf(stderr, "settings_host failed under peak_memory\n");
        return 1;
    }
    long peak_kib = 0;
    std::ifstream(peak_file) >> peak_kib;
    const double world_kib = static_cast<double>(fs::file_size(world)) / 1024;
    const double printed_kib = static_cast<double>(printed) / 1024;
    std::printf("%ld references: world %.0f KiB, printed %.0f KiB, peak %ld KiB, %.2fx world + printed\n",
        references, world_kib, printed_kib, peak_kib,
        static_cast<double>(peak_kib) / (world_kib + printed_kib));
    return 0;
}
