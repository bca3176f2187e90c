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

/** Parsed values are copied and nested models built recursively, so a file nested thousands of levels deep would
    exhaust the loader thread's stack; models nest about ten levels. */
inline constexpr int maxModelNesting = 64;

/** Each parsed value takes 16 bytes or more, several times the text it came from, and a loader copies the
    values it passes on: a file holding more values than this (numbers, strings, booleans, nulls, arrays and
    objects) is refused before any is built, so that a text of small values cannot take gigabytes. The largest
    real models hold a few million weights. */
inline constexpr std::size_t maxModelValues = std::size_t { 8 } << 20;

/** Strings (keys among them), arrays and objects take an allocation each, some 50 to 100 bytes for two or three
    bytes of text; beyond this many a file is refused before any is built. Real models hold a few thousand. */
inline constexpr std::size_t maxModelStringsAndContainers = std::size_t { 1 } << 20;

/** Models hold models (a container its submodels, a WaveNet its condition model), and each level keeps a copy of
    the values of those inside it while they are built: deeper nesting is refused, so that a file's values are
    held a bounded number of times. Real files nest three at most. */
inline constexpr int maxModelsInsideEachOther = 4;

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
// XML from outside: states, preset files and drawings.

/** The framework's element appends each attribute after walking the ones it has: an element is refused beyond
    this many, so that one holding hundreds of thousands cannot keep the reader busy for minutes. */
inline constexpr int maxXmlAttributesPerElement = 1024;

/** Each distinct element or attribute name enters the framework's pool of names, a sorted array that moves every
    name after a new one: past this many in one document, so that hundreds of thousands cannot keep the reader
    busy for minutes. A state uses about 70, drawings a few hundred at most. */
inline constexpr int maxXmlDistinctNames = 4096;

//==============================================================================
// Background pictures, read on the message thread.

/** Picture files larger than this are not read at all. */
inline constexpr std::int64_t maxBackgroundFileBytes = 64 * 1024 * 1024;

/** Bitmaps wider or taller than this are refused before they are decoded: the decoders size their buffers from
    the header unchecked. */
inline constexpr int maxBitmapSide = 8192;

/** Vector drawings are rendered at their own size, scaled down to fit this on each side, so that a drawing
    claiming any size costs at most a 64 MB image. */
inline constexpr int maxDrawingSide = 4096;

/** Drawings nesting their elements deeper than this are refused while they are parsed: the framework's SVG reader
    recurses once per level. Drawings made by people and programs nest a few dozen levels at most. */
inline constexpr int maxDrawingNesting = 128;

/** A drawing whose declared entities add more text than this and a quarter of its own size is refused while it
    is parsed, so that a small file cannot expand to hundreds of megabytes. Drawing programs declare a few
    entities for names of namespaces and use them a few times: some hundred bytes. (States and preset files
    declare none and may not.) */
inline constexpr std::size_t maxDrawingEntityExpansionBytes = 64 * 1024;

//==============================================================================
// Cabinet impulse responses.

/** Impulse responses longer than this are refused. */
inline constexpr double maxImpulseSeconds = 10.0;

/** The length check trusts the header's sample rate; this bound (ten seconds at 384 kHz, about 30 MB in stereo)
    keeps a lying header from asking for gigabytes or overflowing the buffer's int length. */
inline constexpr std::int64_t maxImpulseFrames = 3840000;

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
} // namespace tovir::limits
