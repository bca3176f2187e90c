#pragma once

// A drawing as a general SVG library draws it: the system's librsvg, through its rsvg-convert program
// (Debian's librsvg2-bin, installed with the test tools), started in a child process.

#include <juce_graphics/juce_graphics.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

namespace tovir::test
{
/** `svg` drawn by librsvg at the drawing's own size, as ARGB; an invalid image when rsvg-convert could not be
    started or did not draw it. The picture is written beside the drawing, with ".png" added to its name. */
inline juce::Image drawnByLibrsvg (const juce::File& svg)
{
    const auto png = svg.getSiblingFile (svg.getFileName() + ".png");
    png.deleteFile();
    std::string program = "rsvg-convert", format = "--format=png", output = "--output=" + png.getFullPathName().toStdString(),
                input = svg.getFullPathName().toStdString();
    char* argv[] = { program.data(), format.data(), output.data(), input.data(), nullptr };
    pid_t child = 0;
    if (::posix_spawnp (&child, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return {};
    int status = 0;
    if (::waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return {};
    const auto image = juce::ImageFileFormat::loadFrom (png);
    return image.isValid() ? image.convertedToFormat (juce::Image::ARGB) : juce::Image();
}
} // namespace tovir::test
