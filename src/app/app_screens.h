// The screens the application opens by class name: the home screen and,
// through the screen factory, every screen built so far.
#pragma once

namespace velk::app {

// Registers the application's screens with the screen factory (the home
// screen under "VELKHomeViewController").
void registerAppScreens();

// Registers every other screen that is built (the UI kit's samples, the
// console, the account SDK's screens, the administrator login and account
// screens, settings), so that any of them opens by its class name.
void registerBuiltScreens();

}  // namespace velk::app
