#pragma once

// Our layer over the operating system's interfaces that have no portable equivalent in the framework: plain
// functions named after what the Windows call provides, one implementation per operating system.

#include <juce_core/juce_core.h>

namespace tovir::platform
{
/** The user's Music folder (on Windows the shell's "My Music" folder), whether or not it exists yet;
    never created here. */
juce::File getUserMusicFolder();
} // namespace tovir::platform
