#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tovir::installer
{
/** What the installer was asked to do: an interactive install, or the application's update hand-over. */
struct InstallerArguments
{
    /** The process id of the application that hands the update over; 0 for an interactive install. */
    juce::int64 updatingProcessId = 0;

    bool isUpdate() const { return updatingProcessId > 0; }
};

/** Splits the whole command line at blanks, tabs and line ends, with double quotes grouping (a quoted token
    keeps its quotes; two blanks in a row, or a trailing blank, make an empty token). No tokens is an
    interactive install; exactly "--update" and a token of decimal digits whose value fits a 64-bit integer
    and is greater than 0 is an update hand-over; anything else is nothing. */
std::optional<InstallerArguments> parseInstallerArguments (const juce::String& commandLine);
} // namespace tovir::installer
