// The outside-text harness's seeds. The deep rows nest about twice as deep as it takes the framework's
// recursive readers to overflow a 1 MiB stack in the fuzzing build (some 1,000 levels of JSON, 560 of XML),
// and no deeper, so that the seeds stay small.

#include "fuzz/FuzzSeeds.h"
#include "fuzz/OutsideText.h"
#include "nam/model_loading.h"
#include "processor/QuarnAudioProcessor.h"
#include "standalone/SessionSettings.h"
#include "update/ManifestSigning.h"
#include "versionstore/Selection.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovir::fuzz::outsideText
{
namespace
{
constexpr int jsonDepth = 2000;
constexpr int xmlDepth = 1200;

std::string repeated (const std::string& text, int count)
{
    std::string all;
    all.reserve (text.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        all += text;
    return all;
}

struct Row
{
    std::string name, text;
};

void writeSeed (const std::filesystem::path& folder, Reader reader, const std::string& name, const std::string& text)
{
    const auto index = static_cast<std::uint8_t> (reader);
    fuzz::writeSeed (folder, std::string (readerNames[index]) + "-" + name, std::string (1, (char) index) + text);
}

// JSON nested deeper than any reader allows: plainly, and after each construct on which the depth scan and the
// framework's lenient reader disagree (after a '-' the reader takes any character as a digit, so the scan sees
// a string open or a bracket closed where the reader does not).
std::vector<Row> deepJson()
{
    const auto brackets = repeated ("[", jsonDepth);
    return { { "deep", brackets },
             { "minus-quote", "[-\"," + brackets },
             { "minus-quote-member", "{\"a\":-\",\"b\":" + brackets },
             { "minus-close", "[" + repeated ("-],", jsonDepth) + brackets } };
}

/** A processor state ("VC2!", length, text, zero byte) holding `text`. */
std::string stateBlob (const std::string& text)
{
    juce::MemoryOutputStream blob;
    blob.writeInt (0x21324356);
    blob.writeInt ((int) text.size() + 1);
    blob.write (text.data(), text.size());
    blob.writeByte (0);
    return { static_cast<const char*> (blob.getData()), blob.getDataSize() };
}

// XML nested deeper than any reader allows, after the prolog and inside the root element `root`: plainly, and
// after each construct the depth scan reads otherwise than the framework's reader. Each such construct makes
// the scan take the rest of the text as one quoted attribute value while the reader goes on reading elements.
std::vector<Row> deepXml (const std::string& root)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const auto elements = repeated ("<g>", xmlDepth);
    const auto document = [&] (const std::string& prolog, const std::string& body)
    { return declaration + prolog + root + body; };
    // The scan ends a declaration at its first '>', the reader balances '<' and '>' inside it: the scan then
    // sees a tag with a quote left open.
    const std::string offScanDoctype = "<!DOCTYPE p [<!-- > <z ' --> ";
    // The framework takes the name an entity refers to from the offset of the referring entity's token number
    // in the declaration (9 here): the reference to "a" starts at offset 9.
    const std::string chainedEntities = offScanDoctype + "<!ENTITY a \"<g/>\"> <!ENTITY b \"<ggggggg>&a;</ggggggg>\">]>";
    return {
        { "deep", document ("", elements) },
        // The reader ends an instruction at "?>", the scan at its first '>'.
        { "instruction", document ("", "<?pi ><z a=\"?>" + elements) },
        { "doctype", document ("<!DOCTYPE p [<x> <z '>]>", elements) },
        // The reader ends the tag at the unquoted value and reads on, the scan sees a quote open.
        { "unquoted-value", document ("", "<z a=b\">" + elements) },
        // The reader reports the stray quote but reads on.
        { "stray-quote", document ("", "<z a=\"1\" \">" + elements) },
        // Entity text that holds elements, used at the bottom of the nesting.
        { "entity", document (offScanDoctype + "<!ENTITY e \"<g><g/></g>\">]>", elements + "&e;") },
        { "entity-chain", document (chainedEntities, elements + "&b;") },
        // An entity that refers to itself (by the offset above, token 1): the framework expands it for ever.
        { "entity-loop", document ("<!DOCTYPE p [<!ENTITY a \"&xa;\">]>", "&a;") },
    };
}

const std::string drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                            "<rect x=\"2\" y=\"2\" width=\"16\" height=\"6\" fill=\"#c84\"/></svg>";

// Gradients in bounding-box units (rewritten into user space), shared and inherited, SVG 2's href, and focal points
// (drawn by discs) on a path and a turned ellipse.
const std::string gradients =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"30\" "
    "viewBox=\"0 0 40 30\" preserveAspectRatio=\"xMidYMid\"><defs>"
    "<radialGradient id=\"r\" cx=\"0.4\" r=\"50%\" gradientTransform=\"rotate(20 0.5 0.5)\"><stop offset=\"0\" stop-color=\"#f00\"/>"
    "<stop offset=\"1\" stop-color=\"#00f\"/></radialGradient><linearGradient id=\"l\" href=\"#r\" x2=\"1\" y2=\"1\"/>"
    "<path id=\"p\" d=\"M1 1 C 10 -5 20 20 30 5 Z\"/></defs>"
    "<g transform=\"translate(2 3) skewX(10)\" fill=\"url(#l)\"><rect width=\"20\" height=\"8\"/><ellipse cx=\"30\" cy=\"20\" rx=\"6\" ry=\"3\"/></g>"
    "<polygon points=\"2,20 12,28 4,29\" style=\"fill:url(#r);stroke:url(#l)\"/><use href=\"#p\" x=\"3\" fill=\"url(#r)\"/>"
    "<radialGradient id=\"f\" href=\"#r\" fx=\"0.2\" fy=\"60%\" r=\"0.7\"/><path d=\"M20 20 H38 V28 H20 Z\" fill=\"url(#f)\" stroke=\"#000\"/>"
    "<ellipse cx=\"8\" cy=\"8\" rx=\"6\" ry=\"3\" transform=\"rotate(30 8 8)\" fill=\"url(#f)\"/></svg>";

std::string utf16WithByteOrderMark (const std::string& text)
{
    std::string bytes = "\xff\xfe";
    for (const auto c : text)
        bytes += { c, '\0' }; // the drawing is ASCII
    return bytes;
}

std::string linearModel()
{
    const nlohmann::json model { { "version", "0.5.4" },
                                 { "architecture", "Linear" },
                                 { "config", { { "receptive_field", 4 }, { "bias", true }, { "in_channels", 1 }, { "out_channels", 1 } } },
                                 { "weights", { 0.5, -0.25, 0.125, 0.0, 0.01 } },
                                 { "sample_rate", 48000 } };
    nam::loadModelFromJson (model); // throws, ending the seed run, when the model is no longer a valid one
    return model.dump();
}

std::string savedState()
{
    QuarnAudioProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return { static_cast<const char*> (state.getData()), state.getSize() };
}
/** The settings file as Tovir writes it at quit, holding `state`. */
std::string sessionSettings (const std::string& state)
{
    const juce::TemporaryFile file (".settings");
    {
        SessionSettings settings (file.getFile());
        settings.setValue ("filterState", juce::MemoryBlock (state.data(), state.size()).toBase64Encoding());
        settings.setValue ("windowX", 120);
        auto audioSetup = juce::parseXML ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Out\"><MIDIINPUT name=\"Keys\"/></DEVICESETUP>");
        settings.setValue ("audioSetup", audioSetup.get());
        if (settings.write().failed())
            throw std::runtime_error ("the settings seed could not be written");
    }
    return file.getFile().loadFileAsString().toStdString();
}
} // namespace

