#include "link/midi_api.h"

#include <cctype>
#include <cstdlib>

namespace qdlink {

std::optional<RtMidi::Api> compiledMidiApiNamed(const std::string& name)
{
    std::string lowerCase;
    for (const char c : name) {
        lowerCase += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // RtMidi's own lookup compares case-sensitively and gives UNSPECIFIED for
    // a name it does not know.
    const RtMidi::Api api = RtMidi::getCompiledApiByName(lowerCase);
    if (api == RtMidi::UNSPECIFIED) {
        return std::nullopt;
    }
    return api;
}

std::optional<RtMidi::Api> midiApi()
{
    const char* value = std::getenv(midiApiVariable);
    if (value == nullptr || *value == '\0') {
        return builtMidiApi();
    }
    return compiledMidiApiNamed(value);
}

std::vector<RtMidi::Api> midiApisToTry(RtMidi::Api chosen)
{
    if (chosen != RtMidi::UNSPECIFIED) {
        return {chosen};
    }
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return apis;
}

std::string compiledMidiApiNames()
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    std::string names;
    for (const RtMidi::Api api : apis) {
        names += (names.empty() ? "" : ", ") + RtMidi::getApiName(api);
    }
    return names;
}

std::string defaultMidiApiText()
{
    return builtMidiApi() == RtMidi::UNSPECIFIED ? "the first that works" : RtMidi::getApiName(builtMidiApi());
}

} // namespace qdlink
