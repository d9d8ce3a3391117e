// A screen to draw: a fresh application with one key window on a 320 x 568
// screen, and a small tree of the kinds of views the pictures must show.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/device.h"
#include "platform/view/driver.h"
#include "support/loop_fixture.h"

namespace velk::ui::test {

template <typename Clock>
class RenderTest : public Clock {
 protected:
  void SetUp() override {
    Clock::SetUp();
    setCurrentDevice(deviceProfile("320x568"));
    Application::shared().reset();
    ImageAssets::add("icon_router", {40, 40});
    // The test's own pictures: a router icon drawn in a 40 x 40 box.
    pictures = std::filesystem::temp_directory_path() / ("velk-render-pictures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(pictures);
    std::ofstream(pictures / "icon_router.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">)"
        << R"(<rect x="4" y="12" width="32" height="18" rx="4" fill="#2e6bbe"/></svg>)";
    ImageAssets::setPictureFolder(pictures);
    window = std::make_shared<Window>();
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    Application::shared().reset();
    window.reset();
    ImageAssets::reset();
    std::error_code ec;
    std::filesystem::remove_all(pictures, ec);
    Clock::TearDown();
  }

  std::filesystem::path pictures;

  // A coloured panel, a Chinese label, an image, a gradient and a button that
  // counts its taps; a text field when asked.
  void buildScreen(bool withField = false) {
    panel = std::make_shared<View>(Rect{10, 20, 100, 50});
    panel->setBackgroundColor(Color::rgb(46, 107, 190));
    panel->layer().cornerRadius = 8;
    panel->layer().borderWidth = 2;
    panel->layer().borderColor = Color::rgb(241, 241, 241);
    window->addSubview(panel);

    label = std::make_shared<Label>(Rect{10, 80, 300, 30});
    label->setText("路由器状态");
    label->setFont(Font::system(17));
    label->setTextColor(Color::rgb(68, 68, 68));
    label->setTextAlignment(TextAlignment::Center);
    window->addSubview(label);

    auto image = std::make_shared<ImageView>(Rect{20, 120, 40, 40});
    image->setImage(Image::named("icon_router"));
    window->addSubview(image);

    auto gradient = std::make_shared<GradientLayer>();
    gradient->frame = {0, 0, 100, 50};
    gradient->colors = {Color::rgb(255, 255, 255, 0), Color::rgb(0, 0, 0, 0.5)};
    auto shade = std::make_shared<View>(Rect{110, 120, 100, 50});
    shade->layer().addSublayer(gradient);
    window->addSubview(shade);

    button = std::make_shared<Button>(Rect{100, 200, 120, 44});
    button->setTitle("登录");
    button->setTitleColor(Color::whiteColor());
    button->setBackgroundColor(Color::rgb(66, 139, 239));
    button->addTarget(this, [this](Control&) { ++taps; }, TouchUpInside);
    window->addSubview(button);

    if (withField) {
      field = std::make_shared<TextField>(Rect{20, 260, 280, 40});
      field->setAccessibilityIdentifier("password");
      field->setPlaceholder("请输入密码");
      field->borderStyle = TextBorderStyle::RoundedRect;
      window->addSubview(field);
    }
    View::runUpdatePass();
  }

  std::shared_ptr<Window> window;
  std::shared_ptr<View> panel;
  std::shared_ptr<Label> label;
  std::shared_ptr<Button> button;
  std::shared_ptr<TextField> field;
  int taps = 0;
};

}  // namespace velk::ui::test
