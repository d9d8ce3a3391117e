/*
 * Makes the one detector on first use; later calls return that same object.
 */
#include "uikit/session_hooks.h"

VELKLocalRouterTypeDetector& VELKLocalRouterTypeDetector::shareInstance() {
  static VELKLocalRouterTypeDetector shared;
  return shared;
}
