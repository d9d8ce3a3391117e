// The About screen (logo with the application's version, the official
// microblog account, the legal notice with its two links) and the statement
// page that shows the privacy statement or the licence agreement.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"

// A picture with a caption under it.
class VELKImageIntroduceView : public velk::ui::View {
 public:
  // Both subviews are made here, so label() and bannerImageView() can be used as soon as the view
  // exists.
  explicit VELKImageIntroduceView(const velk::ui::Rect& frame = {});
  std::string className() const override { return "VELKImageIntroduceView"; }
  const std::shared_ptr<velk::ui::ImageView>& bannerImageView() const { return banner_; }
  const std::shared_ptr<velk::ui::Label>& label() const { return label_; }
  void layoutSubviews() override;

 private:
  std::shared_ptr<velk::ui::ImageView> banner_;
  std::shared_ptr<velk::ui::Label> label_;
  // Size of the constructor's first picture, used by every layout in place of the current
  // picture's size.
  velk::ui::Size bannerSize_;
};

// Acts as data source and delegate of its own table, and must be owned by a shared_ptr before its
// view loads.
class VELKAboutViewController : public VELKBaseViewController,
                                public velk::ui::TableViewDataSource,
                                public velk::ui::TableViewDelegate {
 public:
  // The product's official account page on the microblog service.
  static constexpr const char* kOfficialMicroblogURL = "https://microblog.invalid/orbrouter";

  std::string className() const override { return "VELKAboutViewController"; }
  // Null until viewDidLoad has run.
  std::shared_ptr<velk::ui::TableView> tableView;

  void viewDidLoad() override;
  void leftNavItemPressed() override;
  // Row 0 is the logo and row 1 the microblog link. The height, cell and selection methods test
  // these numbers, so a new row means changing them together.
  int numberOfRows(velk::ui::TableView& tv, int section) override { return 2; }
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  void willDisplayCell(velk::ui::TableView& tv, velk::ui::TableViewCell& cell, velk::ui::IndexPath ip) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  void openURL(const std::optional<std::string>& url);
  static std::shared_ptr<velk::ui::Label> createLabelWithTextColor(const velk::ui::Color& color,
                                                                   const velk::ui::Font& font,
                                                                   const std::string& text);
  // Run once by viewDidLoad; a second call would add another footer over the first.
  void loadCopyRight();
  void openPrivacy();
  void openAgreement();

  const std::shared_ptr<velk::ui::View>& footer() const { return footer_; }

 private:
  std::shared_ptr<velk::ui::View> footer_;
};

// The caller sets the title and statements first. The text is copied into the view once, so later
// changes to statements do not show.
class VELKLicenseAgreementsViewController : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKLicenseAgreementsViewController"; }
  // None gives an empty page, not an error.
  std::optional<std::string> statements;
  std::shared_ptr<velk::ui::TextView> statementsTextView;
  void viewDidLoad() override;
};
