// A picker wheel of one column: a long list of rows of which the selected one
// sits in the middle between two rows above and two below; a tap on one of
// those selects it. The pickers of the reboot schedule turn through repeated
// names or numbers with it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/view/controls.h"
#include "platform/view/widgets.h"

namespace velk::network {

class WheelView : public ui::View {
 public:
  explicit WheelView(const ui::Rect& frame);
  std::string className() const override { return "WheelView"; }

  int rowCount = 0;
  double rowHeight = 50;
  ui::Font font = ui::Font::system(18);
  std::function<std::string(int row)> titleForRow;

  int selectedRow() const { return selected_; }
  // Rows outside the wheel are taken to its nearest end.
  void selectRow(int row);
  void layoutSubviews() override;
  std::vector<std::string> dumpFacts() const override;

 private:
  void refresh();
  int selected_ = 0;
  std::vector<std::shared_ptr<ui::Button>> rows_;
  std::shared_ptr<ui::View> bandTop_, bandBottom_;
};

}  // namespace velk::network
