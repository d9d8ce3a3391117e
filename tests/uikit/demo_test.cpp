// The UI kit gallery: every sample opens by its class name, draws only
// pictures the resources have, and shows what it is about.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>

#include "platform/render/svg.h"
#include "platform/view/render.h"
#include "uikit/demo.h"
#include "uikit_fixture.h"

using velk::uikit::test::UIKitTest;

namespace {

class DemoTest : public UIKitTest {};

TEST_F(DemoTest, EverySampleOpensByNameAndDrawsOnlyPicturesOfTheResources) {
  auto window = velk::uikit::showKitDemo();
  velk::ui::Driver driver;
  driver.settle();
  auto pages = velk::uikit::kitDemoPages();
  ASSERT_GE(pages.size(), 14u);
  // The gallery itself.
  std::set<std::string> drawn;
  velk::ui::SvgReport report;
  velk::ui::renderScreenSvg({}, &report);
  EXPECT_TRUE(report.missing.empty()) << *report.missing.begin();
  drawn.insert(report.assets.begin(), report.assets.end());
  for (const auto& page : pages) {
    auto screen = velk::uikit::showKitPage(driver, page.className);
    ASSERT_TRUE(screen) << page.className;
    EXPECT_TRUE(velk::ui::ScreenFactory::shared().isRegistered(page.className)) << page.className;
    std::string dump = driver.dump();
    EXPECT_NE(dump.find(page.className), std::string::npos) << page.className;
    EXPECT_FALSE(std::dynamic_pointer_cast<velk::ui::PlaceholderScreen>(screen)) << page.className;
    velk::ui::SvgReport r;
    velk::ui::renderScreenSvg({}, &r);
    for (const auto& name : r.missing) ADD_FAILURE() << page.className << " draws \"" << name << "\", which has no picture";
    drawn.insert(r.assets.begin(), r.assets.end());
  }
  velk::uikit::returnToKitGallery(driver);
  EXPECT_GE(drawn.size(), 40u);
}

// Every asset name written in the sources has a picture, also those no sample draws.
TEST_F(DemoTest, EveryAssetNamedInTheSourcesHasAPicture) {
  // Names passed to Image::named, names the screens write with ".png", and the icons of layout files.
  std::regex named(R"re(Image::named\("([A-Za-z0-9_\-]+)(\.png)?"\))re");
  std::regex png(R"re("([A-Za-z0-9_\-]+)\.png")re");
  std::regex icon(R"re(<key>icon</key>\s*<string>([A-Za-z0-9_\-]+)</string>)re");
  std::set<std::string> names;
  auto scan = [&](const std::filesystem::path& dir, const std::vector<std::string>& extensions, const std::regex& re) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      if (std::find(extensions.begin(), extensions.end(), entry.path().extension().string()) == extensions.end()) continue;
      std::ifstream in(entry.path());
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    }
  };
  std::filesystem::path top(VELK_SOURCE_DIR);
  scan(top / "src", {".cpp", ".h"}, named);
  for (const char* screens : {"src/uikit", "src/app", "src/console"}) scan(top / screens, {".cpp", ".h"}, png);
  scan(top / "resources", {".plist"}, icon);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    EXPECT_TRUE(velk::ui::ImageAssets::find(name)) << name << " is not in the asset manifest";
    EXPECT_TRUE(velk::ui::ImageAssets::picture(name)) << name << " has no picture";
  }
}

}  // namespace
