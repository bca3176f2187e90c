// Writes the hostile inputs of the readers' test tables, sized at each reader's bounds (just inside and just
// past), for the worst-case figures: scripts/outside-input-figures.sh runs this, then outside_input_worst over
// what it wrote. Usage: write_hostile_inputs <folder>; each input goes to <folder>/<reader>/<name>.

#include "fuzz/OutsideText.h"
#include "limits/OutsideInputLimits.h"
#include "support/HostileDrawings.h"
#include "support/HostileJson.h"
#include "support/HostileMedia.h"
#include "support/HostileModels.h"
#include "support/HostileXml.h"
#include "support/ModelFiles.h"
#include "support/StateBlobs.h"
#include "update/ManifestSigning.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace
{
using namespace tovir::limits;
namespace drawings = tovir::test::hostileDrawings;
namespace json = tovir::testing::hostileJson;
using tovir::test::attributeListDefaults, tovir::test::entityExpansion, tovir::test::manyDistinctNames;

// Set once in main before the writers run; each write resolves its path against it, so no writer
// may be called earlier.
juce::File folder;

// The other overloads end here. The folder for the reader is made on first use, a file of the same
// name is replaced, and the first failure ends the program with status 1, so status 0 means that
// the whole set was written.
void write (const char* reader, const juce::String& name, const void* data, size_t size)
{
    const auto file = folder.getChildFile (reader).getChildFile (name);
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data, size))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        std::exit (1);
    }
}

// Passes the string's own size rather than looking for a terminator, so NUL bytes inside the text
// reach the file; the nul-after inputs need that.
void write (const char* reader, const juce::String& name, const std::string& text) { write (reader, name, text.data(), text.size()); }
void write (const char* reader, const juce::String& name, const juce::String& text) { write (reader, name, text.toStdString()); }
void write (const char* reader, const juce::String& name, const juce::MemoryBlock& bytes)
{
    write (reader, name, bytes.getData(), bytes.getSize());
}

/** The largest count, up to `most`, whose text `size` says is at most `cap` bytes long. */
size_t largestFitting (size_t cap, size_t most, const std::function<size_t (size_t)>& size)
{
    // Binary search, so `size` must not shrink as the count grows. `fits` is 0 or a count seen to
    // fit, `tooMany` is `most` + 1 or a count seen not to. With 3 bytes a piece, a cap of 20 and
    // `most` 10, it tries 5, 8, 6 and 7 and returns 6. A count of 0 is never measured, so 0 also
    // comes back when nothing fits.
    size_t fits = 0, tooMany = most + 1;
    while (tooMany - fits > 1)
    {
        // With a gap of at least 2 the middle lies strictly between the two bounds, so each pass
        // narrows the gap and the loop ends.
        const auto middle = fits + (tooMany - fits) / 2;
        (size (middle) <= cap ? fits : tooMany) = middle;
    }
    return fits;
}

//==============================================================================
// Pictures and impulse responses whose cost follows what they describe, for the reader process: each is
// stopped at one of its limits (outside_input_worst reads them through TovirReader).
void writeReaderInputs()
{
    namespace media = tovir::test::hostileMedia;
    // The sizes in this function are literals, not taken from the limits header, so they stay as
    // they are when a limit is changed.
    write ("picture", "slanted-lines.svg", drawings::slantedLines (16384, 4096));
    write ("picture", "clip-under-scale-1e30.svg", drawings::clipUnderHugeScale (40));
    write ("picture", "arcs.svg", drawings::manyArcs (2000000));
    write ("picture", "text.svg", drawings::hugeText (20 * 1000 * 1000));
    write ("picture", "path-data.svg", drawings::longPathData (9 * 1024 * 1024));
    write ("picture", "progressive-empty-scans.jpg", media::progressiveJpegOfEmptyScans (8192, 10000));
    write ("impulse", "cue-claiming-16-MB.wav", media::wavWithChunks (media::chunkClaiming ("cue ", 16u << 20, 0x7fffffff)));
    // 0x7ffffff0 is 2147483632, just under the largest signed 32-bit value, 2147483647.
    write ("impulse", "smpl-claiming-2-GB.wav", media::wavWithChunks (media::chunkClaiming ("smpl", 0x7ffffff0u, 0x7fffffff)));
    write ("impulse", "empty-chunks.wav", media::wavWithChunks (media::emptyChunks (1 << 22)));
}

