#include "engine/api/ModuleAPI.h"

#include <gtest/gtest.h>

#include <tuple>

namespace ambrin {

namespace {

// Every field of a record, to compare two records whole.
auto Fields(const SkinRecord& r)
{
    return std::tuple(r.first, r.light, r.barKnobs, r.labelLevel, r.backgroundLevel, r.textLevel, r.pointerLevel,
                      r.font);
}

TEST(SkinDefaults, WithoutASkinTheSettingsAreTheDefaultsAndThePaintersKeepTheirOwn)
{
    const HostSettings& defaults = SkinOrDefaults(nullptr);
    EXPECT_EQ(&defaults, &SkinOrDefaults(nullptr));
    EXPECT_EQ(defaults.lowNote, HostSettings{}.lowNote);
    EXPECT_EQ(defaults.styleEnabled, HostSettings{}.styleEnabled);
    // The painters' own defaults differ from the record of default settings in the font.
    EXPECT_EQ(Fields(PainterSkin(nullptr)), Fields(SkinRecord{}));
    EXPECT_EQ(ToSkinRecord(defaults).font, 1);
    EXPECT_EQ(PainterSkin(nullptr).font, 0);
}

TEST(SkinDefaults, AGivenSkinIsUsedAsItIs)
{
    HostSettings skin;
    skin.first = 3;
    skin.flatStyle = 1;
    skin.lockedStyle = 1;
    skin.styleLevels[1] = 0.1f;
    skin.styleLevels[2] = 0.2f;
    skin.styleLevels[3] = 0.3f;
    skin.styleLevels[4] = 0.4f;
    skin.styleEnabled = 2;
    EXPECT_EQ(&SkinOrDefaults(&skin), &skin);
    EXPECT_EQ(Fields(PainterSkin(&skin)), Fields(ToSkinRecord(skin)));
    EXPECT_TRUE(PainterSkin(&skin).light);
    EXPECT_EQ(PainterSkin(&skin).font, 2);
}

} // namespace

} // namespace ambrin
