/*
 * Tests how a model file becomes a running model: its version is judged, its text is parsed under
 * limits, its architecture's parser turns the configuration into a record, and the record builds
 * the model from the weights. A tiny gain architecture, registered under a test name, stands at
 * the end of that path, so a test can tell from the gains which values arrived. Most failure cases
 * go through loadFailure, which turns the outcome of a load into one string to compare with the
 * expected text. The parser registry and the prewarm default outlive a single test, so
 * registration here is repeatable and the prewarm test looks at the default after each load.
 */
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "limits/OutsideInputLimits.h"
#include "nam/model_loading.h"
#include "nam/sizes.h"
#include "nam/weights.h"
#include "support/DecimalCommaLocale.h"
#include "support/HostileJson.h"
#include "support/HostileModels.h"
#include "support/LimitedChild.h"
#include "support/ModelFiles.h"
#include "support/NonRegularPaths.h"
#include "support/SmallStack.h"
#include "realtime/RealtimeGuard.h"

using nlohmann::json;
using tovir::test::containersAround;
using tovir::test::makeModelJson;
using tovir::test::TemporaryFile;
using tovir::test::writeModelFile;

namespace
{
// A small architecture for the loading path: "channels" inputs and outputs, each scaled by its own weight.
class GainModel : public nam::DSP
{
public:
    // The base class is initialised before the member, so both size() calls read the vector before
    // std::move empties it. Taking the channel count from the gains keeps the two equal: two gains
    // make a model with two inputs and two outputs.
    GainModel (std::vector<float> channelGains, double expectedSampleRate)
        : DSP (static_cast<int> (channelGains.size()), static_cast<int> (channelGains.size()), expectedSampleRate),
          gains (std::move (channelGains))
    {
    }

    // Input and output are arrays of channel pointers, at least as many as there are gains, each
    // to numFrames samples. It neither allocates nor locks, which lets the loading test run it
    // inside a RealtimeScope.
    void process (float** input, float** output, int numFrames) override
    {
        for (size_t channel = 0; channel < gains.size(); ++channel)
            for (int i = 0; i < numFrames; ++i)
                output[channel][i] = input[channel][i] * gains[channel];
    }

    // Public so that the locale test can compare the weights exactly as they were read, without
    // running audio through the model.
    std::vector<float> gains;
};

// Written by GainConfig::create with the default it sees at that moment. It starts as true, so
// finding false after a load shows both that create ran and that the override was in force while
// it did.
bool prewarmDefaultWhileBuilding = true;

// Links the two halves of a load: parseGainConfig fills in the size from the configuration, and
// create later reads that many weights. The number of weights is therefore set by the
// configuration and not by the list, which is what makes a list too short or too long an error.
struct GainConfig : nam::ModelConfig
{
    int channels = 1;

    // With channels = 2, the weights [1] make the second next() throw, and [1, 2, 3] leave one
    // value over, so atEnd() is false and this function throws. Only a list of exactly two builds
    // a model.
    std::unique_ptr<nam::DSP> create (std::vector<float> weights, double expectedSampleRate) override
    {
        // Recorded before any weight is read, so the value is also set when the build throws
        // further down.
        prewarmDefaultWhileBuilding = nam::prewarmOnResetDefault;
        nam::WeightReader reader (weights);
        std::vector<float> gains;
        for (int channel = 0; channel < channels; ++channel)
            gains.push_back (reader.next());
        // The gains alone would still make a working model here; refusing the rest is how a
        // configuration that does not belong to its weights comes to light.
        if (! reader.atEnd())
            throw std::runtime_error ("TestGain: weights left over");
        return std::make_unique<GainModel> (std::move (gains), expectedSampleRate);
    }
};

// Has the signature the registry expects of a parser; the sample rate goes unused because gains do
// not depend on it. A size outside 1 to 64 throws while the configuration is read, before create
// sees the weights: -2 gives "Invalid channels: -2 (must be at least 1)".
std::unique_ptr<nam::ModelConfig> parseGainConfig (const json& config, double)
{
    auto record = std::make_unique<GainConfig>();
    record->channels = nam::readCheckedInt (config, "channels", 1, 64);
    return record;
}

// The shared registry lasts as long as the process and registering a name twice throws, so the
// name is looked up first. That lets each test call this for itself and pass alone or in any
// order.
void registerTestArchitecture()
{
    auto& registry = nam::ConfigParserRegistry::instance();
    if (! registry.hasParser ("TestGain"))
        registry.registerParser ("TestGain", parseGainConfig);
}

// The default version is one with full support, so a load writes nothing to standard error unless
// a test asks for another version. One gain is one channel: two gains give "channels": 2 and a
// list of two weights.
json gainModel (std::vector<float> gains, const std::string& version = "0.5.4")
{
    // The size has to be taken here, before the next line moves the gains away.
    const json config { { "channels", gains.size() } };
    return makeModelJson ("TestGain", config, std::move (gains), 48000.0, version);
}

// What loading the file fails with: "<kind>: <message>".
std::string loadFailure (const std::filesystem::path& path)
{
    // Registered here as well, so that a case cannot fail with "No config parser registered"
    // merely because its test did not register the name.
    registerTestArchitecture();
    nam::ModelData data;
    try
    {
        nam::loadModel (path, data);
    }
    catch (const json::parse_error& e)
    {
        // For parse and type errors the kind alone is returned, since their texts come from the
        // JSON library and describe positions and types in its own words. The named argument of an
        // out_of_range error is worth comparing, so that text is kept.
        return "parse_error";
    }
    catch (const json::type_error& e)
    {
        return "type_error";
    }
    catch (const json::out_of_range& e)
    {
        // The JSON library's out_of_range does not derive from std::out_of_range, so a missing key
        // and a version number too large for an int need a handler each. The differing prefixes
        // keep them apart in the expected texts.
        return std::string ("json out_of_range: ") + e.what();
    }
    catch (const std::out_of_range& e)
    {
        return std::string ("out_of_range: ") + e.what();
    }
    catch (const std::runtime_error& e)
    {
        return std::string ("runtime_error: ") + e.what();
    }
    // An exception of a type not listed above leaves this function and fails the calling test,
    // rather than passing as some known kind.
    return "loaded";
}

// The file object is held in a local so that it outlives the load that reads it.
std::string loadFailure (const json& model)
{
    const auto file = writeModelFile (model);
    return loadFailure (file.getPath());
}

// The text of a small valid model whose "metadata" is the JSON text `metadata`.
std::string gainModelWithMetadata (const std::string& metadata)
{
    // substr(1) drops the opening brace of the dumped model, and the new text supplies one with
    // the metadata as first member: {"version": ...} becomes {"metadata": M, "version": ...}. The
    // metadata is pasted in unparsed, so it may be broken JSON or nested far too deeply to build
    // as a value here.
    return "{\"metadata\": " + metadata + ", " + gainModel ({ 1.0f }).dump().substr (1);
}

// `containers` containers, each holding the next, around a small valid model.
std::string nestedContainers (int containers) { return containersAround (gainModel ({ 1.0f }), containers).dump(); }

// What loading a file of this text fails with, on a stack as small as a loader thread's may be.
std::string loadFailureOnSmallStack (const std::string& text)
{
    const TemporaryFile file (text);
    // If the callable did not run, the comparison in the test fails with this text instead of an
    // empty one. The result is compared after the small stack is done with, on the test's own
    // thread.
    std::string failure = "not run";
    tovir::testing::runOnSmallStack ([&] { failure = loadFailure (file.getPath()); });
    return failure;
}

// Collects what is written to standard error while it lives.
class StandardErrorCapture
{
public:
    // rdbuf(buffer) installs the new buffer and returns the old one, so a single call both
    // redirects std::cerr and remembers what to restore.
    StandardErrorCapture() : previous (std::cerr.rdbuf (captured.rdbuf())) {}
    // Runs before the members are destroyed, so std::cerr no longer points into captured when that
    // goes away. Captures that overlap must end in reverse order of their start, as locals do.
    ~StandardErrorCapture() { std::cerr.rdbuf (previous); }
    // Gives everything since the capture began, not just what came after the last call, so a
    // second comparison in the same scope sees earlier output too.
    std::string text() const { return captured.str(); }

private:
    // Must stay declared before previous: members are initialised in this order, and the
    // initialiser of previous uses this stream's buffer.
    std::ostringstream captured;
    std::streambuf* previous;
};
} // namespace

