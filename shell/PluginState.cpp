/*
 * Packs the patch path and the editor size into a flat text blob for the host and unpacks it
 * again. MakeBlob and ReadBlob share the header and the window prefix, so a change to either text
 * stops earlier blobs from being read in that part. Reading finds each piece by its NUL or the end
 * of the data, and a rejected window entry still leaves the patch valid.
 */
#include "shell/PluginState.h"

#include <algorithm>
#include <limits>

namespace ambrin {

namespace plugin_state {

namespace {

constexpr std::string_view kWindowEntry = "window : [";
// The window entry is read only when the blob holds more than this beyond header and name.
constexpr std::size_t kShortestTail = 19;
constexpr std::size_t kShortestRest = 7;
constexpr std::int64_t kMinimumPixels = 40000;

// Leading blanks, then digits up to the first other character; 0 without digits.
std::int32_t LeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    // Clamped at each digit, so a long run stays at the int32 maximum and cannot overflow the
    // int64.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(kMax, value * 10 + (text[i] - '0'));
    return static_cast<std::int32_t>(value);
}

// The text up to the first NUL, or all of it.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

} // namespace

bool WindowSizeIsSaved(std::int32_t width, std::int32_t height) noexcept
{
    // The smallest size accepted here, 201 by 201, is 40401 pixels, just above the limit ReadBlob
    // applies, so every saved size is read back.
    return width >= 201 && width <= 2999 && height >= 201 && height <= 1999;
}

std::string MakeBlob(const std::string& patchPath, std::int32_t width, std::int32_t height)
{
    std::string blob(kHeader);
    blob += patchPath;
    blob += '\0';
    if (WindowSizeIsSaved(width, height))
    {
        blob += std::string(kWindowEntry) + std::to_string(width) + ", " + std::to_string(height) + "]";
        blob += '\0';
    }
    blob += '\0';
    return blob;
}

Restored ReadBlob(const void* data, std::size_t size)
{
    Restored restored;
    if (data == nullptr || size <= kHeader.size())
        return restored;
    const std::string_view blob(static_cast<const char*>(data), size);
    if (blob.substr(0, kHeader.size()) != kHeader)
        return restored;
    restored.valid = true;

    const std::string_view name = UpToNul(blob.substr(kHeader.size()));
    restored.patch = std::string(name);
    // Also keeps the substr below in range: with no NUL after the name, the name reaches the end
    // of the data and this test fails.
    if (kHeader.size() + name.size() + kShortestTail < size)
    {
        const std::string_view text = UpToNul(blob.substr(kHeader.size() + name.size() + 1));
        const std::size_t entry = text.find(kWindowEntry);
        const std::string_view rest =
            entry == std::string_view::npos ? std::string_view() : text.substr(entry + kWindowEntry.size());
        if (rest.size() >= kShortestRest)
        {
            const std::size_t comma = rest.find(',');
            const std::int32_t width = LeadingNumber(rest.substr(0, comma));
            // Without a comma the height is 0, so the pixel test rejects the entry.
            const std::int32_t height = comma == std::string_view::npos ? 0 : LeadingNumber(rest.substr(comma + 1));
            // The product must exceed 40000, so 200 by 200 is refused, while 100 by 401 passes
            // with 40100.
            if (width <= 2999 && height <= 1999 && std::int64_t{width} * height > kMinimumPixels)
            {
                restored.hasSize = true;
                restored.width = width;
                restored.height = height;
            }
        }
    }
    return restored;
}

} // namespace plugin_state

} // namespace ambrin
