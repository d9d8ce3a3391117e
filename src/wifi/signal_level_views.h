// The two views of the radio power screen: a slider with three stops and a
// name over each, which snaps to the nearest stop on release and reports it;
// and the coloured header above it with faint rings, radio waves whose reach
// grows with the stop, the level's name and description, and an error text
// in their place when the router cannot be reached.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/observer_proxy.h"
#include "platform/view/widgets.h"
#include "uikit/effects.h"
#include "uikit/halo_views.h"

class VELKSignalAdjustingControlView;

class VELKSignalAdjustingControlViewDelegate {
 public:
  virtual ~VELKSignalAdjustingControlViewDelegate() = default;
  virtual void adjustControl(VELKSignalAdjustingControlView& control, int position) = 0;
};

class VELKSignalAdjustingControlView : public velk::ui::View {
 public:
  VELKSignalAdjustingControlView(const velk::ui::Rect& frame, std::vector<std::string> titles);
  std::string className() const override { return "VELKSignalAdjustingControlView"; }

  const std::vector<std::string>& titleArray() const { return titleArray_; }
  int position() const { return position_; }
  std::weak_ptr<VELKSignalAdjustingControlViewDelegate> delegate;
  const std::shared_ptr<velk::ui::ImageView>& bgView() const { return bgView_; }
  const std::shared_ptr<velk::ui::ImageView>& adjustImageView() const { return adjustImageView_; }
  const std::vector<std::shared_ptr<velk::ui::Label>>& titleLabels() const { return titleLabels_; }

  // A new stop slides the thumb there in 0.3 s (at once when not animated);
  // the stop it has already changes nothing. The delegate is not told.
  void setPosition(int position);
  void setPosition(int position, bool animation);

  // A touch's x in the track's coordinates: dragging moves the thumb there
  // (kept 15 points inside the track); a release snaps it to the nearest stop
  // and tells the delegate, every time.
  void update(double trackX, bool end);
  void updatePosition(double duration);

  bool touchesBegan(velk::ui::Point local) override;
  void touchesMoved(velk::ui::Point local, bool inside) override;
  void touchesEnded(velk::ui::Point local, bool inside) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  void placeThumb(double trackX);
  std::vector<std::string> titleArray_;
  int position_ = -1;
  std::shared_ptr<velk::ui::ImageView> bgView_, adjustImageView_;
  std::vector<std::shared_ptr<velk::ui::Label>> titleLabels_;
};

// Three faint rings around the point 25 points below the middle.
class CirecleLineView : public velk::ui::View {
 public:
  explicit CirecleLineView(const velk::ui::Rect& frame);
  std::string className() const override { return "__CirecleLineView"; }
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;
};

class VELKSignalAdjustingHeaderView : public velk::ui::View, public VELKObserverProxy {
 public:
  explicit VELKSignalAdjustingHeaderView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKSignalAdjustingHeaderView"; }

  std::shared_ptr<VELKGradientView> bgGradientView;
  std::shared_ptr<VELKRadioWaveView> waveView;
  std::shared_ptr<velk::ui::Label> titleView;
  std::shared_ptr<velk::ui::Label> introduceLabel;
  std::shared_ptr<velk::ui::Label> errorLabel;
  const std::string& errMsg() const { return errMsg_; }
  int strength() const { return waveView->currentWavsShow(); }

  // The level of a stop: waves, name, description and colours.
  void setStrength(int stop);
  // A text hides name and description and shows the text; none brings them back.
  void setErrMsg(const std::string& text);
  void startAnimation();
  void endAnimation();

 private:
  std::string errMsg_;
};