// The levels are 2 for full support, 1 for partial and 0 for none. Full support ends exactly at
// 0.7.0 and later 0.7.x versions are partial; 0.7.100 shows that the last part may have several
// digits.
TEST (ModelVersions, SupportLevels)
{
    struct Case
    {
        const char* version;
        int level;
    };
    const Case cases[] = {
        { "0.5.0", 2 }, { "0.6.9", 2 }, { "0.7.0", 2 },             // fully
        { "0.7.1", 1 }, { "0.7.3", 1 }, { "0.7.100", 1 },           // partially
        { "0.4.9", 0 }, { "1.0.0", 0 }, { "0.8.0", 0 }, { "1.7.0", 0 }, // unsupported
        { "0.7", 0 }, { "v0.5.0", 0 }, { "0.5.0.1", 0 }, { " 0.5.0", 0 }, { "0.5.0 ", 0 }, { "", 0 },
    };
    nam::CoreVersionSupportChecker checker;
    for (const auto& c : cases)
        EXPECT_EQ (checker.support (c.version), c.level) << '"' << c.version << '"';
}

TEST (ModelVersions, ParseVersion)
{
    EXPECT_EQ (nam::parseVersion ("0.7.3"), (nam::Version { 0, 7, 3 }));
    EXPECT_EQ (nam::parseVersion ("12.0.45"), (nam::Version { 12, 0, 45 }));
    EXPECT_EQ (nam::parseVersion ("1.2.3.4"), (nam::Version { 1, 2, 3 })) << "the third part is the rest of the line";
    EXPECT_EQ (nam::parseVersion (" 1.2.3"), (nam::Version { 1, 2, 3 }));

    // These texts all throw std::invalid_argument with the whole version in the message. A
    // negative part has its own wording, since "1.-2.3" does have three readable numbers.
    struct Failure
    {
        const char* version;
        const char* message;
    };
    const Failure invalid[] = {
        { "a.b.c", "Invalid version string: a.b.c" },
        { "1.2", "Invalid version string: 1.2" },
        { "", "Invalid version string: " },
        { "1.-2.3", "Negative version component: 1.-2.3" },
    };
    for (const auto& f : invalid)
    {
        try
        {
            nam::parseVersion (f.version);
            // Reached only if nothing was thrown. ADD_FAILURE reports it and carries on, so the
            // remaining texts are still tried.
            ADD_FAILURE() << f.version << " accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), f.message);
        }
    }
    // Kept apart from the loop because the exception type differs: 99999999999 is a well-formed
    // number but larger than a 32-bit int can hold (2147483647), so it is out of range rather than
    // invalid.
    try
    {
        nam::parseVersion ("0.99999999999.0");
        ADD_FAILURE() << "accepted";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ (e.what(), "Version string out of range: 0.99999999999.0");
    }
}

