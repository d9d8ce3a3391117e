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
#include "uikit/hud.h"
#include "uikit/popup_presenter.h"
#include "uikit/setting_cells.h"
#include "uikit/table_config.h"
#include "uikit_fixture.h"

using velk::uikit::test::UIKitTest;

namespace {

// Checks the gallery's pictures from both ends and then one sample in depth. The first test opens
// the samples in turn and gathers the names they draw, while the next two search the source and
// resource folders and hold what they find against the asset manifest. The last one reads the
// cells, separators, toast and popup of the settings sample. Tests that open samples show the
// gallery first and work through a driver of their own.
class DemoTest : public UIKitTest {};

TEST_F(DemoTest, EverySampleOpensByNameAndDrawsOnlyPicturesOfTheResources) {
  // This window and the driver below hide the fixture's members of the same names, so the test
  // works on the gallery's window.
  auto window = velk::uikit::showKitDemo();
  velk::ui::Driver driver;
  driver.settle();
  auto pages = velk::uikit::kitDemoPages();
  ASSERT_GE(pages.size(), 14u);
  // The gallery itself.
  std::set<std::string> drawn;
  velk::ui::SvgReport report;
  velk::ui::renderScreenSvg({}, &report);
  // The message is evaluated on failure alone, so begin() is not dereferenced while the set is
  // empty.
  EXPECT_TRUE(report.missing.empty()) << *report.missing.begin();
  drawn.insert(report.assets.begin(), report.assets.end());
  for (const auto& page : pages) {
    auto screen = velk::uikit::showKitPage(driver, page.className);
    ASSERT_TRUE(screen) << page.className;
    EXPECT_TRUE(velk::ui::ScreenFactory::shared().isRegistered(page.className)) << page.className;
    std::string dump = driver.dump();
    EXPECT_NE(dump.find(page.className), std::string::npos) << page.className;
    // A placeholder is a screen too, so a non-null pointer does not prove that the sample itself
    // was opened.
    EXPECT_FALSE(std::dynamic_pointer_cast<velk::ui::PlaceholderScreen>(screen)) << page.className;
    velk::ui::SvgReport r;
    velk::ui::renderScreenSvg({}, &r);
    // ADD_FAILURE does not leave the test, so one run lists the undrawable names of all pages.
    for (const auto& name : r.missing) ADD_FAILURE() << page.className << " draws \"" << name << "\", which has no picture";
    drawn.insert(r.assets.begin(), r.assets.end());
  }
  velk::uikit::returnToKitGallery(driver);
  // Names are kept in a set, so a picture shared by several pages counts once towards the 40.
  EXPECT_GE(drawn.size(), 40u);
}

// Every asset name written in the sources has a picture, also those no sample draws.
TEST_F(DemoTest, EveryAssetNamedInTheSourcesHasAPicture) {
  // Names passed to Image::named, names the screens write with ".png", and the icons of layout files.
  std::regex named(R"re(Image::named\("([A-Za-z0-9_\-]+)(\.png)?"\))re");
  // The name must fill the whole string literal: "a.png" yields a, while "images/a.png" does not
  // match because of the slash.
  std::regex png(R"re("([A-Za-z0-9_\-]+)\.png")re");
  std::regex icon(R"re(<key>icon</key>\s*<string>([A-Za-z0-9_\-]+)</string>)re");
  // Asset names kept in named constants ("kSomethingImage = "name"").
  std::regex constant(R"re(k[A-Za-z0-9]*Image = "([A-Za-z0-9_\-]+)")re");
  std::set<std::string> names;
  // Walks a folder with its subfolders and adds the first group of every match to names, so each
  // pattern must keep the asset name in group 1. A folder that does not exist makes the iterator
  // throw, which fails the test.
  auto scan = [&](const std::filesystem::path& dir, const std::vector<std::string>& extensions, const std::regex& re) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      if (std::find(extensions.begin(), extensions.end(), entry.path().extension().string()) == extensions.end()) continue;
      std::ifstream in(entry.path());
      // The file is read as one string so that a match may span lines, as the icon key and its
      // value can.
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    }
  };
  std::filesystem::path top(VELK_SOURCE_DIR);
  scan(top / "src", {".cpp", ".h"}, named);
  scan(top / "src", {".cpp", ".h"}, constant);
  // The quoted .png pattern is tried in these three folders, while the two patterns above cover
  // all of src.
  for (const char* screens : {"src/uikit", "src/app", "src/console"}) scan(top / screens, {".cpp", ".h"}, png);
  scan(top / "resources", {".plist"}, icon);
  // Without any names the loop below would pass without having checked anything.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    // The manifest entry and the drawing are looked up separately, so the message tells which of
    // the two is absent.
    EXPECT_TRUE(velk::ui::ImageAssets::find(name)) << name << " is not in the asset manifest";
    EXPECT_TRUE(velk::ui::ImageAssets::picture(name)) << name << " has no picture";
  }
}

