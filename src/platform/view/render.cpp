/*
 * Turns a live view tree into drawing operations or text. One recursive walk carries position,
 * opacity and clip down the layers and hands each layer to a callback; flatten uses it to build a
 * display list, and snapshots wrap that list. The text dumps don't use the walk: they recurse on
 * their own through layers, views and controllers, writing into one string stream. They print
 * hidden layers with a mark where the walk skips them by default. Optional facts are mostly left
 * out at their default values, and strings supplied by views and controllers pass through the
 * escaper first.
 */
#include "platform/view/render.h"

#include <algorithm>
#include <sstream>

#include "platform/view/controls.h"

namespace velk::ui {

// The backslash is escaped too, so a real line feed gives \n while a typed backslash and n give
// \\n, and the two stay distinct. Quotes matter only inside quoted text, hence the flag.
std::string dumpEscaped(std::string_view s, bool quote) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, because with a signed char the bytes from 0x80 up would be negative, pass the test
    // for control characters and index kHex below zero.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"' && quote) {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      // High half first: 0x1b gives 1 and then b, written as \x1b.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
      // A C1 control (U+0080 to U+009F) in UTF-8: some terminals act on these too.
      const auto code = static_cast<unsigned char>(s[++i]);
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// Visits a layer before its sublayers, so later items lie over earlier ones. Order comes from the
// sublayer list and position from the frames; zPosition and transform play no part. A skipped
// hidden layer takes its whole subtree with it.
void walkLayer(const Layer& layer, Point parentContent, double opacity, std::optional<Rect> clip, int depth,
               const std::function<void(const RenderItem&)>& visit, bool includeHidden) {
  if (layer.hidden && !includeHidden) return;
  RenderItem item;
  item.layer = &layer;
  item.view = layer.view();
  item.frame = layer.frame.offsetBy(parentContent.x, parentContent.y);
  // Sublayers are placed from here, so a bounds origin scrolls them. A frame at 10, 20 with bounds
  // origin 0, 40 gives 10, -20, and a sublayer at y 40 then lands at y 20.
  item.contentOrigin = {item.frame.x() - layer.boundsOrigin.x, item.frame.y() - layer.boundsOrigin.y};
  item.opacity = opacity * layer.opacity;
  item.clip = clip;
  item.depth = depth;
  visit(item);
  std::optional<Rect> inner = clip;
  // A layer's own clipping applies to its sublayers only; its own item carries just the clip of
  // its ancestors.
  if (layer.masksToBounds) inner = clip ? clip->intersection(item.frame) : item.frame;
  // Walks a copy of the list, so a visitor that adds or removes sublayers doesn't upset the
  // iteration, and the copied pointers keep each sublayer alive until it has been visited.
  for (auto& sub : std::vector<std::shared_ptr<Layer>>(layer.sublayers()))
    walkLayer(*sub, item.contentOrigin, item.opacity, inner, depth + 1, visit, includeHidden);
}

// Works on a copy, which leaves a view's own display list unchanged. Rectangle, points and path
// all move together, whichever of them the kind of operation uses, and the opacity multiplies the
// alpha already there.
DrawOp moved(DrawOp op, Point by, double opacity) {
  op.rect = op.rect.offsetBy(by.x, by.y);
  for (auto& p : op.points) p = p + by;
  if (!op.path.isEmpty()) op.path = op.path.translated(by.x, by.y);
  op.alpha *= opacity;
  return op;
}

std::string quotedText(std::string_view s) { return "\"" + dumpEscaped(s, true) + "\""; }
// A text outside quotes (a name, a fact): escaped, without quotes.
std::string plain(std::string_view s) { return dumpEscaped(s, false); }

// Two spaces per level; the indent must not be negative, since the cast would turn it into a huge
// length.
std::string pad(int indent) { return std::string(static_cast<std::size_t>(indent) * 2, ' '); }

// Shared by view lines and free layer lines. Each fact starts with its own space, so a layer with
// nothing to report adds an empty string. A transform is only flagged, without its numbers.
std::string layerFacts(const Layer& l) {
  std::string s;
  if (l.cornerRadius != 0) s += " radius=" + formatNumber(l.cornerRadius);
  if (l.masksToBounds) s += " clips";
  if (l.borderWidth != 0) s += " border=" + formatNumber(l.borderWidth) + "/" + l.borderColor.describe();
  if (l.shadowOpacity != 0)
    s += " shadow=" + l.shadowColor.describe() + "/" + formatNumber(l.shadowOpacity) + "/" + describe(l.shadowOffset) +
         "/" + formatNumber(l.shadowRadius);
  if (!l.name.empty()) s += " name=" + quotedText(l.name);
  if (l.tag != 0) s += " layerTag=" + std::to_string(l.tag);
  if (l.contents) s += " contents=" + plain(l.contents.describe());
  if (l.mask()) s += " mask=" + plain(l.mask()->className()) + describe(l.mask()->frame);
  if (l.zPosition != 0) s += " z=" + formatNumber(l.zPosition);
  if (!l.transform.isIdentity()) s += " transform";
  auto keys = l.animationKeys();
  if (!keys.empty()) {
    s += " anims=[";
    for (std::size_t i = 0; i < keys.size(); ++i) s += (i ? "," : "") + plain(keys[i]);
    s += "]";
  }
  return s;
}

// Everything below a free layer is printed as layer lines too, without asking whether a sublayer
// backs a view.
void dumpFreeLayer(std::ostringstream& out, const Layer& l, int indent) {
  out << pad(indent) << "layer " << plain(l.className()) << " " << describe(l.frame);
  if (l.hidden) out << " hidden";
  if (l.opacity != 1) out << " alpha=" << formatNumber(l.opacity);
  if (!l.backgroundColor.isClear()) out << " bg=" << l.backgroundColor.describe();
  if (auto* shape = dynamic_cast<const ShapeLayer*>(&l)) {
    out << " fill=" << shape->fillColor.describe() << " stroke=" << shape->strokeColor.describe()
        << " width=" << formatNumber(shape->lineWidth);
    if (!shape->path.isEmpty()) out << " path=[" << shape->path.describe() << "]";
  }
  if (auto* g = dynamic_cast<const GradientLayer*>(&l)) {
    // Wrapped in an AnimValue to reach the describe overload that prints a colour list in
    // brackets.
    out << " colors=" << describe(AnimValue(g->colors)) << " from=" << describe(g->startPoint)
        << " to=" << describe(g->endPoint);
  }
  out << layerFacts(l) << "\n";
  for (auto& sub : l.sublayers()) dumpFreeLayer(out, *sub, indent + 1);
}

void dumpViewInto(std::ostringstream& out, const View& v, int indent) {
  out << pad(indent) << plain(v.className());
  if (v.tag() != 0) out << " #" << v.tag();
  if (!v.accessibilityIdentifier().empty()) out << " id=" << plain(v.accessibilityIdentifier());
  out << " " << describe(v.frame());
  if (v.bounds().origin != Point{}) out << " origin=" << describe(v.bounds().origin);
  if (v.isHidden()) out << " hidden";
  if (v.alpha() != 1) out << " alpha=" << formatNumber(v.alpha());
  // Disabled touch is reported for controls only; other views stay silent about it.
  if (!v.isUserInteractionEnabled() && dynamic_cast<const Control*>(&v)) out << " noTouch";
  if (!v.backgroundColor().isClear()) out << " bg=" << v.backgroundColor().describe();
  for (auto& t : v.shownTexts())
    if (!t.empty()) out << " text=" << quotedText(t);
  for (auto& img : v.shownImages()) out << " image=" << plain(img.describe());
  for (auto& f : v.dumpFacts()) out << " " << plain(f);
  out << layerFacts(v.layer());
  if (!v.displayList().empty()) out << " drawn=" << v.displayList().size();
  out << "\n";
  // Sublayers in their order: views as views, free layers as layer lines.
  for (auto& sub : v.layer().sublayers()) {
    if (View* child = sub->view()) {
      // A view whose layer sits here but whose superview is another view gets no line at this
      // place.
      if (child->superview().get() == &v) dumpViewInto(out, *child, indent + 1);
    } else {
      dumpFreeLayer(out, *sub, indent + 1);
    }
  }
}

// Prints one line for the controller and then recurses. Captions such as "presented:" stand one
// level deeper, and the controllers under them two.
void dumpControllerInto(std::ostringstream& out, const ViewController& vc, int indent) {
  out << pad(indent) << plain(vc.className());
  if (!vc.title().empty()) out << " " << quotedText(vc.title());
  out << " " << appearanceName(vc.appearanceState());
  if (!vc.isViewLoaded()) out << " unloaded";
  for (auto& f : vc.dumpFacts()) out << " " << plain(f);
  out << "\n";
  if (auto* nav = dynamic_cast<const NavigationController*>(&vc)) {
    // The stack, bottom first, and children that are leaving it.
    for (auto& c : nav->viewControllers()) dumpControllerInto(out, *c, indent + 1);
    // Children missing from the stack are listed apart, so a controller on its way out still shows
    // without passing for a stack entry.
    for (auto& c : vc.childViewControllers())
      if (std::find(nav->viewControllers().begin(), nav->viewControllers().end(), c) == nav->viewControllers().end()) {
        out << pad(indent + 1) << "leaving:\n";
        dumpControllerInto(out, *c, indent + 2);
      }
  } else {
    for (auto& c : vc.childViewControllers()) dumpControllerInto(out, *c, indent + 1);
  }
  // Only a controller without a parent prints a presentation, so children don't repeat it. The
  // comparison with itself prevents endless recursion.
  if (vc.parentViewController() == nullptr)
    if (auto p = vc.presentedViewController(); p && p.get() != &vc) {
      out << pad(indent + 1) << "presented:\n";
      dumpControllerInto(out, *p, indent + 2);
    }
}

}  // namespace

