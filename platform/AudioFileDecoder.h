#pragma once

#include "platform/AudioSampleSource.h"

#include <cstddef>
#include <memory>

namespace ambrin {

// Opens audio file bytes with whichever decoder recognises them: the CAF reader for linear
// PCM, then the framework's WAV, AIFF, FLAC, Ogg Vorbis and MP3 readers. Null when none does.
// The source reads the caller's bytes in place: they must outlive it.
std::unique_ptr<AudioSampleSource> OpenAudioData(const void* bytes, std::size_t size);

} // namespace ambrin
