// Reading a view tree back: the walk in drawing order with absolute frames (for
// renderers), a flattened display list and snapshots, and the stable text dump
// of windows, screens and views that tests compare.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/view/application.h"
#include "platform/view/graphics.h"
#include "platform/view/layer.h"
#include "platform/view/view.h"

namespace velk::ui {

// One layer met in drawing order.
struct RenderItem {
  const Layer* layer = nullptr;
  const View* view = nullptr;  // the view the layer backs, or null for a free layer
  Rect frame;                  // in the root's coordinates
  Point contentOrigin;         // where the layer's own bounds origin lies in the root's coordinates
  double opacity = 1;          // product of the opacities along the way
  std::optional<Rect> clip;    // intersection of the clipping ancestors' bounds, in the root's coordinates
  int depth = 0;
};

// Visits the layers under `root` back to front; hidden layers are skipped with
// their sublayers unless `includeHidden` is set.
void walkDrawingOrder(const View& root, const std::function<void(const RenderItem&)>& visit, bool includeHidden = false);

// The tree's look as one display list in the root's coordinates: background
// fills, borders, layer contents, shape layers and each view's drawn content.
DisplayList flatten(const View& root);

// A frozen picture of a view (its bounds' size, or `size` when given).
Image snapshotOf(const View& view, std::optional<Size> size = std::nullopt, bool opaque = true);

// A text as the dump writes it: a backslash (and, with `quote`, a double
// quote) escaped with a backslash, LF, CR and tab as \n, \r and \t, the other
// C0 controls and DEL as \xHH, the C1 controls as \u0080 to \u009f. So every
// view stays one line, no byte of a peer's text reaches a terminal as a
// control, and each escape reads back one way.
std::string dumpEscaped(std::string_view s, bool quote);

// Stable indented text: one line per view with type, frame, tag, texts,
// images, hidden state and the view's own facts; free layers as "layer" lines.
std::string dumpView(const View& root, int indent = 0);
// A screen with its children and what it presents.
std::string dumpController(const ViewController& vc, int indent = 0);
// The status bar, then every window by level with its screens and views.
std::string dumpApplication(const Application& app = Application::shared());

}  // namespace velk::ui
