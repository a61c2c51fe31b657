/*
 * Turns the arguments into HostOptions. The shared parser handles the common options and hands
 * this program's own to a callback, which answers an error text or nothing; rules that join two
 * options are applied after the whole line is read, so their order on it does not matter.
 */
#include "host_options.h"

#include <charconv>

namespace quickpane {
namespace {

// The whole text must be a number within the voice's range: "180x" stops early and is refused, as
// are an empty text and a number too large for int.
std::optional<int> parse_rate(std::string_view text)
{
    int rate = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc {} || end != text.data() + text.size() || rate < speech::Voice::min_rate
        || rate > speech::Voice::max_rate) {
        return std::nullopt;
    }
    return rate;
}

// The letter is the key the switch below receives, so a new entry needs a case there; default
// ignores it silently.
constexpr hostkit::HostOption kOwnOptions[] = {
    { "plugin", true, 'p', "plug-in" },
    { "without-plugin", false, 'w', "plug-in" },
    { "speech", true, 'S', "speech" },
    { "speech-wav", true, 'W', "speech track" },
    { "speech-voice", true, 'O', "voice" },
    { "speech-rate", true, 'R', "rate" },
};

} // namespace

support::Result<HostOptions> parse_host_options(std::span<char* const> argv)
{
    HostOptions options;
    std::string_view speech_kind = "console";
    auto parsed
        = hostkit::parse_command_line(argv, kOwnOptions, [&](int key, std::string_view value) -> std::string {
              switch (key) {
              case 'p':
                  options.plugin = value;
                  break;
              case 'w':
                  options.without_plugin = true;
                  break;
              case 'S':
                  speech_kind = value;
                  if (speech_kind != "console" && speech_kind != "espeak" && speech_kind != "browser") {
                      return "--speech takes console, espeak or browser";
                  }
                  // Assigned rather than only set, so a later --speech console undoes an earlier
                  // --speech espeak.
                  options.speech.audio = speech_kind == "espeak";
                  break;
              case 'W':
                  options.speech.track = value;
                  break;
              case 'O':
                  options.speech.voice.name = value;
                  break;
              case 'R':
                  if (const auto rate = parse_rate(value)) {
                      options.speech.voice.rate = *rate;
                      break;
                  }
                  return "--speech-rate takes words a minute from " + std::to_string(speech::Voice::min_rate)
                      + " to " + std::to_string(speech::Voice::max_rate);
              default:
                  break;
              }
              return {};
          });
    if (!parsed.ok()) {
        return std::move(parsed).status();
    }
    options.command_line = std::move(parsed.value());
    // One --force covers both the page and the speech track.
    options.speech.force = options.command_line.force;
    if (speech_kind == "browser" && !options.command_line.serve) {
        return support::Status(support::Code::invalid_input, "--speech browser needs --serve");
    }
    // A served panel offers its speech's sound to the page.
    if (options.command_line.serve) {
        // As many clips as captions, so each caption still listed can have its sound.
        options.speech.clips = kept_utterances;
    }
    return options;
}

} // namespace quickpane
