// The one composite text input of the forms: a stretched input background,
// an icon or a short caption on the left, the text field, a show/hide button
// for passwords and an optional error line under the box. A password field is
// emptied and hidden when the application resigns active.
#pragma once

#include <memory>
#include <string>

#include "core/observer_proxy.h"
#include "platform/view/controls.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"

class CommonTextFiled;

class CommonTextFiledDelegate {
 public:
  virtual ~CommonTextFiledDelegate() = default;
  virtual void commonTextChanged(CommonTextFiled& field) {}
};

class CommonTextFiled : public velk::ui::View, public VELKObserverProxy {
 public:
  explicit CommonTextFiled(const velk::ui::Rect& frame);
  std::string className() const override { return "CommonTextFiled"; }

  // Set before doDefaultConfig.
  velk::ui::Image icon;
  std::string placeHolderStr;
  bool isSecureMode = false;
  bool attachErrIntroduce = true;
  std::weak_ptr<CommonTextFiledDelegate> delegate;

  bool isShowPsw() const { return isShowPsw_; }
  // A different value is stored and applied at once (after doDefaultConfig).
  void setIsShowPsw(bool show);
  void showPswByFlag(bool flag);
  const std::string& errString() const { return errString_; }
  // Shows a non-empty text in the error line (empties it otherwise) and
  // resets the field's text colour.
  void setErrString(const std::string& err);

  // Builds the inner views from the frame and properties of this moment. Once.
  void doDefaultConfig();

  const std::shared_ptr<velk::ui::Label>& prefixLabel() const { return prefixLabel_; }
  const std::shared_ptr<velk::ui::ImageView>& bgImageView() const { return bgImageView_; }
  const std::shared_ptr<velk::ui::TextField>& textFiled() const { return textFiled_; }
  const std::shared_ptr<velk::ui::Label>& introduceLabel() const { return introduceLabel_; }
  const std::shared_ptr<velk::ui::Button>& showBtn() const { return showBtn_; }

  // The show button's action.
  void showPsw(velk::ui::Button& button);
  void textFiledChanged();
  void endTextFiledEdit() {}

 private:
  std::shared_ptr<velk::ui::Label> prefixLabel_, introduceLabel_;
  std::shared_ptr<velk::ui::ImageView> bgImageView_;
  std::shared_ptr<velk::ui::TextField> textFiled_;
  std::shared_ptr<velk::ui::Button> showBtn_;
  bool isShowPsw_ = true;
  std::string errString_;
};

namespace UITextFieldSecureMode {
// Hides or shows the text; a field being edited keeps the keyboard and caret.
void setSecureMode(velk::ui::TextField& field, bool secure);
}  // namespace UITextFieldSecureMode

// A text field whose text sits 5 points in from both sides.
class VELKInsetsTextField : public velk::ui::TextField {
 public:
  using TextField::TextField;
  std::string className() const override { return "VELKInsetsTextField"; }
  velk::ui::Rect textRect(const velk::ui::Rect& bounds) const override;
  velk::ui::Rect editingRect(const velk::ui::Rect& bounds) const override;
};