void writeSeeds (const std::filesystem::path& folder)
{
    const auto payload = goodPayload (serverHost, now).toJson();
    // Signed with a key made for this run: the harness's own key differs, so this one stops at the signature,
    // and the payload seed is the one that verifies.
    writeSeed (folder, Reader::manifest, "signed", signManifest (payload).toJson().toStdString());
    writeSeed (folder, Reader::payload, "valid", payload);
    juce::StringPairArray readerHashes;
    readerHashes.set ("0.3.0", juce::String::repeatedString ("ef", 32));
    readerHashes.set ("0.2.1", juce::String::repeatedString ("01", 32));
    const auto selection = versionstore::makeSelection ("0.3.0", juce::String::repeatedString ("ab", 32), "0.2.1",
                                                        juce::String::repeatedString ("cd", 32), readerHashes);
    writeSeed (folder, Reader::selection, "written", versionstore::makeSelectionText (selection).toStdString());
    for (const auto reader : { Reader::manifest, Reader::payload, Reader::selection })
        for (const auto& [name, text] : deepJson())
            writeSeed (folder, reader, name, text);

    const auto state = savedState();
    for (const auto reader : { Reader::preset, Reader::state })
    {
        writeSeed (folder, reader, "saved", state);
        for (const auto& [name, text] : deepXml ("<Parameters>"))
            writeSeed (folder, reader, name, stateBlob (text));
    }

    writeSeed (folder, Reader::background, "drawing", drawing);
    writeSeed (folder, Reader::background, "gradients", gradients);
    writeSeed (folder, Reader::background, "utf8-byte-order-mark", "\xef\xbb\xbf" + drawing);
    writeSeed (folder, Reader::background, "utf16", utf16WithByteOrderMark (drawing));
    // Bytes that are not UTF-8: each 0xfb claims three bytes after it, and a run of them makes the framework's
    // reader step past the end of the text while it looks for the closing '>'.
    writeSeed (folder, Reader::background, "invalid-utf8", drawing.substr (0, drawing.size() - 3) + repeated ("\xfb", 32) + "vg>");
    for (const auto& [name, text] : deepXml ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"))
        writeSeed (folder, Reader::background, name, text);

    writeSeed (folder, Reader::settings, "written", sessionSettings (state));
    for (const auto& [name, text] : deepXml ("<PROPERTIES><VALUE name=\"audioSetup\">"))
        writeSeed (folder, Reader::settings, name, text);

    writeSeed (folder, Reader::model, "linear", linearModel());
    writeSeed (folder, Reader::model, "deep", repeated ("[", jsonDepth));
    writeSeed (folder, Reader::model, "deep-metadata",
               "{\"version\":\"0.5.4\",\"architecture\":\"Linear\",\"metadata\":" + repeated ("[", jsonDepth));
}
} // namespace tovir::fuzz::outsideText
