// Feedback: a comment of at most 240 characters and a way to be contacted,
// posted with the application's and the phone's versions to the cloud.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"

class VELKFeedbackInputCellDelegate {
 public:
  virtual ~VELKFeedbackInputCellDelegate() = default;
  virtual void textViewDidChange(velk::ui::TextView& v) {}
  virtual void textViewDidBeginEditing(velk::ui::TextView& v) {}
};

// The comment box with its placeholder and the characters-left counter.
class VELKFeedbackInputView : public velk::ui::View, public velk::ui::TextViewDelegate {
 public:
  static constexpr std::size_t kMaxLength = 240;
  explicit VELKFeedbackInputView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKFeedbackInputView"; }
  // Builds the parts; called once the view is owned.
  void build();

  std::shared_ptr<velk::ui::ImageView> bgView;
  std::shared_ptr<velk::ui::TextView> textView;
  std::shared_ptr<velk::ui::TextView> placeHolderView;
  std::shared_ptr<velk::ui::Label> countLabel;
  std::weak_ptr<VELKFeedbackInputCellDelegate> delegate;

  void layoutSubviews() override;
  bool shouldChangeText(velk::ui::TextView& v, velk::ui::TextRange range, const std::string& replacement) override;
  void textViewDidChange(velk::ui::TextView& v) override;
  void textViewDidBeginEditing(velk::ui::TextView& v) override;
  bool textViewShouldEndEditing(velk::ui::TextView& v) override;
};

class VELKFeedbackViewController : public VELKBaseViewController,
                                   public VELKFeedbackInputCellDelegate,
                                   public velk::ui::TextFieldDelegate {
 public:
  static constexpr std::size_t kMaxContactLength = 50;
  std::string className() const override { return "VELKFeedbackViewController"; }

  std::shared_ptr<velk::ui::ScrollView> scrollView;
  std::shared_ptr<VELKFeedbackInputView> feedbackInput;
  std::shared_ptr<velk::ui::TextField> textField;
  bool isLoading = false;

  void viewDidLoad() override;
  void rightNavItemPressed() override { sendFeedback(); }
  void sendFeedback();
  // The submission body for a comment and a contact.
  static nlohmann::json submissionBody(const std::string& feedback, const std::string& contact);

  bool textFieldShouldReturn(velk::ui::TextField& f) override;
  bool shouldChangeCharacters(velk::ui::TextField& f, velk::ui::TextRange range, const std::string& replacement) override;
};
