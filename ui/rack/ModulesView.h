#pragma once

#include "render/SpriteEntry.h"
#include "ui/core/ScrollState.h"
#include "ui/rack/Layouters.h"
#include "ui/views/View.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

class MainComponent;
class SecretTexture;
struct ControlRegion;
struct ModuleTreeNode;

// A cable drawn as a hanging rope: 30 points from the source end (0) to the slot end (29), in
// fractions of the strip's rectangle, simulated a little every frame (Verlet steps with
// gravity, then six passes that pull the segments towards their rest length).
struct CableRope
{
    static constexpr int kPoints = 30;
    static constexpr float kGravityStep = 0.016f;
    static constexpr int kPasses = 6;
    static constexpr float kStiffness = 0.7f;

    // Points evenly on the line from source to target, at rest.
    CableRope(float sx, float sy, float tx, float ty);
    // One frame of motion with both ends held.
    void Simulate();

    float points[kPoints][2];
    float previous[kPoints][2];
    float restLength;
    float gravity = 1.0f;
};

// The current patch on the rack: the module strip laid out by the layouter of the patch's
// layout mode, the three fixed panels (Patch Settings across the top, MIDI Control and the
// keyboard at the foot), the cables as hanging ropes, and what edits the patch from here: new
// cables dragged from outputs, items dropped into chains, sideways scrolling, the news panel's
// slide and publishing the edited grid every frame.
//
// Returns false from Draw once the current patch (path, layout mode or id) differs from the
// one it was built for; the rack then builds a new one. Stands in atlas 1, inside the rack.
//
// Sprite-server thread only. Each frame holds the player lock, taken with a try-lock (a frame
// that finds it held draws nothing), so patch loads and module moves never overlap a frame.
class ModulesView : public View
{
public:
    static constexpr float kModuleScale = 0.85f;
    static constexpr float kModuleShrink = 0.985f;
    static constexpr int kCableHosts = 100;
    static constexpr int kCableSlots = 20;
    static constexpr int kScannedHosts = 35; // hosts 0..34 carry the cables shown
    static constexpr std::int32_t kDropPlaceKind = 8;
    static constexpr std::uint32_t kRopeColour = 0x80A0A0A0;
    static constexpr std::uint32_t kNewCableColour = 0xFFFFFFFF;

    ModulesView(ModuleAPI* owner, MainComponent& main_, bool desk_);
    ~ModulesView() override;

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;
    void OnClose() override {}
    bool CapturesInput() override { return false; }

    // The geometry of a frame: strip row height and top, header and foot shares of the
    // parent's height, and the layout mode in use.
    struct Geometry
    {
        std::int32_t mode = 1;
        bool placeholder = false;
        float aspect = 1.167f;
        float k = 0.0f;
        float header = 0.0f;
        float foot = 0.0f;
        float stripTop = 0.0f;
        float rowHeight = 0.0f;
        float stripX = 0.0f;
        float stripWidth = 0.0f;
    };
    const Geometry& LastGeometry() const noexcept { return geometry; }
    ScrollState& StripScroll() noexcept { return stripScroll; }
    const CableRope* Rope(int host, int slot) const noexcept;
    Layouter& CurrentLayouter() noexcept;
    View* FixedPanel(int host) const noexcept;

    // The layout mode and placeholder flag the patch is laid out with.
    static std::int32_t LayoutMode(const std::string& path, std::int32_t mode) noexcept;
    static bool UsesPlaceholder(const std::string& path) noexcept;

private:
    void DrawFrame(const SpriteEntry& a, InputSnapshot& input, const KeyPressList& keys);
    void FramePanels(const SpriteEntry& a, InputSnapshot& input, const KeyPressList& keys);
    void Drop(ModuleTreeNode* tree, InputSnapshot& input);
    void UpdateCables();
    void DrawRope(const float* points, int count, float thickness);
    void NewCable(InputSnapshot& input);
    void Scroll(const SpriteEntry& a, InputSnapshot& input);
    // The smallest region holding the point whose kind passes the test; null for none.
    template <typename Accept>
    const ControlRegion* SmallestRegion(float x, float y, Accept accept) const;
    const ControlRegion* RegionOf(std::int32_t host, std::int32_t slot) const;
    // The region's centre in fractions of the strip; false when it is not a finite point.
    bool StripPoint(const ControlRegion& region, float& x, float& y) const;

    MainComponent& main;
    ScrollState stripScroll;
    std::map<std::int32_t, View*> fixedPanels;
    SecretTexture* stripTexture = nullptr;
    SecretTexture* dimmingTexture = nullptr;
    SecretTexture* shadowTexture = nullptr;

    std::int32_t draggedId = 0;
    std::int32_t targetModule = 0;
    std::int32_t targetChild = 0;

    float newCable[2][2] = {};
    std::unique_ptr<CableRope> cables[kCableHosts][kCableSlots];
    std::int32_t sourceHost = -1;
    std::int32_t sourceSlot = -1;
    std::int32_t sourceKind = 0;

    std::string patchPath;
    std::int32_t patchMode = 0;
    std::int32_t patchId = 0;

    ChainLayout chainLayout;
    TwoRowsLayout twoRowsLayout;
    DAWLayouter dawLayouter;

    bool desk;
    float moduleScale = kModuleScale;

    // This frame's working state.
    ModuleSlotMap slots;
    Geometry geometry;
    SpriteEntry strip;
};

} // namespace ambrin