TEST (ModelVersions, PartialSupportWarnsAndUnsupportedThrows)
{
    {
        // One capture serves both calls. The second comparison expects just the warning, which
        // holds only because the first call added nothing.
        StandardErrorCapture errors;
        nam::verifyConfigVersion ("0.6.0");
        EXPECT_EQ (errors.text(), "");
        nam::verifyConfigVersion ("0.7.3");
        EXPECT_EQ (errors.text(), "Model config is a partially-supported version 0.7.3. Continuing with partial support.\n");
    }
    try
    {
        nam::verifyConfigVersion ("0.8.0");
        // Marks the test as failed if the call returns, since a try block without a throw would
        // otherwise pass unnoticed.
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Model config is an unsupported version 0.8.0.");
    }
}

TEST (ModelLoading, LoadsAFileThroughTheRegistry)
{
    registerTestArchitecture();
    auto modelJson = gainModel ({ 2.0f, -0.5f });
    // The four members cover the cases that matter: a fractional figure, a whole number read as a
    // floating-point one, a null, and a name the loader does not know.
    modelJson["metadata"] = { { "loudness", -18.5 }, { "input_level_dbu", 12 }, { "output_level_dbu", nullptr }, { "other", "ignored" } };
    const auto file = writeModelFile (modelJson);

    nam::ModelData data;
    StandardErrorCapture errors;
    // Loading hands back two things, the model and a ModelData describing the file. The
    // expectations below show what is moved on (configuration and weights) and what stays behind
    // for the caller to read.
    auto model = nam::loadModel (file.getPath(), data);
    EXPECT_EQ (errors.text(), "") << "a fully supported version loads silently";

    ASSERT_NE (model, nullptr);
    EXPECT_EQ (data.version, "0.5.4");
    EXPECT_EQ (data.architecture, "TestGain");
    EXPECT_TRUE (data.config.is_null()) << "the configuration went into the model";
    EXPECT_TRUE (data.weights.empty()) << "the weights went into the model";
    EXPECT_EQ (data.expectedSampleRate, 48000.0);
    EXPECT_EQ (data.metadata, (json { { "loudness", -18.5 }, { "input_level_dbu", 12 }, { "output_level_dbu", nullptr } }))
        << "the figures are kept, other members not";

    EXPECT_EQ (model->getInChannels(), 2);
    EXPECT_EQ (model->getExpectedSampleRate(), 48000.0);
    EXPECT_TRUE (model->hasLoudness());
    EXPECT_EQ (model->getLoudness(), -18.5);
    EXPECT_TRUE (model->hasInputLevel());
    EXPECT_EQ (model->getInputLevel(), 12.0f);
    EXPECT_FALSE (model->hasOutputLevel()) << "null counts as absent";

    // The block size given to reset is the number of frames processed below, and the reset comes
    // before the realtime scope because preparing a model may allocate.
    model->reset (48000.0, 4);
    std::vector<float> left { 1, 2, 3, 4 }, right { 1, 1, 1, 1 }, outLeft (4), outRight (4);
    float* inputs[] = { left.data(), right.data() };
    float* outputs[] = { outLeft.data(), outRight.data() };
    {
        // The scope surrounds only the process call. The vectors above and the comparisons below
        // allocate, so they have to stay outside it.
        tovir::RealtimeScope realtime;
        model->process (inputs, outputs, 4);
    }
    // Each output is its input times its own gain: 3 on the left gives 3 * 2 = 6, and the right's
    // 1 gives -0.5. Different gains and inputs would show channels that were swapped.
    EXPECT_EQ (outLeft, (std::vector<float> { 2, 4, 6, 8 }));
    EXPECT_EQ (outRight, (std::vector<float> (4, -0.5f)));
}

// Metadata may be left out or have the wrong shape without failing the load; it then just supplies
// no figures. A sample rate of -1 reaches both ModelData and the model as -1.
TEST (ModelLoading, OptionalMembers)
{
    registerTestArchitecture();
    const auto file = writeModelFile (makeModelJson ("TestGain", { { "channels", 1 } }, { 1.0f }, -1.0));
    nam::ModelData data;
    auto model = nam::loadModel (file.getPath(), data);
    EXPECT_EQ (data.expectedSampleRate, -1.0);
    EXPECT_TRUE (data.metadata.is_null());
    EXPECT_EQ (model->getExpectedSampleRate(), -1.0);
    EXPECT_FALSE (model->hasLoudness());

    auto withOddMetadata = gainModel ({ 1.0f });
    withOddMetadata["metadata"] = json::array ({ 1, 2 });
    EXPECT_FALSE (nam::loadModelFromJson (withOddMetadata)->hasLoudness()) << "metadata that is not an object has no figures";

    // The JSON library converts a boolean to float, so true counts as the weight 1. The sample
    // rate is less lenient: the failure cases below expect a type error for true there.
    auto withBooleanWeight = gainModel ({ 1.0f });
    withBooleanWeight["weights"] = json::array ({ true });
    EXPECT_NO_THROW (nam::loadModelFromJson (withBooleanWeight));
}

// The expected text is the warning line twice, so the test fixes the number of warnings as well as
// their wording.
TEST (ModelLoading, PartiallySupportedVersionWarnsTwicePerLoad)
{
    registerTestArchitecture();
    StandardErrorCapture errors;
    nam::loadModelFromJson (gainModel ({ 1.0f }, "0.7.3"));
    const std::string line = "Model config is a partially-supported version 0.7.3. Continuing with partial support.\n";
    EXPECT_EQ (errors.text(), line + line);
}

