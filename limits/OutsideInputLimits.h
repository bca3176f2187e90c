#pragma once

#include <cstddef>
#include <cstdint>

/** Every bound on what Tovir reads from outside the program: files the user picks, files it finds again at the
    next start, states a host hands over, answers from the update server. Each reader refuses what lies beyond
    its bounds with its usual refusal, so that whatever a file holds, reading it ends within a bounded time and
    memory on the thread that reads it. Each bound says what it guards against; real files stay far inside. */
namespace tovir::limits
{
//==============================================================================
// Model files (.nam), read on a loader thread.

/** A longer model file is refused before it is parsed. The text is held while it is parsed, and a string in it
    twice more by the parser. Real models are a few megabytes; the largest (a long linear model, a container of
    several large ones) some tens. */
inline constexpr std::size_t maxModelFileBytes = std::size_t { 128 } << 20;

/** Nested models are costed and built recursively, and the library copies a value level by level (a slimmable
    WaveNet keeps a copy of its condition model's), so a file nested thousands of levels deep would exhaust the
    loader thread's stack; models nest about ten levels. */
inline constexpr int maxModelNesting = 64;

/** Each value built from the text takes 16 bytes or more, several times the text it came from (a model's weights
    are read as floats of four bytes, only the figures of its metadata are kept and of its configuration what its
    architecture reads, see nam::parseModelText): a file holding more values than this (numbers, strings,
    booleans, nulls, arrays and objects) is refused before any is built, so that a text of small values, in a list
    its architecture reads say, cannot take gigabytes, and so that the
    weights given (32 MB at most) and the text's values stay well within the memory bound while a model is built
    from them. The largest real models hold a few million weights. */
inline constexpr std::size_t maxModelValues = std::size_t { 8 } << 20;

/** Strings (keys among them), arrays and objects take an allocation each, some 50 to 100 bytes for two or three
    bytes of text; beyond this many a file is refused before any is built. Real models hold a few thousand. */
inline constexpr std::size_t maxModelStringsAndContainers = std::size_t { 1 } << 20;

/** The JSON library builds each string and number it reads, a value left out too, in buffers of its own that
    grow by doubling, two of them, each reading: a string of 128 MB (the whole file) took over 500 MB beside its
    text. A file holding a longer string or number than this is refused before it is read into values. Real
    models' strings are names and notes of a few hundred bytes; their numbers a few dozen digits. */
inline constexpr std::size_t maxModelTokenBytes = std::size_t { 1 } << 20;

/** Models hold models (a container its submodels, a WaveNet its condition model), and each is costed again for
    every model around it and built recursively on the loader thread: deeper nesting is refused, so that the
    costing of a file's models stays a few passes over its configurations. (Their values are handed on to each
    level, not copied.) Real files nest three at most. */
inline constexpr int maxModelsInsideEachOther = 4;

/** What a model costs follows its configuration, not the size of its file: a few hundred bytes may describe a
    convolution of 65,536 channels and a million taps. Each model's cost is worked out from its configuration
    before anything is built (nam/model_cost.h), and a model that would hold more than this in weights,
    histories, block buffers and the objects that hold them (each allocation as the heap takes it: a file of
    60,000 tiny models holds some 56 MB in objects alone), or through a size switch, is refused, so that a
    small file cannot take the machine's memory. The largest real models hold a few tens of megabytes (an
    LSTM of three layers of 512 about 36 MB while it is built); a linear model of the longest kernel a file
    may give (2^20 taps) about 170 MB. */
inline constexpr std::uint64_t maxModelMemoryBytes = std::uint64_t { 256 } << 20;

/** A model is warmed up on the loader thread when it is reset: a WaveNet runs silence through it for as long
    as its layers reach back together, so one of a hundred layers reaching back a million samples each would
    run for minutes. Longer warm-ups are refused. The longest real ones are an LSTM's, half a second (4x room),
    and a standard WaveNet's, under a tenth of a second at 44.1 kHz. */
inline constexpr double maxModelWarmUpSeconds = 2.0;

/** Multiply-adds a model does for one second of audio at its own rate. A model that needs more than any
    computer can do in real time would only stall the audio, and its warm-up would run for minutes: it is
    refused. Measured on one core of the build machine (bench/WaveNetBench.cpp, pinned with taskset): a large
    single-precision product reaches 98 GFLOPS, 49 billion multiply-adds a second, the core's peak; the standard
    WaveNet runs at 26 billion (40x real time at 48 kHz, 3 billion a second of audio at 192 kHz). The fastest
    desktop cores reach about four times this core's peak, and a model runs on one core: four times the peak is
    more than any computer does for one model in real time. */
inline constexpr double maxModelWorkPerSecond = 200.0e9;

/** A model is warmed up on the loader thread before it plays, and the processor time that takes follows its
    work and its memory, not only its length: an LSTM of 1015 hidden units at 48 kHz, within every other bound,
    ran its half second of warm-up 26 times slower than real time, reading its 16 MB of weights from memory for
    every sample; a WaveNet of 3000 layers of one channel does a few multiply-adds a sample but runs 3000 passes
    over it. A model's warm-up time is estimated from its cost (nam/model_cost.h) at the rates below, measured on
    one core of the build machine (an 8-core AMD EPYC with 512 KB of L2 per core and 16 MB of L3, pinned with
    taskset while the machine ran other builds, load 20 to 25), and a model whose warm-up would take more
    processor time than this is refused: the slowest models the bounds let through (a WaveNet of wide layers
    reaching back as far as this lets them, one of as many one-channel layers, an LSTM of 500 or so hidden
    units) load and warm up in 4.1 to 4.3 seconds, pinned to one core with the machine at load 5 to 7
    (scripts/outside-input-figures.sh). The estimates are at or above what was measured, up to
    twice it for LSTMs whose weights fit the caches; the real models stay well inside (an LSTM of 256 hidden
    units at 48 kHz, 0.8 s estimated; the standard WaveNet, hundredths of a second), and the LSTMs a file
    trains at 192 kHz still load. */
inline constexpr double maxModelWarmUpProcessorSeconds = 4.0;

/** Multiply-adds a second of the products a model runs: a WaveNet of dense wide layers measured 28 to 30
    billion. */
inline constexpr double modelMultiplyAddsPerSecond = 25.0e9;

/** The time a pass over one sample takes beyond its multiply-adds (a convolution, a mix, an activation): a
    WaveNet of one-channel layers measured 20 ns a layer of seven passes. */
inline constexpr double modelSecondsPerPass = 3.0e-9;

/** Weights an LSTM reads for each sample come from the caches while they hold no more than this (a quarter of
    the level-3 cache, which the machine's other work shares), and are read at the first rate; the rest comes
    from memory at the second: LSTMs of 128 to 512 hidden units measured 43 to 61 GB/s, product included; one of
    1015 (16.5 MB) 10 GB/s. */
inline constexpr std::uint64_t modelCacheBytes = std::uint64_t { 4 } << 20;
inline constexpr double modelCacheBytesPerSecond = 50.0e9;
inline constexpr double modelMemoryBytesPerSecond = 10.0e9;

/** The JSON library quotes the offending token in its error, however long: a model file holding one
    unterminated string of a hundred megabytes would hand that much text to the model status line, which the
    editor lays out on every refresh. The reason shown is cut to this many bytes, at a character's start. */
inline constexpr std::size_t maxModelFailureReasonBytes = 512;

//==============================================================================
// Processor states: the host's saved state, preset files and A/B snapshots.

/** A state nests two levels deep; anything nested deeper than this is no state. */
inline constexpr int maxStateNesting = 16;

/** A state is a few kilobytes (112 parameters, four paths, 64 controller numbers). Four megabytes leave room for
    whatever a newer version adds, keep a large file chosen by mistake (a recording, a model) from being read
    into memory whole, and keep a host from handing over a state that takes long to read. A larger state from
    the host is ignored, a larger preset file refused; the refusal names the limit in megabytes. */
inline constexpr std::int64_t maxStateBytes = 4 * 1024 * 1024;

//==============================================================================
// The standalone application's settings file, Quarn.settings, read at every start.

/** The file holds the saved state (base64, a third larger than the state itself), the audio setup and a few
    numbers: some kilobytes, and at most about 5.6 MB for a state at its limit. A larger file is not read, so that
    a file put in its place by mistake is not read into memory whole at every start. */
inline constexpr std::size_t maxSettingsFileBytes = std::size_t { 8 } << 20;

/** The audio setup nests three levels inside the file's own two; anything deeper is no settings file. */
inline constexpr int maxSettingsNesting = 16;

/** Tovir keeps about ten values there. The framework's property set finds a key by walking all those it holds,
    so a file of hundreds of thousands of values would take minutes to read: one with more than this is refused. */
inline constexpr int maxSettingsValues = 1024;

//==============================================================================
// XML from outside: states, preset files, drawings and the settings.

/** The framework's element appends each attribute after walking the ones it has: an element is refused beyond
    this many, so that one holding hundreds of thousands cannot keep the reader busy for minutes. */
inline constexpr int maxXmlAttributesPerElement = 1024;

/** Each distinct element or attribute name enters the framework's pool of names, a sorted array that moves every
    name after a new one: past this many in one document, so that hundreds of thousands cannot keep the reader
    busy for minutes. A state uses about 70, drawings a few hundred at most. */
inline constexpr int maxXmlDistinctNames = 4096;

//==============================================================================
// The reader process: every picture and impulse-response file is decoded by TovirReader, a program of its own
// that Tovir starts for each file and stops at these limits. The work of the framework's decoders and renderer
// follows what a file describes (rows times edges, scans, claimed chunk lengths), not its size, so no count of
// bytes or elements can bound it; the process can be stopped whatever it does.

/** The reader's address space: a file that needs more (a renderer's edge table, a claimed chunk length the
    framework's reader reserves) is stopped instead of taking the machine's memory. The largest picture Tovir
    accepts takes 256 MB decoded. */
inline constexpr std::uint64_t maxReaderMemoryBytes = std::uint64_t { 1 } << 30;

/** Processor time the reader may use: ordinary files take well under a second; a drawing or a progressive JPEG
    whose description costs minutes is stopped here. */
inline constexpr int maxReaderProcessorSeconds = 5;

/** The reader runs under the tighter of these limits and the hard limits Tovir itself was started under (a
    shell's `ulimit -H`, a service manager's), which it cannot leave. Below these it is not started at all: it
    takes about 16 MB of address space to start and draw a small picture, and a second of processor time is the
    least the system can give. */
inline constexpr std::uint64_t minReaderMemoryBytes = std::uint64_t { 64 } << 20;
inline constexpr int minReaderProcessorSeconds = 1;

/** Time from the reader's start to its whole answer: a reader that waits for something (a file that never
    ends, a stopped disk) or gets no processor time is stopped at this deadline. */
inline constexpr int readerDeadlineSeconds = 10;

/** A refusal the reader sends back is shown to the user: a longer one is no answer of a reader. */
inline constexpr std::size_t maxReaderRefusalBytes = 1024;

//==============================================================================
// Background pictures, read in the reader process.

/** Picture files larger than this are not read at all. */
inline constexpr std::int64_t maxBackgroundFileBytes = 64 * 1024 * 1024;

/** Bitmaps wider or taller than this are refused before they are decoded: the decoders size their buffers from
    the header unchecked. */
inline constexpr int maxBitmapSide = 8192;

/** Vector drawings are rendered at their own size, scaled down to fit this on each side, so that a drawing
    claiming any size costs at most a 64 MB image. */
inline constexpr int maxDrawingSide = 4096;

/** The window shows its background scaled to cover it, right edges aligned and centred vertically, at sizes no
    larger than the largest window, no wider in their proportions than the widest and no taller than the
    tallest (editor/EditorLayout.h checks its sizes against these). A picture larger than the reader sends is
    cut to the part some window size shows and scaled down as it is decoded, to no more than `pictureDensity`
    pixels to each of the largest window's (sharp on high-density screens), so that Tovir holds no more for a
    background than the window can use (reading/PictureFitting.h). */
inline constexpr int largestWindowWidth = 1320, largestWindowHeight = 900;
inline constexpr int widestWindowWidth = 1320, widestWindowHeight = 900;
inline constexpr int tallestWindowWidth = 800, tallestWindowHeight = 580;
inline constexpr int pictureDensity = 2;

/** The largest picture the reader sends: up to this size on each side a picture is sent as it is (27 MB at
    most); a larger one comes cut and scaled, to at most this wide and as tall as the tallest window's
    proportions make that (20 MB at most). */
inline constexpr int maxSentPictureWidth = pictureDensity * largestWindowWidth;
inline constexpr int maxSentPictureHeight = maxSentPictureWidth;

/** A drawing whose bounds reach further from its origin than this is refused: the renderer maps its clip region
    back into the drawing's own coordinates as 32-bit whole numbers, which overflow for a drawing claiming a size
    of 1e20. Within a billion units either way, every edge and the distance between them stay in range. */
inline constexpr double maxDrawingCoordinate = 1.0e9;

/** Drawings nesting their elements deeper than this are refused while they are parsed: the framework's SVG reader
    recurses once per level. Drawings made by people and programs nest a few dozen levels at most. */
inline constexpr int maxDrawingNesting = 128;

/** A drawing whose declared entities add more text than this and a quarter of its own size is refused while it
    is parsed, so that a small file cannot expand to hundreds of megabytes. Drawing programs declare a few
    entities for names of namespaces and use them a few times: some hundred bytes. (States and preset files
    declare none and may not.) */
inline constexpr std::size_t maxDrawingEntityExpansionBytes = 64 * 1024;

/** The framework's SVG renderer looks every reference up through the whole tree, draws a reused element again at
    each reference and recomputes a group's bounds after each shape it adds: a drawing is refused when its
    elements as read (text included) and as drawn (each reused one every time) add up to more than this, so that
    a drawing of plain shapes holds up to half as many. The reader stops as soon as the elements it has read pass
    it, before a large file of shapes is built into a tree. */
inline constexpr int maxDrawingElements = 20000;

/** Elements the renderer walks through while it looks references up: each lookup walks the tree from its start
    to the element named, or to its end when none is, so that a drawing of many shapes each naming a gradient at
    its end costs the square of its size. */
inline constexpr std::uint64_t maxDrawingLookupSteps = 20 * 1000 * 1000;

/** The text of a drawing's style sheets: the renderer searches all of it for each class it looks up. */
inline constexpr std::size_t maxDrawingStyleSheetBytes = 256 * 1024;

/** Style text the renderer reads while it styles the drawing: each of its lookups reads the style attributes, or
    for classed elements the style sheets, of the element and of every ancestor up to the one that answers. A
    drawing exported with a style sheet of one class per shape reads the whole sheet for nearly every lookup:
    one of 3700 shapes over a 47 KB sheet reads about 4.2 billion bytes, 2.5 seconds here; the budget lets it
    be drawn, and costs the message thread at most about 4 seconds here (3.7 s measured at the budget; 5 s with
    the machine busy): the slowest of the drawing budgets, kept so that such exports keep loading. */
inline constexpr std::uint64_t maxDrawingStyleReadingBytes = 6000ull * 1000 * 1000;

/** Colour stops of one gradient, those it inherits included: the renderer inserts each stop with a linear search
    through those before it. Gradients in drawings have a few dozen. */
inline constexpr int maxGradientStops = 256;

/** Steps of those searches over all the shapes gradients fill, each fill and stroke building its gradient anew. */
inline constexpr std::uint64_t maxDrawingGradientStopSteps = 50 * 1000 * 1000;

/** Dashes the drawing's dashed lines may make: the renderer cuts and strokes every one of them at once. */
inline constexpr double maxDrawingDashes = 100000;

/** Pixels of the pictures embedded in a drawing: decoded and encoded again once here, then decoded, and scaled
    when placed at another size, every time one is drawn (a tiny picture may ask to be scaled to any size). A
    picture of four million pixels drawn once fits; re-encoding it costs about a second. */
inline constexpr std::int64_t maxDrawingPicturePixels = 8 * 1024 * 1024;

//==============================================================================
// Cabinet impulse responses.

/** Impulse responses longer than this are refused. */
inline constexpr double maxImpulseSeconds = 10.0;

/** The sample rates an impulse response may have, in its file and in the reader's answer alike: from the 8 kHz of
    telephone audio up to the 384 kHz of the fastest converters in use (responses come at 44.1 to 192 kHz). The
    cabinet resamples a response to the device's rate in one step whose buffers follow the ratio of the two rates:
    a header claiming 1e15 Hz asks the framework's resampler for more memory than exists, and one claiming 1 Hz
    turns ten samples into a response of half a million. Between these bounds the ratio to any device rate stays
    below 50 either way. */
inline constexpr double minImpulseSampleRate = 8000.0;
inline constexpr double maxImpulseSampleRate = 384000.0;

/** The length check trusts the header's sample rate; this bound (ten seconds at the highest rate, about 30 MB in
    stereo) keeps a lying header from asking for gigabytes or overflowing the buffer's int length. */
inline constexpr std::int64_t maxImpulseFrames = (std::int64_t) (maxImpulseSeconds * maxImpulseSampleRate);

//==============================================================================
// The update manifest and the installed versions' selection (current.json).

/** A larger manifest is refused before it is parsed. */
inline constexpr std::size_t maxManifestBytes = 32768;

/** current.json as written is about 250 bytes. A longer file is no selection and reads as none, without being
    read into memory whole; each distinct key it holds would enter the framework's global pool of names, whose
    cost grows with the square of their number. */
inline constexpr std::size_t maxSelectionFileBytes = 64 * 1024;

/** The manifest, its payload and the selection are flat objects; a little room is left for keys a later version
    may add. The framework's JSON reader recurses once per level. */
inline constexpr int maxUpdateJsonNesting = 8;

//==============================================================================
// The system's own small files.

/** The desktop's list of the user's folders (user-dirs.dirs, where the Documents and Music folders are) holds a
    few lines; it is read on the window's thread when a dialog opens, so a longer file is taken as setting none. */
inline constexpr std::size_t maxUserFoldersFileBytes = 64 * 1024;
} // namespace tovir::limits
