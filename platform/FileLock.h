#pragma once

// Advisory locks on files that several processes share: a file is written or kept by whoever holds its lock,
// and anyone else removes it only when it can take that lock without waiting.

#include "platform/WriteResult.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tovir::platform
{
/** A lock this process holds on one file, under whatever name the file has meanwhile; released when the
    object is destroyed. Two locks on one file never coexist, whether two processes ask for them or two
    parts of this one. The lock keeps nobody from reading, writing, renaming or removing the file (on
    Linux an flock on a descriptor open for reading, which does not keep the file from being run; on
    Windows LockFileEx on a byte far past any end of file, through a handle that shares everything) and is
    not handed to programs this process starts. */
class FileLock
{
public:
    virtual ~FileLock() = default;
};

/** Creates `file`, which must not exist yet, empty, and locks it. Nothing when it exists, cannot be made,
    or was taken and removed by removeFileUnlessLocked in the moment between its creation and the lock; then
    `failure`, when given, receives the cause. */
std::unique_ptr<FileLock> createLockedFile (const juce::File& file, WriteResult* failure = nullptr);

/** Removes `file` only if its lock can be taken without waiting, holding the lock while it does (on
    Windows a file another program has open without sharing its removal, such as one being run, stays
    too). True when it was removed. */
bool removeFileUnlessLocked (const juce::File& file);
} // namespace tovir::platform
