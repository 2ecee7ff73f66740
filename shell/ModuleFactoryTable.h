#pragma once

#include "engine/modules/ModuleFactory.h"

#include <memory>

namespace ambrin {

// The constructors of every module class the program has, for the module factory. Module
// types whose classes are still missing stay empty and are reported as not available yet.
std::shared_ptr<ModuleConstructors> MakeModuleFactoryTable();

// Installs the table for CreateModule and names the module library folders of the user data
// folder ("Developer", where user module sources are compiled). Called once at start.
void InstallModuleFactoryTable();

} // namespace ambrin
