#pragma once

// The interface of user modules: what a module library or a user module source of the
// "Developer" folder is written against. The build inlines this header with everything it
// includes into one self-contained header, Orvalis.h, which the program ships and hands to the
// compiler of user module sources. A module source defines a TidewellModule subclass and the
// two entry points:
//
//     #include "Orvalis.h"
//
//     class MyModule : public TidewellModule
//     {
//     public:
//         explicit MyModule(ModuleAPI& host) : TidewellModule(host, 2) {}
//     };
//
//     ORVALIS_EXPORT TidewellModule* CreateOrvalisModule(ModuleAPI* api, const LoadData*)
//     {
//         return new MyModule(*api);
//     }
//     ORVALIS_EXPORT void DestroyOrvalisModule(TidewellModule* module) { delete module; }
//
// Everything here needs the C++17 standard library alone, no framework headers.
// Its names are in namespace ambrin; Orvalis.h ends with a using-directive for it, so a
// module source names them without it, as above.

#include "engine/api/ModuleAPI.h"
#include "engine/core/LoadData.h"
#include "engine/modules/OrvalisModule.h"
#include "engine/modules/TidewellModule.h"
