// Every command header of the command set, so that every command row
// registers its class in a program that links this file, and the parsers of
// the command set by class name.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/command.h"

namespace velk::console {

using ParserFactory = std::shared_ptr<VELKBaseHttpParser> (*)();

// Every parser class of the command set and the family base parsers, by class name.
const std::map<std::string, ParserFactory, std::less<>>& parserRegistry();
// A new parser of that class, or null for an unknown name.
std::shared_ptr<VELKBaseHttpParser> makeParser(std::string_view className);

// The number of registered commands; calling it keeps this file (and so every
// command's registration) in the program.
std::size_t registeredCommandCount();

}  // namespace velk::console