void writeDrawings()
{
    const auto svgAttributes = std::string ("xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"");
    // Gives the drawings of this function one folder and extension; the names passed in carry
    // neither.
    const auto put = [] (const juce::String& name, const juce::String& drawing) { write ("background", name + ".svg", drawing); };
    put ("self-reference", drawings::selfReference());
    put ("mutual-reference", drawings::mutualReference());
    // Each length is written twice, once for each direction of the chain. `* 3 / 5` is worked from
    // left to right; 3 / 5 taken first would be 0.
    for (const int links : { maxDrawingElements / 4, maxDrawingElements / 2, maxDrawingElements * 3 / 5 })
    {
        put ("chain-" + juce::String (links), drawings::referenceChain (links, true));
        put ("chain-" + juce::String (links) + "-from-its-end", drawings::referenceChain (links, false));
    }
    put ("fan-out-10x500", drawings::referenceFanOut (10, 500));
    put ("fan-out-10x1000", drawings::referenceFanOut (10, 1000));
    put ("clip-path-loop", drawings::clipPathLoop (false));
    put ("clip-path-loop-inherited", drawings::clipPathLoop (true));
    put ("clip-path-fan-out-3x4", drawings::clipPathFanOut (3, 4));
    put ("clip-path-fan-out-8x4", drawings::clipPathFanOut (8, 4));
    put ("gradient-self-reference", drawings::gradientSelfReference());
    put ("stops-at-budget", drawings::gradientStops (maxGradientStops, 0));
    put ("stops-past-budget", drawings::gradientStops (maxGradientStops + 1, 0));
    // The two counts add up to the budget when it is even: for 256, 128 + 128 = 256 here and 129 +
    // 128 = 257 in the next. This shows whether inherited stops are counted with a gradient's own.
    put ("stops-half-inherited-at-budget", drawings::gradientStops (maxGradientStops / 2, maxGradientStops / 2));
    put ("stops-half-inherited-past-budget", drawings::gradientStops (maxGradientStops / 2 + 1, maxGradientStops / 2));
    put ("3000-references-defined-after", drawings::referencesFromManyShapes (3000, 2, false));
    put ("3000-references-defined-first", drawings::referencesFromManyShapes (3000, 2, true));
    // The 256 in these two names is fixed text while the count comes from maxGradientStops, so a
    // change of that limit calls for new names.
    put ("500-shapes-of-256-stops", drawings::referencesFromManyShapes (500, maxGradientStops, true));
    put ("1000-shapes-of-256-stops", drawings::referencesFromManyShapes (1000, maxGradientStops, true));

    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto goodPng = drawings::encoded (png, 8, 8, juce::Colours::orange);
    const auto goodJpeg = drawings::encoded (jpeg, 16, 16, juce::Colours::orange);
    // Labels whatever bytes it is given as PNG; the GIF below goes through it too, so there the
    // declared type and the content disagree.
    const auto pngUrl = [] (const juce::MemoryBlock& bytes) { return drawings::dataUrl ("image/png", bytes); };
    const auto jpegUrl = [] (const juce::MemoryBlock& bytes) { return drawings::dataUrl ("image/jpeg", bytes); };
    put ("damaged-png", drawings::pictureOverBlue (pngUrl (drawings::damaged (goodPng, 41))));
    put ("damaged-jpeg", drawings::pictureOverBlue (jpegUrl (drawings::damaged (goodJpeg, 200))));
    put ("png-cut-short", drawings::pictureOverBlue (pngUrl (drawings::cutShort (goodPng))));
    put ("jpeg-cut-short", drawings::pictureOverBlue (jpegUrl (drawings::cutShort (goodJpeg))));
    put ("damaged-gif", drawings::pictureOverBlue (pngUrl (drawings::gifWithImpossibleCodes())));
    // 100000 x 100000 is ten thousand million pixels, more than a 32-bit count can hold.
    put ("png-declaring-100000-square", drawings::pictureOverBlue (pngUrl (drawings::pngDeclaring (100000, 100000))));
    put ("png-declaring-the-side-limit", drawings::pictureOverBlue (pngUrl (drawings::pngDeclaring (maxBitmapSide, maxBitmapSide))));
    put ("picture-placed-100000-wide", drawings::pictureOverBlue (pngUrl (goodPng), "width=\"100000\" height=\"50\""));
    // An 8 x 8 picture scaled to a square of about as many pixels as the budget allows, and past it.
    put ("picture-scaled-to-budget", drawings::pictureOverBlue (pngUrl (goodPng), "width=\"2896\" height=\"2896\""));
    // 2896 squared is 8386816 pixels and 2897 squared is 8392609. Both sides are literals, so the
    // pair straddles the budget only while maxDrawingPicturePixels lies between those figures.
    put ("picture-scaled-past-budget", drawings::pictureOverBlue (pngUrl (goodPng), "width=\"2897\" height=\"2897\""));
    const auto picture = pngUrl (drawings::encoded (png, 100, 100, juce::Colours::orange));
    // Each use decodes the picture and scales it to 50 x 50.
    const auto usesInBudget = (int) (maxDrawingPicturePixels / (100 * 100 + 50 * 50));
    // One use costs 10000 + 2500 = 12500 pixels. A budget of 12500000 would give 1000 uses, hence
    // files of 999 and 1001; staying one use away on each side keeps the rounding of the division
    // from deciding the result.
    put ("picture-drawn-to-budget", drawings::pictureReused (picture, usesInBudget - 1));
    put ("picture-drawn-past-budget", drawings::pictureReused (picture, usesInBudget + 1));
    // This drawing and the next name a file on the machine that reads them instead of carrying
    // image data, once as a bare path and once as a file URL.
    put ("picture-naming-a-file", drawings::pictureOverBlue ("/etc/passwd"));
    put ("picture-naming-a-file-url", drawings::pictureOverBlue ("file:///etc/passwd"));
    put ("dashes-0.01-on-1000000", drawings::fineDashes (1.0e6, 0.01, "attribute"));
    put ("dashes-0.01-from-a-style-sheet", drawings::fineDashes (1.0e6, 0.01, "sheet"));
    put ("dashes-0.5-inherited-under-a-scale", drawings::fineDashes (1.0e6, 0.5, "scaled"));
    for (const double dash : { 5.0, 10.0, 20.0 }) // about the budget's count of dashes on a line 1000000 long
        put ("dashes-" + juce::String (dash) + "-on-1000000", drawings::fineDashes (1.0e6, dash, "attribute"));
    // Each element counts once as it is read and once as it is drawn, the root among them.
    put ("shapes-at-budget", drawings::manyShapes (maxDrawingElements / 2 - 1));
    // With the root, n shapes count 2 * (n + 1). For a limit of 1000, the 499 shapes of the file
    // before come to exactly 1000 and the 500 here to 1002.
    put ("shapes-past-budget", drawings::manyShapes (maxDrawingElements / 2));
    // The first argument is a number of rules, got by dividing the byte budget by a length per
    // rule. A budget of 168000 would give 6000 rules with 28 here and 7000 with the 24 used past
    // the budget. Both divisors depend on the rule text largeStyleSheet writes and must be checked
    // when that changes.
    for (const int shapes : { 100, 1000, 3000 })
        put ("style-sheet-at-budget-over-" + juce::String (shapes), drawings::largeStyleSheet ((int) maxDrawingStyleSheetBytes / 28, shapes));
    put ("style-sheet-past-budget", drawings::largeStyleSheet ((int) maxDrawingStyleSheetBytes / 24, 100));
    put ("style-sheet-100000-rules-over-3000", drawings::largeStyleSheet (100000, 3000));
    put ("style-sheet-5000-rules-over-3000", drawings::largeStyleSheet (5000, 3000));
    put ("style-attribute-64k-over-2000", drawings::longStyleAttribute (64 * 1024, 2000));
    // 1e20 is an ordinary floating-point number but is too large for a 64-bit integer.
    put ("declared-size-1e20", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e20\" height=\"1e20\">" + drawings::redSquare + "</svg>");
    put ("declared-size-at-coordinate-limit", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + juce::String (maxDrawingCoordinate)
                                                  + "\" height=\"" + juce::String (maxDrawingCoordinate) + "\">" + drawings::redSquare + "</svg>");
    // Expansion under the budget and a quarter of the file, then past it.
    const auto entityUses = (int) (maxDrawingEntityExpansionBytes / 100);
    // The entity is 100 bytes long, so the uses expand to the budget rounded down to a hundred. A
    // budget of 1000 would give 10 uses here and 11, or 1100 bytes, in the next file.
    put ("entity-expansion-at-budget", entityExpansion ("svg", svgAttributes, 100, entityUses));
    put ("entity-expansion-past-budget", entityExpansion ("svg", svgAttributes, 100, entityUses * 11 / 10));
    put ("entity-expansion-of-the-file-size", entityExpansion ("svg", svgAttributes, 1, (int) (maxBackgroundFileBytes / 4)));
    // The root's four names and the children's "n".
    put ("distinct-names-at-limit", manyDistinctNames ("svg", svgAttributes, maxXmlDistinctNames - 5));
    // svg, xmlns, width, height and n make five names. For a limit of 100, the file before has 95
    // + 5 = 100 and this one 96 + 5 = 101.
    put ("distinct-names-past-limit", manyDistinctNames ("svg", svgAttributes, maxXmlDistinctNames - 4));
    put ("attribute-list-defaults", attributeListDefaults ("svg", svgAttributes, 4000, 60000));
    // Past the first ten thousand, every shape takes as many bytes as the last.
    const auto shapeBytes = (double) (drawings::manyShapes (20000).length() - drawings::manyShapes (10000).length()) / 10000;
    // Subtracting two lengths cancels the text around the shapes and leaves the bytes of one
    // shape. At 50 bytes a shape, a limit of 1000000 would give 20000 - 100 = 19900 shapes; the
    // hundred left out make room for the surrounding text.
    put ("shapes-filling-the-file-limit", drawings::manyShapes ((int) ((double) maxBackgroundFileBytes / shapeBytes) - 100));
}

//==============================================================================
// A state's text sized to fill a blob of `bytes` with copies of `unit` among the root's children.
std::string stateFilling (std::int64_t bytes, const std::string& unit)
{
    // Measures a blob without filling, so that whatever makeBlob and the root add is taken off
    // first; `bytes` must be at least that size, or the unsigned subtraction wraps. With 100 bytes
    // empty, a 29-byte unit and 1000 bytes asked for, 900 / 29 gives 31 copies and a blob of 999:
    // the result falls short by less than one unit.
    const auto empty = tovir::test::makeBlob (tovir::test::stateText ("", "")).getSize();
    return tovir::test::stateText ("", json::repeated (unit, ((size_t) bytes - empty) / unit.size()));
}

void writeStates()
{
    using tovir::test::makeBlob;
    const std::string root = "Parameters", rootAttributes = "cc_drive=\"3\"";
    // Writes each blob under both readers, so the two are measured on identical bytes.
    const auto put = [] (const juce::String& name, const juce::MemoryBlock& blob)
    {
        write ("state", name, blob);
        write ("preset", name + ".glimmor", blob); // a preset file holds the same bytes
    };
    // With "Parameters", "cc_drive" and the children's "n".
    put ("distinct-names-at-limit", makeBlob (manyDistinctNames (root, rootAttributes, maxXmlDistinctNames - 3)));
    // The three names of the root and its children come on top of the count, so this is one name
    // past the limit.
    put ("distinct-names-past-limit", makeBlob (manyDistinctNames (root, rootAttributes, maxXmlDistinctNames - 2)));
    // Found by measuring whole blobs rather than by arithmetic, so it holds however long the
    // generated names are. It builds about twenty blobs on the way. The 1000000 is a ceiling: if
    // the size limit ever has room for more names, the file stops filling it.
    const auto namesInCap = largestFitting ((size_t) maxStateBytes, 1000000, [&] (size_t count)
                                            { return makeBlob (manyDistinctNames (root, rootAttributes, (int) count)).getSize(); });
    put ("distinct-names-filling-the-size-limit", makeBlob (manyDistinctNames (root, rootAttributes, (int) namesInCap)));
    put ("attribute-list-defaults", makeBlob (attributeListDefaults (root, rootAttributes, 4000, 60000)));
    // 4200 bytes are set aside for the text that does not grow with the last argument; the rest is
    // shared out at four bytes each.
    put ("attribute-list-defaults-filling-the-size-limit",
         makeBlob (attributeListDefaults (root, rootAttributes, 4000, (int) (maxStateBytes - 4200) / 4)));
    // The modest case, 3 uses of 30 bytes, to set beside the file that follows.
    put ("entity-used-a-few-times", makeBlob (entityExpansion (root, rootAttributes, 30, 3)));
    // Reckons three bytes of file for each use of a 100-byte entity, so the text expands to about
    // 33 times the blob. A limit of 3000300 would give 1000000 uses and 100000000 bytes.
    put ("entity-expansion-filling-the-size-limit", makeBlob (entityExpansion (root, rootAttributes, 100, (int) (maxStateBytes - 300) / 3)));
    const std::string parameter = "<PARAM id=\"drive\" value=\"2\"/>";
    put ("parameters-filling-the-size-limit", makeBlob (stateFilling (maxStateBytes, parameter)));
    auto pastTheLimit = makeBlob (stateFilling (maxStateBytes, parameter));
    // stateFilling stops at or just below the limit, so the blob is stretched to exactly one byte
    // more. Passing true fills the added space with zeros, which keeps the file the same from run
    // to run.
    pastTheLimit.setSize ((size_t) maxStateBytes + 1, true);
    put ("parameters-past-the-size-limit", pastTheLimit);
    // Each four-byte reference stands for the character U+0001, which XML 1.0 does not allow even
    // as a reference; 200 bytes are kept for the text around them.
    put ("control-characters-filling-the-size-limit",
         makeBlob (tovir::test::stateText ("bgImagePath=\"" + json::repeated ("&#1;", (size_t) (maxStateBytes - 200) / 4) + "\"", "")));
}

//==============================================================================
void writeModels()
{
    // A real model, with `metadata` as its metadata.
    const auto linear = tovir::test::makeModelJson ("Linear", { { "bias", true }, { "in_channels", 1 }, { "out_channels", 1 }, { "receptive_field", 4 } },
                                                    { 0.5f, -0.25f, 0.125f, 0.0f, 0.01f });
    // Joins text instead of building a json value: the model's opening brace is cut off and a new
    // one with the metadata goes in front. The metadata is therefore neither parsed nor respelled
    // here, and a number such as 1e300 reaches the file as typed.
    const auto withMetadata = [text = linear.dump()] (const std::string& metadata) { return "{\"metadata\":" + metadata + "," + text.substr (1); };
    const auto put = [] (const juce::String& name, const std::string& text) { write ("model", name + ".nam", text); };
    // The model around the metadata holds a few dozen values and containers of its own.
    put ("values-at-limit", withMetadata (json::manyNumbers (maxModelValues - 40)));
    // Takes the whole limit for the metadata, so the model's own values carry the total past it.
    // The at-limit files subtract a margin larger than those instead.
    put ("values-past-limit", withMetadata (json::manyNumbers (maxModelValues)));
    put ("empty-objects-at-limit", withMetadata (json::manyEmptyObjects (maxModelStringsAndContainers - 20)));
    put ("empty-objects-past-limit", withMetadata (json::manyEmptyObjects (maxModelStringsAndContainers)));
    put ("empty-arrays-at-limit", withMetadata (json::manyEmptyArrays (maxModelStringsAndContainers - 20)));
    put ("empty-strings-at-limit", withMetadata (json::manyEmptyStrings (maxModelStringsAndContainers - 20)));
    put ("keys-at-limit", withMetadata (json::manyMembers (maxModelStringsAndContainers - 20)));
    put ("keys-past-limit", withMetadata (json::manyMembers (maxModelStringsAndContainers)));
    // The model object around the metadata is itself one level: with a limit of 64, 63 arrays
    // inside it reach 64.
    put ("nested-arrays-at-limit", withMetadata (json::nestedArrays ((size_t) maxModelNesting - 1)));
    // `linear` is the innermost model, so the limit less one containers around it make exactly the
    // limit.
    put ("models-inside-each-other-at-limit", tovir::test::containersAround (linear, maxModelsInsideEachOther - 1).dump());
    put ("models-inside-each-other-past-limit", tovir::test::containersAround (linear, maxModelsInsideEachOther).dump());
    auto deepWithValues = tovir::test::containersAround (linear, maxModelsInsideEachOther - 1).dump();
    // Position 1 is just behind the outermost opening brace, so the numbers become the first
    // member of the outer container. The margin is 100 here because the containers add values of
    // their own.
    put ("values-at-limit-in-models-inside-each-other", deepWithValues.insert (1, "\"x\":" + json::manyNumbers (maxModelValues - 100) + ","));
    // One long string filling the file to the cap, and a byte past it.
    const auto stringFilling = [&] (size_t bytes)
    {
        // What surrounds an empty metadata value is taken off, and the two quotes replace the
        // first and last x, so the file is exactly `bytes` long. With 400 bytes around it and 1000
        // asked for, the text is 600 long: 598 x and two quotes.
        std::string text (bytes - withMetadata ("").size(), 'x');
        text.front() = text.back() = '"';
        return withMetadata (text);
    };
    put ("string-at-the-file-limit", stringFilling (maxModelFileBytes));
    put ("string-past-the-file-limit", stringFilling (maxModelFileBytes + 1));
    const std::string number = "1e300,";
    // Measures with "[0]" because the list ends in a plain 0, which spares it a trailing comma.
    // Each number takes six bytes with its comma, and 1e300 fits a double but not a float.
    const auto numbersInCap = (maxModelFileBytes - withMetadata ("[0]").size()) / number.size();
    put ("long-numbers-filling-the-file-limit", withMetadata ("[" + json::repeated (number, numbersInCap) + "0]"));

    // Configurations that ask for more than the bounds on memory, warm-up and work, and the largest that load.
    for (const auto& model : tovir::test::hostileModels::hostileModels())
        put ("cost-" + juce::String (model.name).replaceCharacters (" ^:", "__-"), model.text);
    // replaceCharacters pairs the two strings by position, so they must be equally long: a space
    // and ^ become _ and a colon becomes -, which file names on every platform accept. "a b: 2^3"
    // turns into "a_b-_2_3".
    for (const auto& model : tovir::test::hostileModels::largestLoading())
        put ("loads-" + juce::String (model.name).replaceCharacters (" ^:", "__-"), model.text);
    // These names can also hold an apostrophe, hence the fourth pair, which turns it into -.
    for (const auto& model : tovir::test::hostileModels::manyValuesLoading())
        put ("many-values-" + juce::String (model.name).replaceCharacters (" ^:'", "__--"), model.text);
    // The longest parses within the bounds: 8.3 million numbers of fourteen characters (124.5 MB), for the time a
    // load takes to answer a cancellation (model_load_answer_bench), unread in a configuration and as weights.
    const auto longNumbers = json::arrayOf ("0.123456789012", 8'300'000);
    put ("long-numbers-unread-in-config", tovir::test::hostileModels::linearWithUnreadConfig (longNumbers));
    auto lstmOfManyWeights = tovir::test::hostileModels::lstm (1, 256, 48000.0);
    lstmOfManyWeights["weights"] = "@weights@";
    put ("long-numbers-as-weights", tovir::test::hostileModels::dumpedWith (lstmOfManyWeights, "weights", longNumbers));
}

//==============================================================================
/** `count` members with distinct keys, to follow the first of an object: ",\"0\":0,\"1\":0,...". */
std::string members (size_t count)
{
    const auto object = json::manyMembers (count);
    // Copies the object without its braces: {"0":0,"1":0} becomes ,"0":0,"1":0. A count of 0 gives
    // no text at all, since a comma alone would spoil the JSON it is added to.
    return count == 0 ? std::string() : std::string (",").append (object, 1, object.size() - 2);
}

/** The most members whose text, with that around them (as `sizeWith` counts it), is at most `bytes` long. */
size_t membersFitting (size_t bytes, const std::function<size_t (const std::string&)>& sizeWith)
{
    // The shortest member, such as ,"0":0, takes six bytes, so a quarter of `bytes` is more than
    // can ever fit and the ceiling never decides the answer.
    return largestFitting (bytes, bytes / 4, [&] (size_t count) { return sizeWith (members (count)); });
}

void writeUpdateTexts()
{
    namespace outside = tovir::fuzz::outsideText;
    const auto payload = goodPayload (outside::serverHost, outside::now);
    const auto payloadText = payload.toJson();
    // Built by count, because a "\0" literal turned into a string would be empty.
    const auto nul = std::string (1, '\0');

    // Payloads: the text the server signs (the figures tool signs it with its own key).
    const auto putPayload = [] (const juce::String& name, const std::string& text) { write ("payload", name + ".json", text); };
    // A reader that stops at the NUL sees a valid payload; one that goes by the length sees the
    // text behind it.
    putPayload ("nul-after-a-valid-payload", payloadText + nul + "<html>");
    // 2^64 is 18446744073709551616, so a reader that wrapped around would take this for 1000, and
    // the schema in the next file for 1: plausible values, not obvious nonsense.
    putPayload ("bytes-beyond-64-bits", PayloadFields (payload).set ("bytes", "18446744073709552616").toJson());
    putPayload ("schema-beyond-64-bits", PayloadFields (payload).set ("schema", "18446744073709551617").toJson());
    // Drops the payload's closing brace, adds the members and closes it again; they must bring
    // their own leading comma, as `members` does.
    const auto withMembers = [&] (const std::string& members) { return payloadText.substr (0, payloadText.size() - 1) + members + "}"; };
    // The limit applies to the signed manifest, not to the payload inside it, so every try signs
    // the enlarged payload and measures the result.
    const auto payloadKeys = membersFitting (maxManifestBytes, [&] (const std::string& extra)
                                             { return (size_t) signManifest (withMembers (extra)).toJson().getNumBytesAsUTF8(); });
    putPayload ("keys-at-the-manifest-size-limit", withMembers (members (payloadKeys)));
    putPayload ("keys-past-the-manifest-size-limit", withMembers (members (payloadKeys + 1)));

    // Manifests, signed with this program's key: the figures tool refuses them, after reading them.
    const auto signedPayload = signManifest (payloadText);
    const auto manifest = signedPayload.toJson().toStdString();
    const auto putManifest = [] (const juce::String& name, const std::string& text) { write ("manifest", name + ".json", text); };
    putManifest ("nul-after-a-manifest", manifest + nul + "<html>");
    // The extra member is added when the manifest is written out, after signing, so the one
    // signature serves this file and the two filled with keys.
    putManifest ("integer-beyond-64-bits", signedPayload.toJson (",\"x\":18446744073709551617").toStdString());
    const auto manifestSize = [&] (const std::string& members) { return (size_t) signedPayload.toJson (members).getNumBytesAsUTF8(); };
    const auto manifestKeys = membersFitting (maxManifestBytes, manifestSize);
    putManifest ("keys-at-the-size-limit", signedPayload.toJson (members (manifestKeys)).toStdString());
    putManifest ("keys-past-the-size-limit", signedPayload.toJson (members (manifestKeys + 1)).toStdString());

    // current.json as the program writes it, then hostile.
    const std::string selection = "{\"version\": \"0.3.0\", \"hash\": \"" + std::string (64, 'a') + "\"";
    const auto putSelection = [] (const juce::String& name, const std::string& text) { write ("selection", name + ".json", text); };
    putSelection ("nul-after-a-selection", selection + "}" + nul + "<html>");
    putSelection ("integer-beyond-64-bits", selection + ",\"x\":18446744073709551617}");
    // The 1 is the closing brace added when the file is written.
    const auto selectionSize = [&] (const std::string& members) { return selection.size() + members.size() + 1; };
    const auto selectionKeys = membersFitting (maxSelectionFileBytes, selectionSize);
    putSelection ("keys-at-the-size-limit", selection + members (selectionKeys) + "}");
    putSelection ("keys-past-the-size-limit", selection + members (selectionKeys + 1) + "}");
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: write_hostile_inputs <folder>\n");
        return 2;
    }
    // A relative argument is taken from the working directory and an absolute one stands as it is;
    // juce::File's own constructor expects an absolute path.
    folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    writeDrawings();
    writeReaderInputs();
    writeStates();
    writeModels();
    writeUpdateTexts();
    return 0;
}
