// The recurring button looks: a background colour per state, the same with an
// image and title that stay put, the wide action button of the account
// screens, a button with a two-line caption, and a round bordered button with
// an upper and a lower label.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/view/controls.h"

class KZColorButton : public velk::ui::Button {
 public:
  explicit KZColorButton(const velk::ui::Rect& frame = {});
  std::string className() const override { return "KZColorButton"; }

  // Set the normal colour right after making the button: every other state
  // without a colour of its own shows it.
  const std::optional<velk::ui::Color>& backgroundColor_Normal() const { return normal_; }
  const std::optional<velk::ui::Color>& backgroundColor_Highlighted() const { return highlighted_; }
  const std::optional<velk::ui::Color>& backgroundColor_Diabled() const { return disabled_; }
  const std::optional<velk::ui::Color>& backgroundColor_Selected() const { return selected_; }
  void setBackgroundColor_Normal(const velk::ui::Color& c);
  void setBackgroundColor_Highlighted(const velk::ui::Color& c);
  void setBackgroundColor_Diabled(const velk::ui::Color& c);
  void setBackgroundColor_Selected(const velk::ui::Color& c);
  // State 0 normal, 1 highlighted, 2 disabled, 4 selected; any other value stores nothing.
  void setBackgroundColorForState(const velk::ui::Color& c, unsigned state);

  void setHighlighted(bool h) override;
  void setEnabled(bool e) override;
  void setSelected(bool s) override;
  // Paints the colour of the current state: disabled over highlighted over
  // selected over normal. Without a normal colour the background goes clear.
  void checkStateColor();

 private:
  void store(std::optional<velk::ui::Color>& slot, const velk::ui::Color& c);
  std::optional<velk::ui::Color> normal_, highlighted_, disabled_, selected_;
};

class KZStaticButton : public KZColorButton {
 public:
  using KZColorButton::KZColorButton;
  std::string className() const override { return "KZStaticButton"; }
  // A button whose own image and title are fully transparent; the static ones show.
  static std::shared_ptr<KZStaticButton> buttonWithType(velk::ui::ButtonType type = velk::ui::ButtonType::Custom);

  // Made on first use: a 40 x 40 centred picture; a label whose frame the screen sets.
  std::shared_ptr<velk::ui::ImageView> staticImageView();
  std::shared_ptr<velk::ui::Label> staticTitleLabel();

  void setHighlighted(bool h) override;
  void setEnabled(bool e) override;

 private:
  std::shared_ptr<velk::ui::ImageView> staticImage_;
  std::shared_ptr<velk::ui::Label> staticTitle_;
};

class VELKLongButton : public velk::ui::Button {
 public:
  explicit VELKLongButton(const velk::ui::Rect& frame = {}) : Button(frame) {}
  std::string className() const override { return "VELKLongButton"; }
  // The stretched "device_admin_mark" background, white title of 17 points. Once.
  void doDefaultConfig();
};

class VELKTitleExtendButton : public velk::ui::Button {
 public:
  explicit VELKTitleExtendButton(const velk::ui::Rect& frame = {}) : Button(frame) {}
  std::string className() const override { return "VELKTitleExtendButton"; }
  // Made on first use from the button's size at that moment.
  std::shared_ptr<velk::ui::Label> titleExtendLabel();
  std::shared_ptr<velk::ui::Label> subTitleLabel();

 private:
  std::shared_ptr<velk::ui::Label> title_, subTitle_;
};

class VELKZQCircleButton : public velk::ui::Button {
 public:
  explicit VELKZQCircleButton(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKZQCircleButton"; }

  const velk::ui::Color& borderColor() const { return borderColor_; }
  void setBorderColor(const velk::ui::Color& c);
  double borderSize() const { return borderSize_; }
  void setBorderSize(double s);
  const std::shared_ptr<velk::ui::Label>& upLabel() const { return upLabel_; }
  const std::shared_ptr<velk::ui::Label>& downLabel() const { return downLabel_; }

  // The plain title; the two labels show only while it is empty.
  void setTitle(const std::string& title, unsigned state = velk::ui::StateNormal);
  void layoutSubviews() override;

 private:
  velk::ui::Color borderColor_ = velk::ui::Color::whiteColor();
  double borderSize_ = 3;
  std::shared_ptr<velk::ui::Label> upLabel_, downLabel_;
};
