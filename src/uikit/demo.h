// The UI kit's gallery for looking at: a list (itself a table screen from a
// layout file) that leads to one sample screen per part of the kit, and the
// kit's own screens (waiting, web page). Every screen is made by its class
// name through the screen factory, so a script can open each one, and the
// walk shows them all in turn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/view/application.h"
#include "platform/view/driver.h"

namespace velk::uikit {

struct KitPage {
  std::string className;
  std::string title;
  // Seconds the walk lets a page's animations run before drawing it.
  double dwell = 1.0;
};

// Registers the kit's screens (the samples and the kit's own screens that can
// be opened by name) with the screen factory, with the way each is shown.
void registerKitScreens();
// The address the web page sample loads.
void setKitWebPageUrl(const std::string& url);
const std::string& kitWebPageUrl();

// The gallery's pages in the order of its rows (a page whose class is not
// registered, such as the console screen outside the application, is left out).
std::vector<KitPage> kitDemoPages();

// Applies the appearance defaults and shows the gallery as the root of the
// navigation stack in a new key window.
std::shared_ptr<ui::Window> showKitDemo();
// Back to the gallery: alerts, pop-ups and presented screens closed, the stack at its root.
void returnToKitGallery(ui::Driver& driver);
// Opens one page over the gallery and lets its animations run for `seconds`.
std::shared_ptr<ui::ViewController> showKitPage(ui::Driver& driver, const std::string& className, double seconds = 1.0);

}  // namespace velk::uikit
