#pragma once

#include <juce_core/juce_core.h>

// The version-string rule shared by the installer, the launcher and the application's update check: three
// dot-separated decimal parts, compared as integers.
namespace tovir::versionstore
{
/** True for exactly three non-empty parts of at most five digits each, without leading zeros, and at most
    20 characters in all: "0.3.0" and "12345.0.1" pass; "1.2", "01.2.3", "1.2.x" and "1.2.3 " do not. */
bool isValidVersionString (const juce::String& text);

/** +1 when `a` is newer, -1 when `b` is newer, 0 when they are equal or either is not a valid version. */
int compareVersions (const juce::String& a, const juce::String& b);
} // namespace tovir::versionstore
