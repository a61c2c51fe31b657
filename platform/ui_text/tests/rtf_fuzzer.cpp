// Any bytes give text or an error; text always comes with runs that cover it exactly, and a list
// item's marker never runs past its paragraph.
#include "ui/text/rtf_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view document { reinterpret_cast<const char*>(data), size };
    const auto result = ui::text::read_rtf(document);
    if (const auto* text = std::get_if<ui::text::StyledText>(&result)) {
        std::size_t end = 0;
        const ui::text::StyleRun* previous = nullptr;
        for (const auto& run : text->runs()) {
            // Each run must start where the one before ended, hold at least one byte and differ in
            // style from its neighbour, because equal neighbours should have been joined.
            if (run.start != end || run.length == 0
                || (previous != nullptr && previous->style == run.style)) {
                std::abort();
            }
            end += run.length;
            previous = &run;
        }
        // The loop proves there are no gaps between runs; this catches text left uncovered after
        // the last one.
        if (end != text->string().size()) {
            std::abort();
        }
        const std::string& string = text->string();
        // The text after the last newline counts as a paragraph even when empty: "a\n" checks
        // index 0 with 1 byte and index 1 with 0 bytes, where only a marker of 0 passes.
        for (std::size_t index = 0, start = 0;; ++index) {
            const std::size_t newline = string.find('\n', start);
            const std::size_t stop = newline == std::string::npos ? string.size() : newline;
            if (text->paragraph_style(index).marker > stop - start) {
                std::abort();
            }
            if (newline == std::string::npos) {
                break;
            }
            start = newline + 1;
        }
    }
    return 0;
}