// The pictures are flat vector drawings of the manifest's sizes: nothing in
// them is written, named, fetched or run.
TEST_F(DemoTest, EveryPictureIsAPlainDrawingOfItsManifestSize) {
  int count = 0;
  // The iterator does not enter subfolders. Any entry that does not end in .svg, a folder
  // included, stops the test at the next assertion.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VELK_SOURCE_DIR) / "resources" / "images")) {
    std::string name = entry.path().stem().string();
    ASSERT_EQ(entry.path().extension(), ".svg") << name;
    ++count;
    std::ifstream in(entry.path());
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto asset = velk::ui::ImageAssets::find(name);
    ASSERT_TRUE(asset) << name << " is not in the asset manifest";
    // An asset of 40 by 40 must hold viewBox="0 0 40 40" written exactly so, with numbers in the
    // form formatNumber gives.
    std::string box = "viewBox=\"0 0 " + velk::ui::formatNumber(asset->size.width) + " " +
                      velk::ui::formatNumber(asset->size.height) + "\"";
    EXPECT_NE(svg.find(box), std::string::npos) << name << ": " << box;
    // The space before id= limits the match to an attribute named exactly id, so one that merely
    // ends in these letters passes.
    for (const char* banned : {" id=", "<text", "href", "<script", "<image", "url(", "<style"})
      EXPECT_EQ(svg.find(banned), std::string::npos) << name << " holds " << banned;
    EXPECT_LE(svg.size(), velk::ui::ImageAssets::kMaxPictureBytes) << name;
  }
  // A nearly empty folder would pass the loop, so a lower bound on the count is checked as well.
  EXPECT_GE(count, 60);
}

TEST_F(DemoTest, TheSettingsSampleIsAListFromItsLayoutFileWithItsSeparatorsAndOperations) {
  namespace sep = UITableViewCellSeperator;
  auto window = velk::uikit::showKitDemo();
  velk::ui::Driver driver;
  auto screen = std::dynamic_pointer_cast<VELKBaseTableViewController>(
      velk::uikit::showKitPage(driver, "VELKKitSettingsDemoViewController"));
  ASSERT_TRUE(screen);
  auto tv = screen->tableView();
  ASSERT_EQ(tv->numberOfSections(), 2);
  ASSERT_EQ(tv->numberOfRows(1), 5);
  EXPECT_TRUE(std::dynamic_pointer_cast<VELKStatusCell>(tv->cellForRow({0, 0})));
  EXPECT_TRUE(std::dynamic_pointer_cast<VELKSwitchCell>(tv->cellForRow({0, 1})));
  double w = tv->bounds().width();
  // The first row's top line spans the full width, and an inner row's starts at 14 and is shorter
  // by as much. The last row closes the section with a line at 47.5, half a point above 48. Row 3
  // has no bottom line, so the border to row 4 is not drawn twice.
  EXPECT_EQ(sep::findSubView(sep::kTopLineTag, *tv->cellForRow({1, 0}))->frame(), velk::ui::Rect(0, 0, w, 0.5));
  EXPECT_EQ(sep::findSubView(sep::kTopLineTag, *tv->cellForRow({1, 3}))->frame(), velk::ui::Rect(14, 0, w - 14, 0.5));
  EXPECT_EQ(sep::findSubView(sep::kBottomLineTag, *tv->cellForRow({1, 4}))->frame(), velk::ui::Rect(0, 47.5, w, 0.5));
  EXPECT_FALSE(sep::findSubView(sep::kBottomLineTag, *tv->cellForRow({1, 3})));
  ASSERT_TRUE(driver.selectRow(tv, 0, 0));
  EXPECT_EQ(ShowToast::currentToast(*screen)->detailsLabel()->text(), "无线设置: Orb-home");
  // The restart row shows the waiting screen over the list.
  ASSERT_TRUE(driver.selectRow(tv, 1, 1));
  EXPECT_EQ(velk::uikit::PopupPresenter::popupViewController(*screen)->className(), "VELKWaitingViewController");
  velk::uikit::returnToKitGallery(driver);
}

}  // namespace
