#pragma once

#include "installer/Installer.h"

#include <juce_core/juce_core.h>

namespace tovir::installer
{
/** A copy of one of the executables carried inside this program (on Windows a resource of type RT_RCDATA
    with that identifier; on Linux bytes the build placed in the program's read-only data); empty when it
    is absent. */
juce::MemoryBlock loadPayloadResource (PayloadIdentifier identifier);
} // namespace tovir::installer
