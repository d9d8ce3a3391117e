// The tab bar and the tab bar controller: a row of items at the bottom of the
// screen (picture above title, an optional badge) and the screens they switch
// between. A badge with an empty text is a bare red mark; with a text, a red
// pill holding it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/controller.h"
#include "platform/view/widgets.h"

namespace velk::ui {

struct TabBarItem {
  std::string title;
  Image image, selectedImage;
  // None: no badge; "": a bare mark; otherwise the text in the badge.
  std::optional<std::string> badgeValue;
};

class TabBar : public View {
 public:
  static constexpr double kHeight = 49;

  explicit TabBar(const Rect& frame = {});
  std::string className() const override { return "TabBar"; }

  std::vector<TabBarItem>& items() { return items_; }
  const std::vector<TabBarItem>& items() const { return items_; }
  void setItems(std::vector<TabBarItem> items);
  int selectedIndex() const { return selected_; }
  void setSelectedIndex(int index);
  // Sets the badge of an item and redraws; an index outside the items is ignored.
  void setBadgeValue(int index, std::optional<std::string> value);
  Color tintColor = Color::rgb(46, 107, 190);
  Color unselectedColor = Color::rgb(153, 153, 153);

  // The item rectangle in the bar's coordinates.
  Rect itemFrame(int index) const;
  // The badge's rectangle for an item (empty when it has none).
  Rect badgeFrame(int index) const;
  // Called with the index of a tapped item.
  std::function<void(int)> onSelect;

  bool touchesBegan(Point local) override { return true; }
  void touchesEnded(Point local, bool inside) override;
  void draw(DrawContext& ctx, const Rect& rect) override;
  std::vector<std::string> shownTexts() const override;
  std::vector<Image> shownImages() const override;
  std::vector<std::string> dumpFacts() const override;

 private:
  std::vector<TabBarItem> items_;
  int selected_ = 0;
};

class TabBarController;

class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  virtual bool shouldSelectViewController(TabBarController& tabs, ViewController& vc) { return true; }
  virtual void didSelectViewController(TabBarController& tabs, ViewController& vc) {}
};

class TabBarController : public ViewController {
 public:
  TabBarController() = default;
  std::string className() const override { return "TabBarController"; }

  // One item per screen: its title and, when given, the pictures.
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> list, std::vector<TabBarItem> items = {});
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
  std::shared_ptr<ViewController> selectedViewController() const;
  int selectedIndex() const { return selected_; }
  // Shows the screen of the index (an index outside the list is ignored).
  void setSelectedIndex(int index);
  const std::shared_ptr<TabBar>& tabBar() const { return tabBar_; }
  void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { delegate_ = std::move(d); }

  void loadView() override;
  void viewWillLayoutSubviews() override;
  std::vector<std::shared_ptr<ViewController>> childrenForAppearanceForwarding() const override;
  ViewController* childViewControllerForStatusBarHidden() const override { return selectedViewController().get(); }
  ViewController* childViewControllerForStatusBarStyle() const override { return selectedViewController().get(); }

 private:
  void showSelected(int previous);
  void userSelected(int index);
  std::vector<std::shared_ptr<ViewController>> tabs_;
  std::shared_ptr<TabBar> tabBar_;
  int selected_ = 0;
  std::weak_ptr<TabBarControllerDelegate> delegate_;
};

// The nearest tab bar controller among the screen's ancestors, or null.
std::shared_ptr<TabBarController> tabBarControllerOf(const ViewController& vc);

}  // namespace velk::ui
