// Writes the LV2 bundle's description, manifest.ttl and zalvo.ttl, from the parameter table
// and the port layout (Lv2Plugin.h): the build runs it, so the bundle holds no second copy
// of the names, symbols, defaults and ranges that could drift from the library's.
// Usage: zalvo_lv2_turtle BUNDLE_FOLDER
#include <cstdio>
#include <string>

#include "Lv2Plugin.h"
#include "Zalvo.h"

namespace {

// Both builders put these lines at the head of their text, since each Turtle file is parsed by
// itself and must declare the prefixes it uses. A new prefixed name in either file needs its
// prefix here.
constexpr char kPrefixes[] =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";

// A Turtle string literal: the table's texts are plain ASCII, but quotes and backslashes
// would end the literal early.
std::string quoted(const char* text)
{
    std::string literal = "\"";
    for (; *text; ++text) {
        // The backslash goes in ahead of the character it escapes, so a"b comes out as "a\"b" with
        // its outer quotes.
        if (*text == '"' || *text == '\\')
            literal += '\\';
        literal += *text;
    }
    return literal + '"';
}

// A decimal literal that reads back as exactly the float: Turtle takes "1" for an integer.
std::string decimal(float value)
{
    char text[32];
    // Nine significant digits are enough to tell any two floats apart: 0.1f is written
    // 0.100000001, while 0.5f stays 0.5.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string literal = text;
    // 1 prints as "1" and becomes "1.0". A text with an exponent, such as 1e+10, is already a
    // Turtle double and must not get a suffix after its exponent.
    if (literal.find_first_of(".e") == std::string::npos)
        literal += ".0";
    return literal;
}

// The short entry a host reads to find the plugin: it names the binary and points to zalvo.ttl, so
// that name must match the one main writes. The URI is the constant the binary's descriptor
// carries too.
std::string manifest()
{
    return std::string(kPrefixes) + "\n<" + kLv2Uri +
           ">\n"
           "    a lv2:Plugin ;\n"
           "    lv2:binary <" +
           kLv2Binary +
           "> ;\n"
           "    rdfs:seeAlso <zalvo.ttl> .\n";
}

// Leaves the bracket open and the last statement without its semicolon, so that a caller can
// append further properties, each starting with " ;", before add closes the port.
std::string portHead(std::uint32_t index, const char* kinds, const char* symbol,
                     const char* name)
{
    return std::string("[\n        a ") + kinds + " ;\n        lv2:index " +
           std::to_string(index) + " ;\n        lv2:symbol " + quoted(symbol) +
           " ;\n        lv2:name " + quoted(name);
}

std::string plugin()
{
    std::string text = std::string(kPrefixes) + "\n<" + kLv2Uri +
                       ">\n"
                       "    a lv2:Plugin, lv2:EQPlugin, doap:Project ;\n"
                       "    doap:name " +
                       quoted(kLv2Name) + " ;\n    doap:license <" + kLv2LicenseUri +
                       "> ;\n    doap:maintainer [\n        foaf:name " +
                       quoted(kLv2Maintainer) + " ;\n    ] ;\n    lv2:minorVersion " +
                       std::to_string(kLv2MinorVersion) + " ;\n    lv2:microVersion " +
                       std::to_string(kLv2MicroVersion) +
                       " ;\n    lv2:optionalFeature lv2:hardRTCapable ;\n    lv2:port ";
    std::string ports;
    // Joins the ports into one object list for lv2:port: a comma goes before each port but the
    // first, giving "[ ... ; ] , [ ... ; ]". Turtle allows the semicolon before the closing
    // bracket.
    auto add = [&](const std::string& port) {
        ports += (ports.empty() ? "" : " , ") + port + " ;\n    ]";
    };
    for (const Lv2AudioPort& audio : kLv2AudioPorts)
        add(portHead(audio.index, audio.input ? "lv2:InputPort, lv2:AudioPort"
                                              : "lv2:OutputPort, lv2:AudioPort",
                     audio.symbol, audio.name));
    // The index comes from controlPort, which the plugin's run also uses to find each value, so
    // the description and the binary number the ports alike.
    for (const ParameterInfo& parameter : kParameters)
        add(portHead(controlPort(parameter.index), "lv2:InputPort, lv2:ControlPort",
                     parameter.symbol, parameter.name) +
            " ;\n        lv2:default " + decimal(parameter.defaultValue) +
            " ;\n        lv2:minimum " + decimal(parameter.minimum) +
            " ;\n        lv2:maximum " + decimal(parameter.maximum));
    add(portHead(kPortLatency, "lv2:OutputPort, lv2:ControlPort", kLv2LatencySymbol,
                 kLv2LatencyName) +
        " ;\n        lv2:designation lv2:latency ;\n"
        "        lv2:portProperty lv2:reportsLatency, lv2:integer ;\n"
        "        lv2:minimum 0 ;\n        lv2:maximum " +
        std::to_string(Zalvo::kLatencyFrames));
    return text + ports + " .\n";
}

// The file appears whole or not at all.
bool writeWhole(const std::string& path, const std::string& text)
{
    // The partial file sits beside its target, so the rename stays within one folder and readers
    // of the final name don't see half a text.
    const std::string partial = path + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first so that the file is closed even after a short write; it also flushes, so
    // a full disk may show only here. The rename happens only when both succeeded.
    if (std::fclose(file) == 0 && written && std::rename(partial.c_str(), path.c_str()) == 0)
        return true;
    std::remove(partial.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Give the bundle folder to write into: zalvo_lv2_turtle FOLDER.\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Both texts are built before the first file is written.
    for (const auto& [name, text] : {std::pair{"manifest.ttl", manifest()},
                                     std::pair{"zalvo.ttl", plugin()}}) {
        if (!writeWhole(folder + "/" + name, text)) {
            std::fprintf(stderr, "%s/%s cannot be written; check that the folder exists and is "
                                 "writable.\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
