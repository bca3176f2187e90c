#pragma once

#include <vector>

namespace tovir::test
{
/** A plucked guitar string as a tuner hears it through a pickup: hiss, then the pluck with its pick transient,
    then the ringing string. The string is stiff: partial n sits at n f0 sqrt(1 + B n^2) rather than at n f0,
    so the upper partials are sharp of the harmonic series, and each partial decays at its own rate (the upper
    ones faster). The first partial (the fundamental a tuner shows) is weaker than the second, as on a string
    plucked near the bridge and heard by a bridge pickup. */
struct PluckedString
{
    double firstPartialHz = 110.0;   // the true frequency of partial 1, f0 sqrt(1 + B)
    double stiffness = 0.0;          // B; about 1e-5 to 1e-4 on real guitar strings
    double sampleRate = 48000.0;
    int samplesBeforePluck = 0;      // hiss only
    int samplesAfterPluck = 48000;
    double fundamentalToSecond = 0.5;   // amplitude of partial 1 relative to partial 2
    float pickLevel = 0.3f;          // peak of the pick's noise burst
    float hissLevel = 2.0e-4f;       // rms of the white hiss over the whole signal
    unsigned seed = 1;
};

/** The string's samples, `samplesBeforePluck + samplesAfterPluck` long, peaking near 0.4. */
std::vector<float> renderPluckedString (const PluckedString& string);
} // namespace tovir::test
