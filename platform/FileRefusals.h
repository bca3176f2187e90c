#pragma once

#include "platform/RegularFile.h"

#include <string>

/** The words of a refusal of a file from outside for what its path names, or what the system said when it was
    opened or read: one cause gives the same words for models, presets, states, impulse responses and pictures,
    only what the file was to be differs. Plain C++, so that the model engine refuses in the same words. */
namespace tovir::platform
{
/** What a file from outside was to be. */
enum class OutsideFile
{
    model,
    preset,
    state,
    impulseResponse,
    picture
};

/** "The preset file no longer exists." */
std::string missingFileRefusal (OutsideFile what);

/** "The preset path names a socket, not a file." */
std::string notRegularRefusal (OutsideFile what, FileKind kind);

/** "The preset file could not be read: Permission denied." (`failure` is the system's reason). */
std::string unreadableRefusal (OutsideFile what, const std::string& failure);

/** The refusal of a file that was not opened (its status is missing, notRegular or failed). */
std::string refusalOf (OutsideFile what, const RegularFile& file);

/** The refusal of contents that were not read because the file was missing, no regular file or failed; a file
    over its bound (tooLarge) is refused by each reader in its own words, with its bound. */
std::string refusalOf (OutsideFile what, const FileContents& contents);
} // namespace tovir::platform