TEST (ModelLoading, FailuresAndTheirTexts)
{
    registerTestArchitecture();
    // Takes the model by value and returns the changed copy, so each case starts from the same
    // valid model and differs from it in one member.
    const auto withMember = [] (json model, const std::string& key, json value) {
        model[key] = std::move (value);
        return model;
    };
    const auto without = [] (json model, const std::string& key) {
        model.erase (key);
        return model;
    };
    // Two gains, so that the list can be short by one as well as empty. The weight cases below all
    // keep "channels": 2.
    const auto valid = gainModel ({ 1.0f, 2.0f });

    struct Case
    {
        std::string what;
        json model;
        std::string expected;
    };
    const Case cases[] = {
        { "valid", valid, "loaded" },
        { "top level not an object", json::array ({ 1, 2 }), "type_error" },
        { "unsupported version", withMember (valid, "version", "0.4.9"), "runtime_error: Model config is an unsupported version 0.4.9." },
        { "version 1.0.0", withMember (valid, "version", "1.0.0"), "runtime_error: Model config is an unsupported version 1.0.0." },
        { "two-part version", withMember (valid, "version", "0.7"), "runtime_error: Model config is an unsupported version 0.7." },
        { "version too large", withMember (valid, "version", "0.5.99999999999"), "out_of_range: Version string out of range: 0.5.99999999999" },
        { "version not a string", withMember (valid, "version", 5), "type_error" },
        { "no weights", without (valid, "weights"), "runtime_error: Corrupted model file is missing weights." },
        { "weights not an array", withMember (valid, "weights", 3), "type_error" },
        { "weight not a number", withMember (valid, "weights", json::array ({ 1.0, "x" })), "type_error" },
        { "unknown architecture", withMember (valid, "architecture", "testgain"),
          "runtime_error: No config parser registered for architecture: testgain" },
        { "no version", without (valid, "version"), "json out_of_range: [json.exception.out_of_range.403] key 'version' not found" },
        { "no config", without (valid, "config"), "json out_of_range: [json.exception.out_of_range.403] key 'config' not found" },
        { "no architecture", without (valid, "architecture"),
          "json out_of_range: [json.exception.out_of_range.403] key 'architecture' not found" },
        { "sample rate not a number", withMember (valid, "sample_rate", true), "type_error" },
        { "loudness not a number", withMember (valid, "metadata", { { "loudness", "x" } }), "type_error" },
        { "weights short", withMember (valid, "weights", json::array ({ 1.0 })),
          "runtime_error: Model weights end early: the list holds 1 values and the model needs more" },
        { "weights empty", withMember (valid, "weights", json::array()),
          "runtime_error: Model weights end early: the list holds 0 values and the model needs more" },
        { "weights left over", withMember (valid, "weights", json::array ({ 1, 2, 3 })), "runtime_error: TestGain: weights left over" },
        { "size out of range", withMember (valid, "config", { { "channels", -2 } }),
          "runtime_error: Invalid channels: -2 (must be at least 1)" },
        { "size missing", withMember (valid, "config", json::object()),
          "json out_of_range: [json.exception.out_of_range.403] key 'channels' not found" },
    };
    // The label is printed on a mismatch, since the actual and expected texts alone may not tell
    // which case failed.
    for (const auto& c : cases)
        EXPECT_EQ (loadFailure (c.model), c.expected) << c.what;

    EXPECT_EQ (loadFailure (std::filesystem::temp_directory_path() / "tovir-no-such-model.nam"),
               "runtime_error: Config file doesn't exist!\n");
    {
        // Only a regular file is read; a longer one than the bound is cut off after one piece past it.
        const TemporaryFile large ("");
        // Growing the empty file fills it with zero bytes, which are not JSON. Getting the size
        // message instead of a parse error shows that the length is judged before the text is
        // parsed.
        std::filesystem::resize_file (large.getPath(), tovir::limits::maxModelFileBytes + 1);
        EXPECT_EQ (loadFailure (large.getPath()), "runtime_error: Model file is larger than 128 MB");
    }
    // The temporary file lives until the end of the full expression, so it is still there while
    // loadFailure reads it.
    EXPECT_EQ (loadFailure (TemporaryFile ("{\"version\": \"0.5.0\",").getPath()), "parse_error");
    EXPECT_EQ (loadFailure (TemporaryFile ("// comment\n" + valid.dump()).getPath()), "parse_error") << "comments are not accepted";
}

TEST (ModelLoading, APathThatNamesNoRegularFileIsRefusedWithoutWaiting)
{
    // A saved session or preset may name a FIFO or a device as its model: opening one for reading would wait
    // for a writer, or read for ever, on a loader thread that quit then waits for.
    const tovir::test::NonRegularPaths nonRegular;
    // Stops the test if the special paths could not be created, since the loop would otherwise be
    // testing paths that do not exist.
    ASSERT_TRUE (nonRegular.wereMade());
    for (const auto& c : nonRegular.all())
        EXPECT_EQ (loadFailure (c.path), "runtime_error: The model path " + tovir::platform::namesNoFile (c.kind) + ".") << c.what;
    // The loop builds its expected text with the same helper that words the kind, so a change
    // there would go unnoticed. This line spells out the whole message once.
    EXPECT_EQ (loadFailure (nonRegular.fifo().path), "runtime_error: The model path names a pipe, not a file.");
}

