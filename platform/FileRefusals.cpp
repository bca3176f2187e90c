/*
 * Turns the outcome of opening or reading a file into one English sentence. Both refusalOf
 * overloads sort their outcome into missing, not regular or unreadable and hand it to the matching
 * sentence builder, which takes the noun from nameOf. Nothing is stored between calls.
 */
#include "platform/FileRefusals.h"

namespace tovir::platform
{
namespace
{
std::string nameOf (OutsideFile what)
{
    switch (what)
    {
        case OutsideFile::model: return "model";
        case OutsideFile::preset: return "preset";
        case OutsideFile::state: return "state";
        case OutsideFile::impulseResponse: return "impulse-response";
        case OutsideFile::picture: return "picture";
    }
    // Reached only by a value outside the enumerators, which still yields a sentence: "The outside
    // file no longer exists."
    return "outside";
}
} // namespace

std::string missingFileRefusal (OutsideFile what)
{
    return "The " + nameOf (what) + " file no longer exists.";
}

std::string notRegularRefusal (OutsideFile what, FileKind kind)
{
    return "The " + nameOf (what) + " path " + namesNoFile (kind) + ".";
}

std::string unreadableRefusal (OutsideFile what, const std::string& failure)
{
    // `failure` goes in unchanged before the full stop, so it should bring none of its own.
    return "The " + nameOf (what) + " file could not be read: " + failure + ".";
}

std::string refusalOf (OutsideFile what, const RegularFile& file)
{
    switch (file.getStatus())
    {
        case RegularFile::Status::missing: return missingFileRefusal (what);
        case RegularFile::Status::notRegular: return notRegularRefusal (what, file.getKind());
        // Named without a default, so that compilers can warn when a new status is not handled.
        case RegularFile::Status::opened:
        case RegularFile::Status::failed: break;
    }
    return unreadableRefusal (what, file.getFailure());
}

std::string refusalOf (OutsideFile what, const FileContents& contents)
{
    switch (contents.outcome)
    {
        case FileContents::Outcome::missing: return missingFileRefusal (what);
        case FileContents::Outcome::notRegular: return notRegularRefusal (what, contents.kind);
        case FileContents::Outcome::read:
        // Would get the unreadable wording too, so callers must handle tooLarge before asking
        // here.
        case FileContents::Outcome::tooLarge:
        case FileContents::Outcome::failed: break;
    }
    return unreadableRefusal (what, contents.failure);
}
} // namespace tovir::platform
