/*
 * Speaks text into memory through espeak-ng, bound at run time and started once per process by
 * engine(). Synthesizer::open claims the engine through g_open, which the destructor releases, and
 * sets the voice and rate. synthesize() then picks the language, runs the engine, which hands its
 * samples to collect_samples, and trims the silence. The engine's voice is state of the whole
 * process; current_language_ records what was last chosen, so calls must not overlap.
 */
#include "speech/synthesizer.h"

#include "support/shared_library.h"
#include "support/visible.h"
#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

namespace speech {
namespace {

// The calls made of espeak-ng, bound when the first synthesiser opens.
struct EspeakApi {
    decltype(&::espeak_ng_InitializePath) espeak_ng_InitializePath = nullptr;
    decltype(&::espeak_ng_Initialize) espeak_ng_Initialize = nullptr;
    decltype(&::espeak_ng_ClearErrorContext) espeak_ng_ClearErrorContext = nullptr;
    decltype(&::espeak_ng_InitializeOutput) espeak_ng_InitializeOutput = nullptr;
    decltype(&::espeak_ng_GetSampleRate) espeak_ng_GetSampleRate = nullptr;
    decltype(&::espeak_ng_GetStatusCodeMessage) espeak_ng_GetStatusCodeMessage = nullptr;
    decltype(&::espeak_SetSynthCallback) espeak_SetSynthCallback = nullptr;
    decltype(&::espeak_ng_SetVoiceByName) espeak_ng_SetVoiceByName = nullptr;
    decltype(&::espeak_ng_SetVoiceByProperties) espeak_ng_SetVoiceByProperties = nullptr;
    decltype(&::espeak_ng_SetParameter) espeak_ng_SetParameter = nullptr;
    decltype(&::espeak_ng_Synthesize) espeak_ng_Synthesize = nullptr;
};

// Answers why espeak-ng cannot be used, or "".
std::string bind_espeak(EspeakApi& api)
{
#define SPEECH_BIND(name) library.bind(api.name, #name)
    support::SharedLibrary library(ESPEAK_NG_LIBRARY);
    // Binding stops at the first name that fails, and the library's status then says why.
    const bool bound = SPEECH_BIND(espeak_ng_InitializePath) && SPEECH_BIND(espeak_ng_Initialize)
        && SPEECH_BIND(espeak_ng_ClearErrorContext) && SPEECH_BIND(espeak_ng_InitializeOutput)
        && SPEECH_BIND(espeak_ng_GetSampleRate) && SPEECH_BIND(espeak_ng_GetStatusCodeMessage)
        && SPEECH_BIND(espeak_SetSynthCallback) && SPEECH_BIND(espeak_ng_SetVoiceByName)
        && SPEECH_BIND(espeak_ng_SetVoiceByProperties) && SPEECH_BIND(espeak_ng_SetParameter)
        && SPEECH_BIND(espeak_ng_Synthesize);
#undef SPEECH_BIND
    return bound ? std::string() : library.status().message();
}

std::string message(const EspeakApi& espeak, espeak_ng_STATUS status)
{
    std::array<char, 256> text {};
    espeak.espeak_ng_GetStatusCodeMessage(status, text.data(), text.size());
    return text.data();
}

// espeak-ng calls this with each block of samples. user_data is the vector that synthesize()
// passed in, and a call without samples adds nothing.
int collect_samples(short* samples, int count, espeak_EVENT* events)
{
    if (samples != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
        auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
        out->insert(out->end(), samples, samples + count);
    }
    return 0; // go on
}

struct Engine {
    std::string error; // why it cannot start, or ""
    int sample_rate = 0;
    EspeakApi espeak;
};

// espeak-ng starts once per process and is never stopped: it cannot be started again after it stops.
const Engine& engine()
{
    // Runs once, on the first open. A failed start is kept too, so later opens get the same error
    // and do not try again.
    static const Engine started = [] {
        Engine e;
        if (std::string missing = bind_espeak(e.espeak); !missing.empty()) {
            e.error = "espeak-ng cannot start: " + missing;
            return e;
        }
        const EspeakApi& espeak = e.espeak;
        // Null lets espeak-ng look for its data in its usual places.
        espeak.espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak.espeak_ng_Initialize(&context);
        espeak.espeak_ng_ClearErrorContext(&context);
        if (status == ENS_OK) {
            // In synchronous mode the samples reach the callback before espeak_ng_Synthesize
            // returns, which is why synthesize() can pass the address of a local vector.
            status = espeak.espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        }
        if (status != ENS_OK) {
            e.error = "espeak-ng cannot start: " + message(espeak, status);
            return e;
        }
        e.sample_rate = espeak.espeak_ng_GetSampleRate();
        return e;
    }();
    return started;
}

std::atomic<bool> g_open { false };

} // namespace

support::Result<std::unique_ptr<Synthesizer>> Synthesizer::open(const Voice& voice)
{
    if (voice.rate < Voice::min_rate || voice.rate > Voice::max_rate) {
        return support::Status(support::Code::invalid_input,
            "a speech rate of " + std::to_string(voice.rate) + " words a minute is not from "
                + std::to_string(Voice::min_rate) + " to " + std::to_string(Voice::max_rate));
    }
    const Engine& e = engine();
    if (!e.error.empty()) {
        return support::Status(support::Code::unsupported, e.error);
    }
    // The exchange tests and claims in one step, so of two threads opening at once only one gets
    // through.
    if (g_open.exchange(true)) {
        return support::Status(
            support::Code::busy, "espeak-ng is in use by another speech synthesiser of this process");
    }
    // Made right after the claim, so that its destructor gives the engine back if the voice below
    // is refused.
    auto synthesizer = std::make_unique<Synthesizer>(Key {}, voice, e.sample_rate);
    e.espeak.espeak_SetSynthCallback(collect_samples);
    if (voice.name.empty() || e.espeak.espeak_ng_SetVoiceByName(voice.name.c_str()) != ENS_OK) {
        return support::Status(
            support::Code::not_found, "espeak-ng has no voice " + support::quoted(voice.name));
    }
    e.espeak.espeak_ng_SetParameter(espeakRATE, voice.rate, 0);
    return synthesizer;
}

Synthesizer::Synthesizer(Key /*only open() makes one*/, Voice voice, int sample_rate)
    : voice_(std::move(voice))
    , sample_rate_(sample_rate)
{
}

Synthesizer::~Synthesizer()
{
    g_open.store(false);
}

bool Synthesizer::select_language(std::string_view language)
{
    // Setting a voice is skipped when it is already in force, as for a run of texts in one
    // language.
    if (language == current_language_) {
        return true;
    }
    const EspeakApi& espeak = engine().espeak;
    if (!language.empty()) {
        // The view need not end in a zero, and espeak-ng reads a C string.
        const std::string tag(language);
        espeak_VOICE wanted {};
        wanted.languages = tag.c_str();
        if (espeak.espeak_ng_SetVoiceByProperties(&wanted) == ENS_OK) {
            // The rate is set again after each change of voice, so that the one opened with holds
            // for every language.
            espeak.espeak_ng_SetParameter(espeakRATE, voice_.rate, 0);
            current_language_ = tag;
            return true;
        }
    }
    // Reached for an empty language or one without a voice. After "de", either brings back the
    // voice opened; if that is in force already, nothing is set.
    if (!current_language_.empty()) {
        espeak.espeak_ng_SetVoiceByName(voice_.name.c_str());
        espeak.espeak_ng_SetParameter(espeakRATE, voice_.rate, 0);
        current_language_.clear();
    }
    // False means the language has no voice and the opened one speaks instead.
    return language.empty();
}

std::vector<std::int16_t> Synthesizer::synthesize(std::string_view text, std::string_view language)
{
    // The answer can be ignored, since the opened voice is the fallback.
    select_language(language);
    std::vector<std::int16_t> samples;
    // Copied to gain the ending zero, which the size passed below counts.
    const std::string terminated(text);
    engine().espeak.espeak_ng_Synthesize(
        terminated.c_str(), terminated.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples);
    const auto audible = [](std::int16_t s) { return s != 0; };
    // base() is one past the last nonzero sample, or begin() when all are zero, which empties the
    // vector. So 0 0 5 0 -3 0 becomes 5 0 -3: silence goes at both ends, and zeros within the
    // speech stay.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), audible).base();
    samples.erase(last, samples.end());
    samples.erase(samples.begin(), std::find_if(samples.begin(), samples.end(), audible));
    return samples;
}

} // namespace speech
