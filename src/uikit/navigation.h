// The one navigation stack of the application and the bar every screen draws
// for itself. The platform's own bar stays hidden; each screen fills its
// VELKNavigationBar with one call (styledBar).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/view/controller.h"
#include "platform/view/controls.h"

class VELKNavigationController : public velk::ui::NavigationController {
 public:
  VELKNavigationController();
  explicit VELKNavigationController(const std::shared_ptr<velk::ui::ViewController>& root);
  std::string className() const override { return "VELKNavigationController"; }

  // The process-wide look of the platform bar, set once before any screen exists.
  static void initialize();

  void viewDidLoad() override;
  bool disabelInteractivePopGestureRecognizer() const { return disabelInteractivePopGestureRecognizer_; }
  // YES turns the swipe-back gesture off.
  void setDisabelInteractivePopGestureRecognizer(bool disable);
  // The status-bar style that the status table gives for the top screen's class.
  int preferredStatusBarStyle() const override;

 private:
  bool disabelInteractivePopGestureRecognizer_ = false;
};

// Status-bar text colour by screen class.
class VELKStatusTextColorUtility {
 public:
  static VELKStatusTextColorUtility& sharedInstance();
  // "Black", "White" or none for a class absent from the table.
  std::optional<std::string> getColorState(const std::string& className) const;
  // 0 (dark text) for "Black", 1 (light text) otherwise.
  int getStatusBarStyleByViewControllerName(const std::string& className) const;

 private:
  VELKStatusTextColorUtility();
  std::map<std::string, std::string> colorDic_;
};

class VELKNavigationBar : public velk::ui::View {
 public:
  // One element of styledBar: a text, a picture, a view placed as it is, or a
  // pair of pictures (normal, highlighted).
  using BarElement = std::variant<std::monostate, std::string, velk::ui::Image, std::shared_ptr<velk::ui::View>,
                                  std::vector<velk::ui::Image>>;
  using Action = std::function<void()>;

  explicit VELKNavigationBar(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKNavigationBar"; }

  // The back arrow's pair of pictures (normal, highlighted), the usual left element.
  static BarElement backElement() {
    return std::vector<velk::ui::Image>{velk::ui::Image::named("topbar_ic_back"),
                                        velk::ui::Image::named("topbar_ic_back_pre")};
  }

  void setBackgroundImage(const velk::ui::Image& image);
  const std::shared_ptr<velk::ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }

  // Side 0 left, 1 right; other sides are ignored. The action must hold its
  // receiver weakly; the target only names the registration.
  void addTarget(const void* target, Action action, int ofSide);
  template <typename T>
  void addTarget(const std::shared_ptr<T>& target, void (T::*action)(), int ofSide) {
    std::weak_ptr<T> weak = target;
    addTarget(static_cast<const void*>(target.get()), [weak, action] {
      if (auto t = weak.lock()) ((*t).*action)();
    }, ofSide);
  }

  void setLeftBarButtonItem(const std::shared_ptr<velk::ui::View>& item);
  void setRightBarButtonItem(const std::shared_ptr<velk::ui::View>& item);
  void setTitleView(const std::shared_ptr<velk::ui::View>& view);
  const std::shared_ptr<velk::ui::View>& leftBarButtonItem() const { return leftBarButtonItem_; }
  const std::shared_ptr<velk::ui::View>& rightBarButtonItem() const { return rightBarButtonItem_; }
  const std::shared_ptr<velk::ui::View>& titleView() const { return titleView_; }

  // A button with the text and pictures, placed left (0) or right (1).
  void setBarButtonItemText(const std::string& text, const velk::ui::Image& withNormImage,
                            const velk::ui::Image& andHighlightImage, int atSide);
  // A title label in the colour (white when none).
  void setTitle(const std::string& title, std::optional<velk::ui::Color> withTextColor = std::nullopt);
  // [left, title, right]; shorter lists allowed.
  void styledBar(const std::vector<BarElement>& items);
  // The y that centres the view in the 44-point area below the status bar.
  double getYPositionInNavigationBar(const velk::ui::View& view) const;

  void layoutSubviews() override;

 private:
  enum class Place { Left, Right, Title };
  void place(Place where, const std::shared_ptr<velk::ui::View>& view);
  void styledItem(const BarElement& e, int side);

  std::shared_ptr<velk::ui::ImageView> backgroundImageView_;
  const void* leftTarget_ = nullptr;
  Action leftAction_;
  const void* rightTarget_ = nullptr;
  Action rightAction_;
  std::shared_ptr<velk::ui::View> leftBarButtonItem_, rightBarButtonItem_, titleView_;
};

// Fills the platform bar for the few screens that use it.
namespace CustomNavBar {
void setNavbarBgImage(velk::ui::ViewController& vc, const velk::ui::Image& image);
void setLeftButtonWithTitle(velk::ui::ViewController& vc, const std::string& title, std::function<void()> action);
void setRightButtonWithTitle(velk::ui::ViewController& vc, const std::string& title, std::function<void()> action);
void setLeftButtonWithImage(velk::ui::ViewController& vc, const velk::ui::Image& image,
                            const velk::ui::Image& hImage, std::function<void()> action);
void setRightButtonWithImage(velk::ui::ViewController& vc, const velk::ui::Image& image,
                             const velk::ui::Image& hImage, std::function<void()> action);
// A segmented title control of 150 x 44 points; the action gets the chosen index.
std::shared_ptr<velk::ui::SegmentedControl> setTitles(velk::ui::ViewController& vc,
                                                      const std::vector<std::string>& titles, int selectAtIndex,
                                                      std::function<void(int)> action);
// A plain back button with the title, for the screens pushed above this one.
void setBackButtonWithTitle(velk::ui::ViewController& vc, const std::string& title);
void setNavbarTitleView(velk::ui::ViewController& vc, const std::shared_ptr<velk::ui::View>& view);
}  // namespace CustomNavBar

// Tab badges of the screen's tab bar.
namespace VELKTabbarBadge {
// Hidden clears the badge of the item at the index; otherwise the item shows a
// bare badge mark (an empty badge text). An index outside the items changes nothing.
void tabbarBadgeAtIndex(velk::ui::ViewController& vc, long index, bool Hidden);
}  // namespace VELKTabbarBadge
