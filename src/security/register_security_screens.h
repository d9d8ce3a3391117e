// The screens of the security centre and family protection, registered with
// the screen factory by class name.
#pragma once

namespace velk::security_screens {

void registerSecurityScreens();

}  // namespace velk::security_screens
