#pragma once

// The interface a module library exports. A module library is a shared object with two C
// entry points:
//
//     ORVALIS_EXPORT TidewellModule* CreateOrvalisModule(ModuleAPI* api, const LoadData* state);
//     ORVALIS_EXPORT void DestroyOrvalisModule(TidewellModule* module);
//
// The create entry builds a module on the API it is given (the module wrapper's own) and may
// return null; the destroy entry destroys what the create entry made, so a library's module
// is always freed by the library's own code. TidewellModule is the interface's only
// implementation: library modules derive from it and resolve its members from the program.

namespace ambrin {

class ModuleAPI;
class TidewellModule;
struct LoadData;

// Exported from a shared object even where the build hides symbols by default.
#define ORVALIS_VISIBLE __attribute__((visibility("default")))
#define ORVALIS_EXPORT extern "C" ORVALIS_VISIBLE

inline constexpr const char* kCreateOrvalisModuleSymbol = "CreateOrvalisModule";
inline constexpr const char* kDestroyOrvalisModuleSymbol = "DestroyOrvalisModule";

using CreateOrvalisModuleFunction = TidewellModule* (*)(ModuleAPI* api, const LoadData* state);
using DestroyOrvalisModuleFunction = void (*)(TidewellModule* module);

// The root of the module class tree; no operations of its own.
class ORVALIS_VISIBLE OrvalisModule
{};

} // namespace ambrin
