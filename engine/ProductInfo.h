#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the product is: the record the main module API hands out through GetProductInfo.
struct ProductInfo
{
    // Edition codes.
    static constexpr std::int32_t kGuitarEdition = 10;
    static constexpr std::int32_t kBowedStringsEdition = 30;

    std::string productName;
    std::string versionText;
    std::int32_t hostFormatCode = 0; // VST3 2, Audio Unit 3, Audio Unit version 3 4, standalone 1, others 0
    std::int32_t editionCode = 0;    // 10 guitar family, 30 bowed strings, 0 otherwise
    std::vector<std::string> startupItems;
};