TEST (ModelLoading, FilesNestedDeeperThanAnyModelAreRefusedWhileParsing)
{
    // A stored model path is loaded at every start: a file nested thousands of levels deep must be refused on a
    // loader thread with a small stack, not overflow it while its values are copied or its nested models built.
    // The tricks were walked past an earlier check that guessed how the parser reads; each is a syntax error.
    using tovir::testing::hostileJson::nestedArrays;
    using tovir::testing::hostileJson::repeated;
    const auto withMetadata = gainModelWithMetadata;

    // The top-level object counts as a level: 63 arrays as metadata make 64 levels and load, 64
    // arrays make 65 and are refused.
    const std::string tooDeep = "runtime_error: Model file nests its values more than 64 levels deep";
    struct Case { const char* what; std::string text; std::string expected; };
    // Text that is never closed still gives the depth message, so the limit acts while the text is
    // read, before its missing end is noticed. In the syntax cases the bad minus comes first and
    // parsing stops there, so the brackets behind it do not count. Brackets inside a string are
    // characters, not levels, even after an escaped quote.
    const Case cases[] = {
        { "32768 brackets", repeated ("[", 32768), tooDeep },
        { "metadata nested 200000 levels", withMetadata (nestedArrays (200000)), tooDeep },
        { "metadata objects nested 200000 levels, never closed", withMetadata (repeated ("{\"a\": ", 200000)), tooDeep },
        { "20 containers inside each other", nestedContainers (20), tooDeep },
        { "one past the limit", withMetadata (nestedArrays (64)), tooDeep },
        { "exactly at the limit", withMetadata (nestedArrays (63)), "loaded" },
        { "3 containers inside each other", nestedContainers (3), "loaded" },
        { "brackets inside a text", withMetadata ("\"" + std::string (100000, '[') + "\\\"{\""), "loaded" },
        { "a minus before a quote", "[-\"," + repeated ("[", 32000), "parse_error" },
        { "a minus before a quote in an object", withMetadata ("{\"a\":-\",\"b\":" + repeated ("[", 32000)), "parse_error" },
        { "closing brackets after minus signs", repeated ("-],", 1000) + repeated ("[", 32000), "parse_error" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (loadFailureOnSmallStack (c.text), c.expected) << c.what;
}

// Each parsed value costs many times its text, and a loader copies what it passes on: a file of small values is
// refused before any is built once it holds more than any model does, and so is a file nesting models in models
// deeper than any model does. The shapes cost the most memory or time per byte of text.
TEST (ModelLoading, FilesHoldingMoreThanAnyModelAreRefusedBeforeBuilding)
{
    namespace hostile = tovir::testing::hostileJson;
    using tovir::limits::maxModelStringsAndContainers;
    using tovir::limits::maxModelTokenBytes;
    using tovir::limits::maxModelValues;
    registerTestArchitecture();

    // The model around the metadata holds 8 values besides the metadata's own array and what it holds, and 12
    // strings (keys among them), arrays and objects besides that array.
    const auto withMetadata = gainModelWithMetadata;

    // The messages hold the limits as written-out numbers while the cases below use the constants,
    // so changing a limit means changing these texts too.
    const std::string tooManyValues = "runtime_error: Model file holds more than 8388608 values";
    const std::string tooManyAllocations = "runtime_error: Model file holds more than 1048576 strings, arrays and objects";
    const std::string tooLong = "runtime_error: Model file holds a string or number longer than 1 MB";
    struct Case { const char* what; std::string text; std::string expected; };
    // The pairs sit on either side of each limit. With 8 values around it and the array itself,
    // maxModelValues - 9 numbers reach the limit exactly, and one more passes it. For objects the
    // surroundings count 12 and the array 1, hence the 13. An object counts towards both limits,
    // but the smaller one for strings and containers is reached first.
    const Case cases[] = {
        { "as many values as allowed", withMetadata (hostile::manyNumbers (maxModelValues - 9)), "loaded" },
        { "one value more", withMetadata (hostile::manyNumbers (maxModelValues - 8)), tooManyValues },
        { "32 million numbers", withMetadata (hostile::manyNumbers (32 << 20)), tooManyValues },
        { "as many objects as allowed", withMetadata (hostile::manyEmptyObjects (maxModelStringsAndContainers - 13)), "loaded" },
        { "one object more", withMetadata (hostile::manyEmptyObjects (maxModelStringsAndContainers - 12)), tooManyAllocations },
        { "eleven million empty objects", withMetadata (hostile::manyEmptyObjects (11'000'000)), tooManyAllocations },
        { "200000 empty objects", withMetadata (hostile::manyEmptyObjects (200'000)), "loaded" },
        { "arrays past the bound", withMetadata (hostile::manyEmptyArrays (maxModelStringsAndContainers)), tooManyAllocations },
        { "strings past the bound", withMetadata (hostile::manyEmptyStrings (maxModelStringsAndContainers)), tooManyAllocations },
        { "keys past the bound", withMetadata (hostile::manyMembers (maxModelStringsAndContainers)), tooManyAllocations },
        { "as many keys as allowed", withMetadata (hostile::manyMembers (maxModelStringsAndContainers - 13)), "loaded" },
        { "4 models inside each other", nestedContainers (3), "loaded" },
        { "5 models inside each other", nestedContainers (4), "runtime_error: Model file nests its models more than 4 levels deep" },
        { "values past the bound beside 5 models inside each other",
          nestedContainers (4).insert (1, "\"x\": " + hostile::manyNumbers (maxModelValues) + ", "), tooManyValues },
        // A string's escapes count as their two characters; an escaped quote does not end it.
        { "a string as long as allowed", withMetadata ("\"" + std::string (maxModelTokenBytes - 4, 'x') + "\\\"\\\\\""), "loaded" },
        { "a string a byte longer", withMetadata ("\"" + std::string (maxModelTokenBytes - 3, 'x') + "\\\"\\\\\""), tooLong },
        { "a number a digit longer", withMetadata ("[1" + std::string (maxModelTokenBytes, '0') + "]"), tooLong },
        { "a literal a letter longer", withMetadata ("[" + std::string (maxModelTokenBytes + 1, 't') + "]"), tooLong },
    };
    // Sizes are refused with their own message even where the text is also bad JSON: a literal of
    // nothing but the letter t would be a parse error, yet its length is reported. N containers
    // hold N + 1 models, so three containers make the four that are allowed.
    for (const auto& c : cases)
        EXPECT_EQ (loadFailureOnSmallStack (c.text), c.expected) << c.what;
}

// The tree of a model file holds what the loader reads, as it reads it: each model object's weights as floats, of
// its metadata the figures, and nothing that nothing reads.
TEST (ModelLoading, AModelFilesTreeKeepsWhatTheLoaderReads)
{
    // The text puts members of the same name in different places, such as "weights" in the model
    // and in its configuration, because what is kept depends on where a member stands. The tree is
    // const, so operator[] below adds nothing and needs the key to be there.
    const auto tree = nam::parseModelText (R"({"version": "0.5.4", "junk": [1, 2], "sample_rate": 48000,
        "metadata": {"loudness": -3, "input_level_dbu": [1, 2], "other": {"a": 1}, "output_level_dbu": "text"},
        "weights": [1, 2.5, true, -4, 1e-46],
        "config": {"weights": [1, 2], "metadata": {"x": 1},
                   "condition_dsp": {"version": "v", "weights": [0.5], "junk": 1, "metadata": [1, 2], "config": {"a": 1}},
                   "model": {"condition_dsp": {"weights": {"a": 1}, "extra": [3]}}, "layers": [], "head_scale": 1},
        "architecture": "WaveNet"})");

    // The six are version, sample_rate, metadata, weights, config and architecture. In the
    // metadata, a figure of the wrong type keeps its type but loses its content: [1, 2] becomes []
    // and "text" becomes "", enough for the later type error.
    EXPECT_EQ (tree.size(), 6u) << tree.dump();
    EXPECT_FALSE (tree.contains ("junk"));
    EXPECT_EQ (tree["metadata"], (json { { "loudness", -3 }, { "input_level_dbu", json::array() }, { "output_level_dbu", "" } }));
    // A list of numbers and booleans is stored as packed floats in a binary value rather than as
    // one JSON value per weight. Use weightCount for its length, since size() on a binary value
    // does not count weights.
    EXPECT_TRUE (tree["weights"].is_binary());
    EXPECT_EQ (nam::weightCount (tree["weights"]), 5u);

    // The architecture, named after the configuration, says what of it is read.
    const auto& config = tree["config"];
    // Kept are condition_dsp, model, layers and head_scale. The configuration's own "weights" and
    // "metadata" go, because a configuration is not itself a model object, while those of the
    // condition model inside it are treated like any model's.
    EXPECT_EQ (config.size(), 4u) << config.dump();
    const auto& condition = config["condition_dsp"];
    EXPECT_EQ (condition.size(), 4u) << condition.dump();
    EXPECT_EQ (nam::weightCount (condition["weights"]), 1u);
    EXPECT_EQ (condition["metadata"], json::array());
    EXPECT_EQ (condition["config"], json::object()) << "a model without an architecture builds nothing from it";
    EXPECT_EQ (config["model"]["condition_dsp"], (json { { "weights", json::object() } }))
        << "a slimmable WaveNet's condition model; weights that are no list are read for their type alone";

    const auto container = nam::parseModelText (R"({"config": {"submodels": [{"max_value": 1, "junk": [1],
        "model": {"weights": [2, "x", 3], "metadata": "text"}}, 5]}, "architecture": "SlimmableContainer"})");
    // The wrapper keeps max_value and model and drops the rest. Its model's weights contain a
    // string, so they cannot be packed into floats and stay a JSON list.
    const auto& entry = container["config"]["submodels"][0];
    EXPECT_EQ (entry.size(), 2u) << entry.dump();
    EXPECT_EQ (entry["model"]["weights"], json::parse (R"([2, "x", 3])")) << "kept as given, for its type error";
    EXPECT_EQ (entry["model"]["metadata"], "");
    // A plain number where an object is expected is left as it is; it costs nothing to keep and
    // still causes the type error when read.
    EXPECT_EQ (container["config"]["submodels"][1], 5);

    // The floats are those the JSON library's conversion gives.
    nam::ModelData data;
    nam::parseModelData (tree, data);
    // true becomes 1. The value 1e-46 is below half the smallest positive float (about 1.4e-45),
    // so it becomes 0; the expected value is computed through the library to pin the same
    // conversion from double to float.
    EXPECT_EQ (data.weights, (std::vector<float> { 1.0f, 2.5f, 1.0f, -4.0f, json (1e-46).get<float>() }));
}

