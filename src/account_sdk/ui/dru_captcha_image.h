// The captcha picture of the account service as an image the view layer can
// draw: the PNG's dark pixels become filled rectangles.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/view/graphics.h"

// The grey levels of an 8-bit PNG (grey, grey+alpha, RGB or RGBA); nothing when
// the bytes are no such PNG or larger than 512 x 512 pixels.
struct DRUGreyBitmap {
  int width = 0, height = 0;
  std::string pixels;  // width * height grey levels, row by row
};
std::optional<DRUGreyBitmap> druDecodePng(const std::string& png);

// The picture of the captcha reply's "imgData" (bytes as JSON binary, or
// text); a plain white box when it does not decode.
velk::ui::Image druCaptchaImage(const nlohmann::json& imgData);
