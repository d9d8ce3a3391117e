/*
 * Checks the conversion of an SVG to a PNG file through the external rsvg-convert program, on
 * success and on failure. Both tests are skipped where the program is not installed, and they
 * write below the folder named by VELK_HOME, which must be set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/render/png.h"
#include "platform/render/svg.h"
#include "render_fixture.h"

namespace velk::ui::test {
namespace {

using PngTest = RenderTest<velk::test::VirtualClockTest>;

std::filesystem::path outDir() {
  auto dir = std::filesystem::path(std::getenv("VELK_HOME")) / "pictures";
  std::filesystem::create_directories(dir);
  return dir;
}

TEST_F(PngTest, ConverterMakesAPngOfTheScreen) {
  if (!findRsvgConvert()) GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  buildScreen(true);
  // Texts a peer sent, markup and broken UTF-8 included, still give a readable file.
  auto odd = std::make_shared<Label>(Rect{10, 320, 300, 20});
  // The bytes ff and fe never occur in valid UTF-8, and the markup must be escaped, or the
  // converter would reject the whole SVG.
  odd->setText("<b>&amp; \xff\xfe end");
  window->addSubview(odd);
  auto path = outDir() / "screen.png";
  PngResult r = renderPng(renderScreenSvg(), path, 2);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(hasPngSignature(path));
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

TEST_F(PngTest, BrokenSvgIsAFailureWithTheConvertersReason) {
  if (!findRsvgConvert()) GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  auto path = outDir() / "broken.png";
  PngResult r = renderPng("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect", path);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.error.find("rsvg-convert exited"), std::string::npos) << r.error;
  // A failed conversion must leave no file behind that could pass for a picture.
  EXPECT_FALSE(std::filesystem::exists(path));
  // A folder that doesn't exist is reported as false, not created.
  EXPECT_FALSE(writePng(renderScreenSvg(), outDir() / "no-such-folder" / "x.png"));
}

}  // namespace
}  // namespace velk::ui::test