// Of a model's configuration only what its architecture's parser reads is built: what nothing reads is left out,
// however large, and what is read for its type alone (an array where members are read, say) is kept empty, so that
// the load fails with the same error.
TEST (ModelLoading, AConfigurationKeepsWhatItsArchitectureReads)
{
    // Needed for the last case: a name registered in code keeps its configuration whole, whereas a
    // name without a parser keeps only an empty value of the same type.
    registerTestArchitecture();
    struct Case
    {
        const char* what;
        const char* architecture;
        const char* config, *kept;
    };
    // The same member can be kept in one case and dropped in another: receptive_field stays for
    // Linear but goes for LSTM and WaveNet. Nested models follow their own architecture, not that
    // of the model around them. A parser that starts reading a new member needs that member added
    // to what is kept, or it will not find it in a loaded file.
    const Case cases[] = {
        { "Linear", "Linear", R"({"receptive_field": 2, "bias": true, "in_channels": 1, "out_channels": 1,
                                  "implementation": "fft", "layers": [1, 2], "junk": {"a": [1]}, "model": "x"})",
          R"({"receptive_field": 2, "bias": true, "in_channels": 1, "out_channels": 1, "implementation": "fft"})" },
        { "LSTM", "LSTM", R"({"num_layers": 1, "input_size": 1, "hidden_size": 2, "in_channels": 1, "out_channels": 1,
                              "receptive_field": 9, "submodels": [{"model": {}}]})",
          R"({"num_layers": 1, "input_size": 1, "hidden_size": 2, "in_channels": 1, "out_channels": 1})" },
        { "ConvNet", "ConvNet", R"({"channels": 2, "dilations": [1, 2], "batchnorm": false, "groups": 1, "in_channels": 1,
                                    "out_channels": 1, "activation": {"type": "LeakyReLU", "negative_slope": 0.1, "x": [1]},
                                    "head": {"a": 1}})",
          R"({"channels": 2, "dilations": [1, 2], "batchnorm": false, "groups": 1, "in_channels": 1, "out_channels": 1,
              "activation": {"type": "LeakyReLU", "negative_slope": 0.1}})" },
        { "WaveNet, every member of a layer array", "WaveNet",
          R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "bottleneck": 2, "groups_input": 1,
                          "groups_input_mixin": 1, "layer1x1": {"active": true, "groups": 1, "x": 1},
                          "head": {"out_channels": 1, "kernel_size": 1, "bias": false, "head_dilation": 1, "x": 1},
                          "head_size": 1, "head_bias": false, "dilations": [1], "kernel_size": 2, "kernel_sizes": [2],
                          "activation": ["Tanh", {"type": "PReLU", "negative_slopes": [0.1], "x": 1}],
                          "gating_mode": ["gated"], "gated": true, "secondary_activation": {"type": "Sigmoid", "x": 1},
                          "head1x1": {"active": false, "out_channels": 1, "groups": 1, "x": 1},
                          "conv_pre_film": {"active": true, "shift": false, "groups": 1, "x": 1},
                          "conv_post_film": false, "input_mixin_pre_film": {}, "input_mixin_post_film": {},
                          "activation_pre_film": {}, "activation_post_film": {}, "layer1x1_post_film": {},
                          "head1x1_post_film": {},
                          "slimmable": {"method": "slice_channels_uniform", "kwargs": {"allowed_channels": [1, 2], "x": 1}, "x": 1},
                          "notes": "x"}],
              "head": {"in_channels": 1, "channels": 2, "out_channels": 1, "kernel_sizes": [1], "activation": "Tanh", "x": 1},
              "head_scale": 0.5, "in_channels": 1, "receptive_field": 3})",
          R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "bottleneck": 2, "groups_input": 1,
                          "groups_input_mixin": 1, "layer1x1": {"active": true, "groups": 1},
                          "head": {"out_channels": 1, "kernel_size": 1, "bias": false, "head_dilation": 1},
                          "head_size": 1, "head_bias": false, "dilations": [1], "kernel_size": 2, "kernel_sizes": [2],
                          "activation": ["Tanh", {"type": "PReLU", "negative_slopes": [0.1]}],
                          "gating_mode": ["gated"], "gated": true, "secondary_activation": {"type": "Sigmoid"},
                          "head1x1": {"active": false, "out_channels": 1, "groups": 1},
                          "conv_pre_film": {"active": true, "shift": false, "groups": 1},
                          "conv_post_film": false, "input_mixin_pre_film": {}, "input_mixin_post_film": {},
                          "activation_pre_film": {}, "activation_post_film": {}, "layer1x1_post_film": {},
                          "head1x1_post_film": {},
                          "slimmable": {"method": "slice_channels_uniform", "kwargs": {"allowed_channels": [1, 2]}}}],
              "head": {"in_channels": 1, "channels": 2, "out_channels": 1, "kernel_sizes": [1], "activation": "Tanh"},
              "head_scale": 0.5, "in_channels": 1})" },
        { "a slimmable WaveNet's layout and its condition model, by its own architecture", "WaveNet",
          R"({"model": {"layers": [{"channels": 2, "x": 1}], "head_scale": 1, "model": [1],
                        "condition_dsp": {"architecture": "Linear", "config": {"bias": false, "x": [1, 2]}, "x": 1}},
              "layers": [{"slimmable": {"method": "slice_channels_uniform"}}]})",
          R"({"model": {"layers": [{"channels": 2}], "head_scale": 1, "condition_dsp": {"architecture": "Linear", "config": {"bias": false}}},
              "layers": [{"slimmable": {"method": "slice_channels_uniform"}}]})" },
        { "containers, either name, and their submodels by their own architectures", "Container",
          R"({"submodels": [{"max_value": 1, "x": 2, "model": {"architecture": "LSTM", "config": {"num_layers": 0, "bias": true}}},
                            [1, 2], {"model": {"architecture": "SlimmableContainer", "config": {"submodels": [], "x": 1}}}],
              "x": [1]})",
          R"({"submodels": [{"max_value": 1, "model": {"architecture": "LSTM", "config": {"num_layers": 0}}},
                            [], {"model": {"architecture": "SlimmableContainer", "config": {"submodels": []}}}]})" },
        { "shapes read for their type alone", "WaveNet",
          R"({"layers": {"a": [1, 2]}, "head": [1, 2], "condition_dsp": [1, {"a": 1}], "head_scale": [1, 2]})",
          R"({"layers": {}, "head": [], "condition_dsp": [], "head_scale": [1, 2]})" },
        { "a name without a parser", "Wavenet", R"({"layers": [1, 2], "head_scale": 1})", "{}" },
        { "a string, for a name without a parser", "Nothing", R"("a long text")", R"("")" },
        { "a name registered in code reads what it likes", "TestGain", R"({"channels": 1, "gains": [1, {"a": 2}]})",
          R"({"channels": 1, "gains": [1, {"a": 2}]})" },
    };
    for (const auto& c : cases)
    {
        // The name comes after the configuration, as a file may have it.
        const auto text = std::string (R"({"config": )") + c.config + R"(, "architecture": ")" + c.architecture + "\"}";
        // Both sides are compared as JSON values, so spacing and the order of members do not
        // matter, but an extra or lost member at any depth does.
        EXPECT_EQ (nam::parseModelText (text)["config"], json::parse (c.kept)) << c.what;
    }
}

