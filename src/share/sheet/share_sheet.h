// The share sheet: a panel at the bottom of a pop-up with a title, an
// optional holiday tip line, a paged grid of the configured targets and a
// cancel button. The screen that shares is its delegate: it runs the share
// through the executor and either closes the sheet or shows why not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/view/controller.h"
#include "platform/view/controls.h"
#include "platform/view/widgets.h"
#include "share/kz_share.h"
#include "uikit/page_box.h"

class KZShareCommonViewController;

class KZShareCommonViewControllerDelegate {
 public:
  virtual ~KZShareCommonViewControllerDelegate() = default;
  virtual void viewController(KZShareCommonViewController& sheet, std::int32_t plat) = 0;
};

class KZShareCell : public VELKBoxViewCell {
 public:
  KZShareCell();
  std::string className() const override { return "KZShareCell"; }
  velk::ui::Image normalImage, pressImage;
  void setNormalImage(const velk::ui::Image& image);
  void itemTouchedDown() override;
  void itemTouchedUpInside() override;
  void itemTouchedUpOutside() override;
  void itemTouchedCancel() override;
};

class KZShareCommonViewController : public velk::ui::ViewController,
                                    public VELKBoxViewDataSource,
                                    public VELKBoxViewDelegate {
 public:
  std::string className() const override { return "KZShareCommonViewController"; }

  std::string titleStr;
  KZShareInfo info;
  std::weak_ptr<KZShareCommonViewControllerDelegate> delegate;
  // The screen that presented the sheet keeps its share reaction here.
  std::shared_ptr<KZShareCommonViewControllerDelegate> ownedDelegate;
  bool showNewYearTips = false;

  const std::shared_ptr<velk::ui::View>& contentView() const { return contentView_; }
  const std::shared_ptr<VELKPageBoxView>& pageBoxView() const { return pageBoxView_; }
  const std::shared_ptr<velk::ui::Label>& tipLabel() const { return tipLabel_; }
  const std::shared_ptr<velk::ui::Button>& cancelButton() const { return cancelButton_; }

  void viewDidLoad() override;
  void setupUIs();
  void cancel();

  long numberOfItems() override;
  std::shared_ptr<VELKBoxViewCell> boxViewCellAtIndex(VELKPageBoxView& boxView, long index) override;
  void boxViewDidSelectCellAtIndex(VELKPageBoxView& boxView, long index) override;

 private:
  std::shared_ptr<velk::ui::View> contentView_;
  std::shared_ptr<VELKPageBoxView> pageBoxView_;
  std::shared_ptr<velk::ui::Label> titleLabel_, tipLabel_;
  std::shared_ptr<velk::ui::Button> cancelButton_;
};

// What any screen does to share: presents the sheet over itself (a bottom
// sheet) with the screen as the sheet's delegate.
namespace ShareCategory {
std::shared_ptr<KZShareCommonViewController> shareMessage(velk::ui::ViewController& vc, const std::string& title,
                                                          const KZShareInfo& shareInfo);
// The delegate side: -1 closes the sheet; any other id runs the share; a
// refusal text is shown on the sheet for 2 s and the sheet stays.
void viewControllerPlat(velk::ui::ViewController& vc, KZShareCommonViewController& sheet, std::int32_t plat);
}  // namespace ShareCategory

// The services' reply notices as a 1.5-s text HUD on the key window.
void installShareReplyNotices();
