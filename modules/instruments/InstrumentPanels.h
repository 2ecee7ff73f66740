#pragma once

#include "engine/api/ModuleAPI.h"

// The skin record a module's API gives, or the defaults when it gives none.
inline const HostSettings& SkinOrDefaults(const HostSettings* skin) noexcept
{
    static const HostSettings defaults;
    return skin != nullptr ? *skin : defaults;
}