// A load's values are read once and handed on to what they build, and go once it holds them: however many values
// a file holds for its model, in weights nested in containers, in metadata or in a configuration's member that
// nothing reads, the load's peak stays within the bound on a model's memory and the size of the file's text.
// (Copies of the values at each level of containers, and a value tree of all the metadata or of the unread
// configuration, took up to three times as much.)
TEST (ModelLoading, ALoadOfManyValuesStaysWithinTheModelMemoryBoundAndItsFileSize)
{
    for (const auto& model : tovir::test::hostileModels::manyValuesLoading())
    {
        const TemporaryFile file (model.text);
        // The text itself may be held in memory during the load, so its size is added to the bound
        // on the model. The bound thus differs from file to file.
        const auto bound = tovir::limits::maxModelMemoryBytes + model.text.size();
        // The child gives a limit on memory to the load alone and reports "loaded" or the text of
        // the exception, without the kind that loadFailure puts in front. The ModelData is created
        // inside, so it counts towards the limit too.
        EXPECT_EQ (tovir::test::outcomeInLimitedChild (bound, [&] {
                       nam::ModelData data;
                       nam::loadModel (file.getPath(), data);
                   }),
                   "loaded")
            << model.name;
    }
    // The JSON library reads a string into buffers that grow by doubling: one filling the file took four times
    // its size beside its text. It is refused before it is read.
    const TemporaryFile filled (tovir::test::makeModelJson ("Linear", { { "receptive_field", 1 }, { "bias", false } }, { 1.0f })
                                    .dump()
                                    .insert (1, "\"metadata\": \"" + std::string (tovir::limits::maxModelFileBytes - 200, 'x') + "\", "));
    // The string is 200 bytes shorter than the largest file, which leaves room for the other
    // members. The file therefore passes the size limit, and it is the limit on a single string
    // that refuses it.
    EXPECT_EQ (tovir::test::outcomeInLimitedChild (tovir::limits::maxModelMemoryBytes + tovir::limits::maxModelFileBytes, [&] {
                   nam::ModelData data;
                   nam::loadModel (filled.getPath(), data);
               }),
               "Model file holds a string or number longer than 1 MB");
}

