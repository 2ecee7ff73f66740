// Feeds arbitrary bytes to the ".stereo" note-sample reader, and their text to the file-name
// reader, and checks that both channels come out equally long.
#include "formats/StereoSampleFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ambrin::StereoSample sample;
    if (ambrin::ReadStereoSample(data, size, sample) && sample.left.size() != sample.right.size())
        std::abort();
    std::int32_t pitch = 0;
    std::int32_t velocity = 0;
    ambrin::NoteOfSampleName(std::string(reinterpret_cast<const char*>(data), size), pitch, velocity);
    return 0;
}
