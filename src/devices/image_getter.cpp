/*
 * Maps numeric kinds, model ids, quality levels and breakdown codes to picture names and loads the
 * pictures by name. An unknown kind or level gives the empty image, while an unknown model or
 * breakdown code gets a default picture. The shared getter reads its model table once, and only
 * deviceModelIcon searches it.
 */
#include "devices/image_getter.h"

#include "api/json_api_records.h"
#include "core/file_manager.h"
#include "core/json_value.h"
#include "platform/plist.h"

using velk::ui::Image;

namespace {

// The picture of a name, or the empty image when the name has none.
Image picture(const std::string& name) {
  Image image = Image::named(name);
  return image.isEmpty() ? Image() : image;
}

}  // namespace

// Anything but an array becomes an empty one, so deviceModelIcon can loop over the table without
// checking its type.
VELKImageGetter::VELKImageGetter(nlohmann::json table)
    : deviceMathmentArray_(table.is_array() ? std::move(table) : nlohmann::json::array()) {}

const VELKImageGetter& VELKImageGetter::shareInstance() {
  // Built on the first call and kept until the process ends, so returned references stay valid. A
  // missing or unreadable table leaves the phone picture for model 1001 too.
  static const VELKImageGetter* getter = [] {
    auto path = VELKFileManager::shareInstance().getFilePathInMainBundle("devicematchment.plist");
    auto table = path ? velk::plist::readFile(*path) : std::nullopt;
    return new VELKImageGetter(table ? *table : nlohmann::json::array());
  }();
  return *getter;
}

Image VELKImageGetter::getDeviceIconByType(std::int64_t type, bool enable) {
  const char* name = type == 0 ? "device_icon_phone" : type == 1 ? "device_icon_pad" : type == 2 ? "device_icon_pc" : nullptr;
  if (!name) return Image();
  return picture(std::string(name) + (enable ? "" : "_gray"));
}

Image VELKImageGetter::deviceModelIcon(std::int64_t modelId) const {
  if (modelId == 1001) {
    for (const auto& entry : deviceMathmentArray_) {
      if (!entry.is_object()) continue;
      auto id = entry.find("device_model_id");
      if (id == entry.end() || !id->is_number() || velk::jsonv::integer(*id) != 1001) continue;
      auto icon = entry.find("device_icon");
      if (icon != entry.end() && icon->is_string()) {
        Image image = picture(icon->get<std::string>());
        if (!image.isEmpty()) return image;
      }
      // The first entry with id 1001 decides: without a usable picture it falls through to the
      // phone, and later entries are not tried.
      break;
    }
  }
  return picture("device_icon_phone");
}

Image VELKImageGetter::getDeviceModelIconById(std::int64_t modelId) { return shareInstance().deviceModelIcon(modelId); }

Image VELKImageGetter::imageForChannelQualityLevel(std::int64_t level) {
  if (level < 1 || level > 5) return Image();
  // The number runs against the level: 1 gives "home_wifi04" and 5 gives "home_wifi00".
  return picture("home_wifi0" + std::to_string(5 - level));
}

Image VELKImageGetter::imageForBreakdownError(std::int64_t code) {
  const char* name = "home_yichang_ic_03";
  if (code == 2 || code == 3) name = "home_yichang_ic_01";
  else if (code == 6 || code == 7) name = "home_yichang_ic_02";
  else if (code >= 646 && code <= 649) name = "home_yichang_ic_04";
  else if (code == 691) name = "home_yichang_ic_05";
  return picture(name);
}

std::string VELKImageGetter::getShowNameFromDevice(const VELKRouterJoiningDevice& d) {
  if (!d.alias.empty()) return d.alias;
  // These three ids show end_name even when it is empty. Other non-zero ids show end_type, and id
  // 0 falls back to end_name when end_type is empty.
  if (d.end_type_id == 1 || d.end_type_id == 1001 || d.end_type_id == 2001) return d.end_name;
  if (d.end_type_id != 0) return d.end_type;
  return d.end_type.empty() ? d.end_name : d.end_type;
}
