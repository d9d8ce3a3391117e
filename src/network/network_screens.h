// The screens of the network and system settings, registered with the screen
// factory under the class names their callers open.
#pragma once

namespace velk::network {

void registerNetworkScreens();

}  // namespace velk::network
