// Small pieces the storage screens share: the storage request, the grey
// section header, the sliding bottom bar, weak references to a screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "api/storage_commands.h"
#include "core/weborb_family.h"
#include "platform/view/controller.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/segment_controls.h"

namespace velk::storage_screens::parts {

inline ui::Color grey(int level) { return ui::Color::rgb(level, level, level); }

// A storage action through the dispatcher (the local-only command or the one
// the cloud carries); the WebOrb parser when none is given.
void sendStorage(bool localOnly, std::int64_t action, nlohmann::json parameters,
                 std::shared_ptr<VELKBaseHttpParser> parser, VELKSuccessBlock ok, VELKFailureBlock bad);

// A section header in the page's grey with an optional grey caption.
std::shared_ptr<ui::View> headerView(double width, double height, const std::string& text);
void setBarButtonsEnabled(VELKNavigationBar& bar, bool leftEnabled, bool rightEnabled);
// Slides a bottom bar of the height into the tab bar controller's view (over
// the tab bar), or out of it and off the view.
void slideFooter(const std::shared_ptr<ui::View>& footer, ui::ViewController& host, double height, bool in);

// The chosen button of a two-button segment keeps its blue title while the segment is disabled.
void keepSegmentTitles(VELKSegmentControll& segment);

template <typename T>
std::weak_ptr<T> weakSelf(T& self) {
  return std::static_pointer_cast<T>(self.shared_from_this());
}

}  // namespace velk::storage_screens::parts
