// quickpane_host's command line.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "speech/host_speech.h"

namespace quickpane {

struct HostOptions {
    std::string script; // the steps' text
    char separator = '\n'; // '\n' for --script FILE, ';' for -c
    std::string source; // the file's name, or "-c"
    bool real_time = false;
    bool without_plugin = false;
    speech::SpeechChoice speech; // console only unless --speech espeak or --speech-wav
};

inline constexpr const char* host_usage
    = "usage: quickpane_host [--real-time] [--without-plugin] [--speech console|espeak] [--speech-wav FILE]\n"
      "                      [--speech-voice NAME] [--speech-rate WORDS_A_MINUTE] (--script FILE | -c "
      "STEPS)\n"
      "steps: show, tap record, select N, stop, wait SECONDS,\n"
      "       transition collapsed=BOOL recording=BOOL, counting-down BOOL, validations\n";

// Answers the options, or writes what is wrong (or the usage) to stderr and answers none.
std::optional<HostOptions> parse_host_options(std::span<char*> argv);

} // namespace quickpane
