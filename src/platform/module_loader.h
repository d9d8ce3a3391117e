// Modules of the program that are loaded on first use (so that the program
// does not carry their libraries from the start): looked for next to the
// running program first, else where the build put them.
#pragma once

#include <string>

namespace velk {

// The address of the module's entry symbol, or null when no place holds a
// module that has it. A module that was loaded stays loaded.
void* loadModuleEntry(const std::string& fileName, const std::string& builtPath, const char* entry);

}  // namespace velk