void walkDrawingOrder(const View& root, const std::function<void(const RenderItem&)>& visit, bool includeHidden) {
  // The root stands at the origin of its own coordinates.
  const Layer& l = root.layer();
  // Cancels the root's own frame origin: a root at 30, 40 is offset by -30, -40 and lands at 0, 0.
  // Its bounds origin still shifts its content.
  Point parentContent = {-l.frame.x(), -l.frame.y()};
  walkLayer(l, parentContent, 1.0, std::nullopt, 0, visit, includeHidden);
}

// Within one layer the order is background, contents, shape, the view's drawing, then the border.
// Sublayers follow after that, so they cover the border of their superlayer.
DisplayList flatten(const View& root) {
  DisplayList out;
  walkDrawingOrder(root, [&](const RenderItem& item) {
    const Layer& l = *item.layer;
    // Tests the product along the path: 0.1 inside 0.05 gives 0.005 and draws nothing. The walk
    // still goes on to the sublayers, which start from that same product.
    if (item.opacity < 0.01) return;
    // Background, contents and border use this rectangle at zero and move by the frame origin, so
    // scrolling leaves them in place. Shape paths and view drawing use bounds coordinates and move
    // by contentOrigin instead.
    Rect local{0, 0, item.frame.width(), item.frame.height()};
    if (!l.backgroundColor.isClear()) {
      DrawOp op;
      op.kind = DrawOp::Kind::FillRect;
      op.rect = local;
      op.color = l.backgroundColor;
      if (l.cornerRadius > 0) {
        op.kind = DrawOp::Kind::FillPath;
        op.path = Path::roundedRect(local, l.cornerRadius);
      }
      out.ops.push_back(moved(op, item.frame.origin, item.opacity));
    }
    if (l.contents) {
      DrawOp op;
      op.kind = DrawOp::Kind::Image;
      op.image = l.contents;
      op.rect = local;
      out.ops.push_back(moved(op, item.frame.origin, item.opacity));
    }
    if (auto* shape = dynamic_cast<const ShapeLayer*>(&l); shape && !shape->path.isEmpty()) {
      DrawOp fill;
      fill.kind = DrawOp::Kind::FillPath;
      fill.path = shape->path;
      fill.color = shape->fillColor;
      if (!fill.color.isClear()) out.ops.push_back(moved(fill, item.contentOrigin, item.opacity));
      // Copied from the fill to share its path, even when a clear fill was not emitted. It is
      // added second, so the outline lies over the fill.
      DrawOp stroke = fill;
      stroke.kind = DrawOp::Kind::StrokePath;
      stroke.color = shape->strokeColor;
      stroke.lineWidth = shape->lineWidth;
      stroke.lineCap = shape->lineCap;
      stroke.lineJoin = shape->lineJoin;
      stroke.dash = shape->lineDashPattern;
      if (!stroke.color.isClear()) out.ops.push_back(moved(stroke, item.contentOrigin, item.opacity));
    }
    if (item.view)
      for (auto& op : item.view->displayList().ops) out.ops.push_back(moved(op, item.contentOrigin, item.opacity));
    if (l.borderWidth > 0) {
      DrawOp op;
      op.kind = DrawOp::Kind::StrokeRect;
      op.rect = local;
      op.color = l.borderColor;
      op.lineWidth = l.borderWidth;
      out.ops.push_back(moved(op, item.frame.origin, item.opacity));
    }
  });
  return out;
}

