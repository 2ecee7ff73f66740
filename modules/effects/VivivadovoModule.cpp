#include "modules/effects/VivivadovoModule.h"

namespace Vivivadovo {

VivivadovoModule::VivivadovoModule(ModuleAPI& api_, TidewellEngine& e) : TidewellModule(api_, 1), engine(e)
{
    for (SecretTexture*& texture : panelTextures)
        texture = api.NewTexture(1);
    const float xs[] = {0.3f, 0.5f, 0.7f};
    for (int i = 0; i < 3; ++i)
    {
        PositionRecord& p = positions[i];
        p.leading = i == 0 ? -1 : 0;
        p.owner = this;
        p.x = p.endX = xs[i];
        p.y = p.endY = 0.5f;
    }
}

} // namespace Vivivadovo

VivivadovoProcessor::VivivadovoProcessor(ModuleAPI& parent, TidewellEngine& engine, int hostIndex)
    : ModuleHostProcessor(&parent, "Vivivadovo", "Vivivadovo", hostIndex)
{
    module = std::make_unique<Vivivadovo::VivivadovoModule>(api, engine).release();
}
