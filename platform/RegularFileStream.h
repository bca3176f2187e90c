#pragma once

#include "platform/RegularFile.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tovir::platform
{
/** The framework's input stream over a RegularFile that is open: its readers read what was opened and
    checked, never the path again. Its length is the file's size when the stream was made. */
class RegularFileStream final : public juce::InputStream
{
public:
    explicit RegularFileStream (std::unique_ptr<RegularFile> openedFile);

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return failed || position >= length; }
    int read (void* destination, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    /** The system's reason when a read or a seek failed; empty until then. */
    juce::String getFailure() const { return failed ? juce::String (file->getFailure()) : juce::String(); }

private:
    std::unique_ptr<RegularFile> file;
    juce::int64 length = 0;
    juce::int64 position = 0;
    bool failed = false;
};
} // namespace tovir::platform
