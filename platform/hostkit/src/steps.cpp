/*
 * Cuts a script into numbered steps and a step into words. split_steps chooses the separators by
 * the script's form and passes every piece through one filter that trims it and drops empty pieces
 * and comments. The results are views into the caller's text, so that text must outlive them.
 */
#include "hostkit/steps.h"

namespace hostkit {
namespace {

constexpr std::string_view blanks = " \t\r";

// Calls take(piece) for each piece of text between separators, the last one included.
template <class Take> void for_each_piece(std::string_view text, char separator, Take&& take)
{
    // Empty pieces are passed on too, and empty text gives one empty piece, so callers can count
    // positions.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        take(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return;
        }
        start = end + 1;
    }
}

} // namespace

std::string_view trim_blanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string_view> split_words(std::string_view step)
{
    std::vector<std::string_view> words;
    while (!(step = trim_blanks(step)).empty()) {
        // Without a further blank find_first_of returns npos, the largest value, and min turns it
        // into the rest of the step.
        const std::size_t end = std::min(step.find_first_of(blanks), step.size());
        words.push_back(step.substr(0, end));
        step.remove_prefix(end);
    }
    return words;
}

std::vector<StepText> split_steps(std::string_view script, ScriptForm form)
{
    std::vector<StepText> steps;
    int line = 0;
    const auto take_step = [&](std::string_view piece) {
        piece = trim_blanks(piece);
        if (!piece.empty() && piece.front() != '#') {
            steps.push_back({ line, piece });
        }
    };
    if (form == ScriptForm::command_line) {
        for_each_piece(script, ';', [&](std::string_view piece) {
            // Counted before filtering, so "show; tap 1;; back;" numbers its steps 1, 2 and 4.
            ++line;
            take_step(piece);
        });
        return steps;
    }
    for_each_piece(script, '\n', [&](std::string_view text_line) {
        ++line;
        // The comment is cut off before the split at ";", so "show # and; toggle 1" yields only
        // "show".
        for_each_piece(text_line.substr(0, text_line.find('#')), ';', take_step);
    });
    return steps;
}

} // namespace hostkit
