// The screens the application opens by class name: the home screen and,
// through the screen factory, every screen built so far.
#pragma once

namespace velk::app {

// Registers the application's screens with the screen factory (the home
// screen under "VELKHomeViewController").
void registerAppScreens();

}  // namespace velk::app
