#include "standalone/RepaintsWithoutVBlank.h"

namespace
{
/** About a display's refresh. */
constexpr int repaintIntervalMilliseconds = 16;

/** Blanks come every 7 to 40 ms where there are any; a window that has seen none for this long has none. */
constexpr juce::uint32 noVBlankMilliseconds = 250;
} // namespace

RepaintsWithoutVBlank::RepaintsWithoutVBlank (juce::Component& window)
    : vBlank (&window, [this] { lastVBlankMilliseconds = juce::Time::getMillisecondCounter(); })
{
    startTimer (repaintIntervalMilliseconds);
}

RepaintsWithoutVBlank::~RepaintsWithoutVBlank()
{
    stopTimer();
}

void RepaintsWithoutVBlank::timerCallback()
{
    if (juce::Time::getMillisecondCounter() - lastVBlankMilliseconds < noVBlankMilliseconds)
        return;
    // Menus and message boxes are windows of their own, with the same want.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
