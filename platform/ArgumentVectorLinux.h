#pragma once

// Linux only: shared by the process starts of platform/.

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tovir::platform
{
/** A program's path and its arguments as exec and posix_spawn take them, made before the process starts (after
    a fork nothing may allocate). */
class ArgumentVector
{
public:
    ArgumentVector (const juce::File& program, const juce::StringArray& arguments)
        : texts { program.getFullPathName().toStdString() }
    {
        for (const auto& argument : arguments)
            texts.push_back (argument.toStdString());
        for (auto& text : texts)
            pointers.push_back (text.data());
        pointers.push_back (nullptr);
    }

    const char* path() const { return texts.front().c_str(); }
    char* const* get() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};
} // namespace tovir::platform
