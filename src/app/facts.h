// The application's facts as text: version, identity, device, data folder,
// network, and the hosts it talks to.
#pragma once

#include <ostream>

namespace velk::app {

void printFacts(std::ostream& out);

}  // namespace velk::app
