/*
 * Ties four diagnosis controllers to strings equal to their class names; a screen is opened by
 * that string, so the spelling must match exactly.
 */
#include "diagnosis/diagnosis_screens.h"
#include "platform/view/controller.h"

namespace velk::diagnosis {

void registerDiagnosisScreens() {
  ui::registerScreen<VELKNetDiagnoseMainViewController>("VELKNetDiagnoseMainViewController");
  ui::registerScreen<VELKNetworkDiagnoseViewController>("VELKNetworkDiagnoseViewController");
  ui::registerScreen<VELKNewSpeedViewController>("VELKNewSpeedViewController");
  ui::registerScreen<VELKSpeedViewController>("VELKSpeedViewController");
}

}  // namespace velk::diagnosis
