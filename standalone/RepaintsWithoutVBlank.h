#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** On Windows the framework hands a window's repaints to the system only at the display's vertical blank, which
    it learns from DXGI. Where DXGI reports no output for the window's monitor (wine on a virtual X display, some
    remote and virtual machines) no blank ever comes, and nothing changed after the window's first paint is shown:
    a background picture read from the saved session, the meters, the tuner. While the window has seen no blank
    for a while, this hands the pending repaints of every window of the application to the system on a timer at a
    display's usual rate instead; where blanks come, it does nothing. Message thread only. */
class RepaintsWithoutVBlank final : private juce::Timer
{
public:
    explicit RepaintsWithoutVBlank (juce::Component& window);
    ~RepaintsWithoutVBlank() override;

private:
    void timerCallback() override;

    juce::VBlankAttachment vBlank;
    juce::uint32 lastVBlankMilliseconds = 0;
};
