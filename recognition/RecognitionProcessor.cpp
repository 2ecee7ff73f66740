/*
 * Supplies the shared base of the recognisers: zeroed feature histories, plain storage of the two
 * pitch modes, and extension slots that answer 0 unless a derived class overrides them.
 */
#include "recognition/RecognitionProcessor.h"

namespace ambrin {

TemporalTracking::TemporalTracking() noexcept
{
    // Twenty pushes bring each index round to 0 again.
    for (FeatureRing* ring : {&compressedRing, &rootRing, &magnitudeRing, &whitenedRing, &minimumRing, &onsetRing})
        ring->Clear();
}

RecognitionProcessor::~RecognitionProcessor() = default;

void RecognitionProcessor::SetModes(int followPitchMode, int matchByPitchMode)
{
    followPitch = followPitchMode;
    matchByPitch = matchByPitchMode;
}

int RecognitionProcessor::ExtensionSlot1() { return 0; }
int RecognitionProcessor::ExtensionSlot2() { return 0; }
int RecognitionProcessor::ExtensionSlot3() { return 0; }
int RecognitionProcessor::ExtensionSlot4() { return 0; }
int RecognitionProcessor::ExtensionSlot5() { return 0; }
int RecognitionProcessor::ExtensionSlot6() { return 0; }

} // namespace ambrin