// Where the user's numeric locale writes a decimal comma, the C library's number reading follows it; a model's
// numbers must read the same there.
TEST (ModelLoading, NumbersReadTheSameWhateverTheNumericLocale)
{
    registerTestArchitecture();
    const TemporaryFile file (R"({"version": "0.5.4", "architecture": "TestGain", "config": {"channels": 2},
                                  "weights": [0.25, -1.5e-3], "sample_rate": 44100.5, "metadata": {"loudness": -18.5}})");
    // Must stay alive until the last expectation, since the loads below are meant to run under
    // this locale.
    const tovir::testing::DecimalCommaLocale decimalComma;
    if (! decimalComma.isActive())
        GTEST_SKIP() << "no locale with a decimal comma here, and none could be compiled";
    // Shows that the locale has really taken hold: strtod stops at the point and returns 0.
    // Without this the test could pass while numbers were being read in the ordinary way.
    ASSERT_EQ (std::strtod ("0.25", nullptr), 0.0) << "the C library reads no point here";

    nam::ModelData data;
    const auto model = nam::loadModel (file.getPath(), data);
    // The cast to a reference throws if the loader built another type, so the gains are not read
    // from the wrong object. A reader that followed the locale would give 0 instead of 0.25.
    EXPECT_EQ (dynamic_cast<const GainModel&> (*model).gains, (std::vector<float> { 0.25f, -1.5e-3f }));
    EXPECT_EQ (data.expectedSampleRate, 44100.5);
    EXPECT_EQ (model->getLoudness(), -18.5);
}

TEST (ModelLoading, APrewarmOverrideAppliesWhileBuilding)
{
    registerTestArchitecture();
    // The second argument replaces the prewarm default only for the duration of the build. Three
    // values are compared: what create saw, what the thread has afterwards, and what the finished
    // model was given.
    auto model = nam::loadModelFromJson (gainModel ({ 1.0f }), false);
    EXPECT_FALSE (prewarmDefaultWhileBuilding);
    EXPECT_TRUE (nam::prewarmOnResetDefault) << "the thread's default is restored";
    EXPECT_TRUE (model->getPrewarmOnReset()) << "the model keeps the thread's own default";

    // One channel and two weights make GainConfig::create throw after it has recorded the default,
    // so the override is in force at the moment the exception passes through the loader.
    auto leftOver = gainModel ({ 1.0f });
    leftOver["weights"] = json::array ({ 1, 2 });
    EXPECT_THROW (nam::loadModelFromJson (leftOver, false), std::runtime_error);
    EXPECT_TRUE (nam::prewarmOnResetDefault) << "restored when the build throws too";
}

TEST (ConfigParserRegistry, NamesAreUniqueAndMatchedExactly)
{
    // A registry of its own rather than the shared instance, where the name may already be
    // registered by an earlier test. The first registration here has to succeed and only the
    // second may throw.
    nam::ConfigParserRegistry registry;
    registry.registerParser ("TestGain", parseGainConfig);
    EXPECT_TRUE (registry.hasParser ("TestGain"));
    EXPECT_FALSE (registry.hasParser ("testgain"));
    try
    {
        registry.registerParser ("TestGain", parseGainConfig);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Config parser already registered for: TestGain");
    }
    // The configuration is parsed into a record but no model is built, so no weights are needed
    // for its three channels.
    EXPECT_NE (registry.parseConfig ("TestGain", { { "channels", 3 } }, 48000.0), nullptr);
    try
    {
        // Differs from the real name WaveNet only in the case of one letter. The lookup is exact,
        // and an unknown name throws instead of returning null.
        registry.parseConfig ("Wavenet", json::object(), 48000.0);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "No config parser registered for architecture: Wavenet");
    }
}
