// The containers that pop-ups are built on: a single-page panel with a close
// button, a rounded container hosting another controller (usually a
// navigation stack of wizard pages), and the base of those pages.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "uikit/base_view_controller.h"

class VELKBasePopViewController : public VELKBaseViewController, public velk::ui::TextFieldDelegate {
 public:
  using VELKBaseViewController::VELKBaseViewController;
  ~VELKBasePopViewController() override;
  std::string className() const override { return "VELKBasePopViewController"; }

  // The joined Wi-Fi's information, read again each time the pop-up comes on screen.
  nlohmann::json wifiInfo = nlohmann::json::object();
  std::weak_ptr<VELKBasePopViewControllerDelegate> delegate;
  const std::shared_ptr<velk::ui::View>& contentView() const { return contentView_; }
  const std::shared_ptr<velk::ui::Button>& closeBtn() const { return closeBtn_; }
  const std::shared_ptr<velk::ui::Button>& closeClickButton() const { return closeClickButton_; }

  // Builds the panel; subclasses call it first and build on contentView.
  virtual void setUpUI();
  // A still scroll view over the whole panel, under the close image, holding
  // one light-grey rounded page; the page is returned for the pop-up's content.
  std::shared_ptr<velk::ui::View> addGreyPage(std::shared_ptr<velk::ui::ScrollView>& scroll);
  virtual void loadData() {}
  // Tells the delegate that the pop-up wants to close, with no result.
  virtual void close();
  std::string getSSID() const;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void handleForgroundEvent() override { loadData(); }

  // The panel's margins on this screen.
  static double verticalMargin();
  static double horizontalMargin(double viewWidth);

 protected:
  std::shared_ptr<velk::ui::View> contentView_;
  std::shared_ptr<velk::ui::Button> closeBtn_, closeClickButton_;
};

class VELKPopChildViewController : public VELKBaseViewController {
 public:
  using VELKBaseViewController::VELKBaseViewController;
  std::string className() const override { return "VELKPopChildViewController"; }

  bool viewHasAdd = false;
  // YES: the picture "guide_windows_bg" behind the page; NO: a vertical gradient.
  bool showCustomBG = false;

  void viewDidLoad() override;
  // The nearest enclosing VELKBasePopViewController, walking parents (or the
  // presenting screen where there is no parent); none when the walk ends.
  std::shared_ptr<VELKBasePopViewController> rootPopViewController() const;
  const std::shared_ptr<velk::ui::View>& backgroundView() const { return backgroundView_; }

 private:
  std::shared_ptr<velk::ui::View> backgroundView_;
};

class VELKPopViewController : public VELKBasePopViewController {
 public:
  // Defaults: spaceTopBottom 80, spaceLeftRight 18, showClose YES; the
  // controller becomes its child.
  static std::shared_ptr<VELKPopViewController> initWithContentViewController(
      const std::shared_ptr<velk::ui::ViewController>& content);
  VELKPopViewController() = default;
  std::string className() const override { return "VELKPopViewController"; }

  const std::shared_ptr<velk::ui::ViewController>& contentViewController() const { return content_; }
  bool showClose() const { return showClose_; }
  void setShowClose(bool show);
  double spaceTopBottom() const { return spaceTopBottom_; }
  void setSpaceTopBottom(double v) { spaceTopBottom_ = v; }
  double spaceLeftRight() const { return spaceLeftRight_; }
  void setSpaceLeftRight(double v) { spaceLeftRight_ = v; }
  const std::shared_ptr<velk::ui::ImageView>& closeImageView() const { return closeImage_; }
  const std::shared_ptr<velk::ui::Button>& closeTapButton() const { return closeTap_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool shouldAutomaticallyForwardAppearanceMethods() const override { return false; }

 private:
  velk::ui::Size containerSize() const;
  std::shared_ptr<velk::ui::ViewController> content_;
  bool showClose_ = true;
  double spaceTopBottom_ = 80, spaceLeftRight_ = 18;
  std::shared_ptr<velk::ui::ImageView> closeImage_;
  std::shared_ptr<velk::ui::Button> closeTap_;
};

// The administrator-password pop-up of the router session, as far as every
// screen needs it: shown by the password prompt, optionally with its welcome
// part; it reports 1 after a successful login and nothing when closed.
class VELKLocalLoginViewController : public VELKBasePopViewController {
 public:
  using VELKBasePopViewController::VELKBasePopViewController;
  std::string className() const override { return "VELKLocalLoginViewController"; }
  bool shouldShowWelcome() const { return shouldShowWelcome_; }
  void setShouldShowWelcome(bool show) { shouldShowWelcome_ = show; }
  void setUpUI() override;

 private:
  bool shouldShowWelcome_ = false;
};
