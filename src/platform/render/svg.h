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
// An asset is drawn from its picture, the SVG file of the same name among the
// resources (ImageAssets::picture), once in the definitions and then placed
// where it shows; a stretchable asset keeps its caps and stretches between
// them. An asset without a picture is a marked box with nothing written in it,
// and the report names it (the tests fail on it). Solid images are drawn as
// their colour, snapshots as their recorded content, PNG and JPEG pictures
// carried in a data address (Image::picture) as they are, and pictures known
// only by another address as a neutral frame (nothing is fetched).
//
// Layer masks apply by their alpha; the status bar is drawn over the top of
// the screen unless it is hidden.
//
// The output is deterministic: element ids are numbered in drawing order
// ("v1" layers, "c1" clips, "g1" gradients, "s1" shadow filters) and numbers
// are written with at most two decimals, so two renders of the same tree are
// byte for byte equal.
//
// Main thread only: rendering first runs the pending layout and drawing pass.
#pragma once

#include <set>
#include <string>

#include "platform/view/application.h"
#include "platform/view/view.h"

namespace velk::ui {

// Fonts asked for by the pictures; the CJK faces come first so Chinese texts
// show. The first is the face whose advance widths the text model measures
// with (platform/view/text.h), so drawn lines are as wide as measured ones.
inline constexpr const char* kSvgFontFamily = "'WenQuanYi Zen Hei','Noto Sans CJK SC','Droid Sans Fallback',sans-serif";

struct SvgOptions {
  // Painted under everything (the screen where no window covers it).
  Color background = Color::whiteColor();
};

// What a picture drew: every asset by name, and those without a picture.
struct SvgReport {
  std::set<std::string> assets;
  std::set<std::string> missing;
};

// What the screen shows now: every shown window of the application by level
// and the status bar, in a picture of the screen's size.
std::string renderScreenSvg(const SvgOptions& options = {}, SvgReport* report = nullptr);
// One view and everything above it in its tree, in a picture of the view's size.
std::string renderViewSvg(View& view, const SvgOptions& options = {}, SvgReport* report = nullptr);

}  // namespace velk::ui
