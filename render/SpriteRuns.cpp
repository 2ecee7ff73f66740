/*
 * Sorts sprites into classes and cuts a view's list into runs that can share one draw call.
 * CutRuns compares the class of each sprite with the class of the open run, so ClassOfSprite and
 * ClassOfRun must agree on the kinds that may share a run. CollectTextures walks the same kind of
 * list separately and gathers the textures to pack.
 */
#include "render/SpriteRuns.h"

#include "render/SecretTexture.h"

#include <algorithm>

namespace ambrin {

namespace {

std::int32_t TextureKindOf(const SpriteEntry& sprite) noexcept
{
    return sprite.texture != nullptr ? sprite.texture->kind : 0;
}

std::int32_t ClassOfTextureKind(std::int32_t kind) noexcept
{
    return kind == 2 || kind == 3 ? kBitmapClass : kLitClass;
}

constexpr std::uint32_t kTintBytes = 0x00FFFFFFu; // bytes 0, 1 and 2; the alpha byte is not compared

} // namespace

bool IsLineKind(std::int32_t kind) noexcept
{
    // Relies on the line kinds being consecutive in SpriteKind.
    return kind >= static_cast<std::int32_t>(SpriteKind::ValueLine) &&
           kind <= static_cast<std::int32_t>(SpriteKind::SegmentPairs);
}

bool IsLineSprite(const SpriteEntry& sprite) noexcept { return IsLineKind(sprite.kind); }

std::int32_t ClassOfSprite(const SpriteEntry& sprite) noexcept
{
    if (IsLineSprite(sprite))
        return kLineClass;
    if (sprite.kind == static_cast<std::int32_t>(SpriteKind::Quad))
        return ClassOfTextureKind(TextureKindOf(sprite));
    // ClassOfRun never returns kNoClass, so an entry of another kind cannot continue a run.
    return kNoClass;
}

std::int32_t ClassOfRun(const DrawRun& run) noexcept
{
    return IsLineKind(run.kind) ? kLineClass : ClassOfTextureKind(run.textureKind);
}

void CollectTextures(std::span<const SpriteEntry> sprites, bool redraw, std::vector<SecretTexture*>& set)
{
    set.clear();
    for (const SpriteEntry& s : sprites)
    {
        if (s.kind != static_cast<std::int32_t>(SpriteKind::Quad) || s.texture == nullptr)
            continue;
        const DrawCommandBuffer& colour = s.texture->GetLayer(kColourLayer);
        // Only the colour layer is tested; without redraw, a change to another layer alone does
        // not select the texture.
        if (redraw || (colour.dirty && colour.length() > 0))
            set.push_back(s.texture);
    }
    // unique drops adjacent equals only, so the sort must come first.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
}

void CutRuns(std::span<const SpriteEntry> sprites, std::vector<DrawRun>& runs)
{
    runs.clear();
    DrawRun run;
    run.meter = -999.0f;
    run.colour = 0xFF0000FFu;
    const auto store = [&] {
        if (run.count > 0)
        {
            runs.push_back(run);
            // Only the stored copy is capped. run.meter keeps the raw param, so neighbouring quads
            // with param 1.0 share a run although it is stored as 0.98.
            runs.back().meter = std::min(run.meter, kMaxMeter);
        }
    };
    const auto startAt = [&](std::int32_t i, std::int32_t kind, std::int32_t textureKind, std::uint32_t colour) {
        // Meter and light values are left as they are and carry into the new run.
        run.kind = kind;
        run.textureKind = textureKind;
        run.colour = colour;
        run.first = i;
        run.count = 0;
    };

    const auto n = static_cast<std::int32_t>(sprites.size());
    for (std::int32_t i = 0; i < n; ++i)
    {
        const SpriteEntry& s = sprites[static_cast<std::size_t>(i)];
        const bool quad = s.kind == static_cast<std::int32_t>(SpriteKind::Quad);
        const bool lighting = s.kind == static_cast<std::int32_t>(SpriteKind::Lighting);
        if (i + 1 < n && IsLineSprite(sprites[static_cast<std::size_t>(i) + 1]))
        {
            // The frame opens a run of its line, in the line's colour, so that the line joins it.
            const SpriteEntry& line = sprites[static_cast<std::size_t>(i) + 1];
            // A quad, its line and another quad give the runs {0, 2} and {2, 1}, as first and
            // count.
            store();
            startAt(i, line.kind, 0, line.colour);
        }
        else
        {
            // Only a quad's param counts as a threshold; other entries pass.
            const bool sameMeter = !quad || s.param == run.meter;
            const bool continues = !lighting && sameMeter && ClassOfSprite(s) == ClassOfRun(run) &&
                                   (s.colour & kTintBytes) == (run.colour & kTintBytes);
            if (!continues)
            {
                store();
                startAt(i, s.kind, TextureKindOf(s), s.colour);
                if (!sameMeter)
                    run.meter = s.param;
            }
        }
        ++run.count;
        if (lighting)
        {
            // Zero keeps the previous x or y; intensity and distance are taken as given.
            if (s.x != 0.0f)
                run.lightX = s.x;
            if (s.y != 0.0f)
                run.lightY = s.y;
            run.lightIntensity = s.w;
            run.lightDistance = s.h;
        }
    }
    store();
}

} // namespace ambrin
