// Pictures of the headless view tree as SVG.
//
// The picture follows the layer tree back to front: windows by level, then
// each layer with its shadow, background, gradient or shape, contents image,
// the view's drawn display list and the built-in controls that draw nothing
// themselves (switch, segmented control, slider, page control, spinner, text
// field border, cell accessories), then its sublayers (clipped when the layer
// clips) and finally its border. Hidden layers and layers faded out to zero are
// left out with their sublayers; opacity applies to the whole group.
//
// Images are named resources whose pictures are free, so an asset is drawn as
// a box of the image's frame with its name written inside; solid images as
// their colour; snapshots as their recorded content.
//
// The output is deterministic: element ids are numbered in drawing order
// ("v1" layers, "c1" clips, "g1" gradients, "s1" shadow filters) and numbers
// are written with at most two decimals, so two renders of the same tree are
// byte for byte equal.
//
// Main thread only: rendering first runs the pending layout and drawing pass.
#pragma once

#include <string>

#include "platform/view/application.h"
#include "platform/view/view.h"

namespace velk::ui {

// Fonts asked for by the pictures; the CJK faces come first so Chinese texts show.
inline constexpr const char* kSvgFontFamily = "'Noto Sans CJK SC','WenQuanYi Zen Hei','Droid Sans Fallback',sans-serif";

struct SvgOptions {
  // Painted under everything (the screen where no window covers it).
  Color background = Color::whiteColor();
};

// What the screen shows now: every shown window of the application by level,
// in a picture of the screen's size.
std::string renderScreenSvg(const SvgOptions& options = {});
// One view and everything above it in its tree, in a picture of the view's size.
std::string renderViewSvg(View& view, const SvgOptions& options = {});

}  // namespace velk::ui
