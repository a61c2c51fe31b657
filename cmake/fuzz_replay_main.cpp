// Replays a fuzzing corpus through LLVMFuzzerTestOneInput without libFuzzer, so the
// corpus runs as an ordinary test in every build (sanitizers included).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// C linkage keeps the name unmangled, so the fuzz target linked into this program must define it
// the same way.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path root { argv[i] };
        // Folders are walked to any depth and give only their regular files; any other argument is
        // queued as it stands.
        if (fs::is_directory(root)) {
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        } else {
            files.push_back(root);
        }
    }
    // Without arguments, or with only empty folders, the run fails, so replaying nothing does not
    // count as a pass.
    if (files.empty()) {
        std::fprintf(stderr, "fuzz replay: no corpus files\n");
        return 1;
    }
    for (const auto& file : files) {
        std::ifstream in { file, std::ios::binary };
        const std::vector<char> bytes { std::istreambuf_iterator<char> { in }, {} };
        // The result is ignored: a crash or sanitizer abort ends the process before the count is
        // printed. An empty file arrives as size 0.
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
}