// An empty size gives an empty image without walking the tree. A given size doesn't scale the list
// here; it is only passed on. A hidden view still gets a snapshot, but its list has no operations.
Image snapshotOf(const View& view, std::optional<Size> size, bool opaque) {
  Size s = size.value_or(view.bounds().size);
  if (s.isEmpty()) return Image();
  // Flattened now, so later changes to the view tree don't alter the list that the image receives.
  auto list = std::make_shared<DisplayList>(flatten(view));
  return Image::snapshot(std::move(list), s, opaque, screen::scale(), view.className());
}

std::string dumpView(const View& root, int indent) {
  std::ostringstream out;
  dumpViewInto(out, root, indent);
  return out.str();
}

std::string dumpController(const ViewController& vc, int indent) {
  std::ostringstream out;
  dumpControllerInto(out, vc, indent);
  return out.str();
}

// Windows are written here and not through dumpViewInto, so they get a line of their own without
// the usual view facts. The "screens:" part needs a root view controller, while "views:" is
// printed even when nothing follows it.
std::string dumpApplication(const Application& app) {
  std::ostringstream out;
  out << "statusBar " << (app.isStatusBarHidden() ? "hidden" : "shown") << " style=" << app.statusBarStyle() << "\n";
  auto key = app.keyWindow();
  for (auto& w : app.windows()) {
    out << "Window level=" << formatNumber(w->windowLevel());
    if (w == key) out << " key";
    if (w->isHidden()) out << " hidden";
    out << " " << describe(w->frame());
    if (auto fr = w->firstResponder()) out << " firstResponder=" << plain(fr->className());
    out << "\n";
    if (auto root = w->rootViewController()) {
      out << "  screens:\n";
      // Indent 2 means four spaces, one level below the caption's two.
      dumpControllerInto(out, *root, 2);
    }
    out << "  views:\n";
    for (auto& sub : w->layer().sublayers()) {
      if (View* child = sub->view()) dumpViewInto(out, *child, 2);
      else dumpFreeLayer(out, *sub, 2);
    }
  }
  return out.str();
}

}  // namespace velk::ui
