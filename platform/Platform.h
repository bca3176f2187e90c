#pragma once

// Our layer over the operating system's interfaces that have no portable equivalent in the framework: plain
// functions named after what the Windows call provides, one implementation per operating system.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tovir::platform
{
/** The user's Music folder (on Windows the shell's "My Music" folder), whether or not it exists yet;
    never created here. */
juce::File getUserMusicFolder();

// The update hand-over: where the application keeps downloaded installers, and how it starts one with its own
// process id.

/** The user's roaming application-data folder (on Windows the shell's CSIDL_APPDATA folder; here
    $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config), whether or not it exists yet; never
    created here. */
juce::File getRoamingAppDataFolder();

/** This process's id (GetCurrentProcessId). */
std::uint32_t getCurrentProcessId();

/** Starts `program` with `arguments` and does not wait for it (on Windows ShellExecuteW with "open"). The new
    process runs in a session of its own and inherits no open file beyond standard input, output and error.
    Returns false when it could not be started. */
bool startProgram (const juce::File& program, const juce::StringArray& arguments);
} // namespace tovir::platform
