// The storage area's full-screen views: the one-time hint of the phone photos
// screen, the phone photo viewer, and the router picture viewer and video
// player of the album detail.
#include <algorithm>
#include <cmath>

#include "platform/media/thumbnailer.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "storage/screens/storage_parts.h"
#include "storage/screens/storage_screens.h"

using namespace velk::ui;
using velk::storage_screens::parts::weakSelf;

namespace {

// Pictures are decoded at most this many pixels wide (twice the widest screen).
constexpr int kViewerPixels = 828;
// A full picture from the router larger than this is not fetched: it could
// not be decoded within the decode budget.
constexpr std::size_t kMaxPictureBytes = velk::media::kMaxThumbnailSourceBytes;

velk::api::StorageImageRef pngImage(const velk::media::Thumbnail& t, const std::string& source) {
  auto image = std::make_shared<velk::api::StorageImage>();
  image->width = t.width;
  image->height = t.height;
  image->data = t.png;
  image->source = source;
  return image;
}

// The picture's frame inside `box`, aspect kept.
Rect fitted(const velk::api::StorageImageRef& image, const Rect& box) {
  if (!image || image->width <= 0 || image->height <= 0) return box;
  const double scale = std::min(box.width() / image->width, box.height() / image->height);
  const double w = image->width * scale, h = image->height * scale;
  return {box.minX() + (box.width() - w) / 2, box.minY() + (box.height() - h) / 2, w, h};
}

std::shared_ptr<Button> closeButton(double width, double top) {
  auto button = make<Button>(Rect{width - 54, top, 44, 44});
  button->setImage(Image::named("btn_close_white"));
  button->setAccessibilityIdentifier("viewer.close");
  return button;
}

// "Name: value" lines of the router's picture headers, for the stream reader;
// a value with a line break is left out so that it cannot add headers of its own.
std::string headerLines() {
  std::string lines;
  for (const auto& [name, value] : velk::api::imageRequestHeaders())
    if (value.find_first_of("\r\n") == std::string::npos) lines += name + ": " + value + "\r\n";
  return lines;
}

}  // namespace

// ---- coach mark ----------------------------------------------------------------

VELKStorageCoachMarkView::VELKStorageCoachMarkView(const Rect& frame, const Rect& mark, const std::string& caption)
    : View(frame), markRect(mark) {
  setBackgroundColor(Color::clear());
  setAutoresizingMask(FlexibleSize);
  const double width = std::min(frame.width() - 40, 300.0), pad = 12;
  captionLabel = make<Label>(Rect{pad, pad, width - 2 * pad, 0});
  captionLabel->setNumberOfLines(0);
  captionLabel->setFont(Font::system(15));
  captionLabel->setTextColor(Color::whiteColor());
  captionLabel->setTextAlignment(TextAlignment::Center);
  captionLabel->setText(caption);
  Rect text = captionLabel->frame();
  text.size.height = captionLabel->sizeThatFits({text.width(), 0}).height;
  captionLabel->setFrame(text);
  captionBox = make<View>(Rect{frame.width() - 20 - width, openingRect().maxY() + 12, width, text.height() + 2 * pad});
  captionBox->setBackgroundColor(Color::rgb(34, 34, 34));
  captionBox->layer().cornerRadius = 6;
  captionBox->setClipsToBounds(true);
  captionBox->addSubview(captionLabel);
  addSubview(captionBox);
  closeBtn = make<Button>(bounds());
  closeBtn->setAutoresizingMask(FlexibleSize);
  closeBtn->setAccessibilityIdentifier("coachMark.close");
  closeBtn->addTarget(this, [this](Control&) {
    auto self = shared_from_this();
    View::animate(0.2, [self] { self->setAlpha(0); }, [self](bool) { self->removeFromSuperview(); });
  }, TouchUpInside);
  addSubview(closeBtn);
}

void VELKStorageCoachMarkView::start() {
  setAlpha(0);
  auto self = shared_from_this();
  View::animate(0.3, [self] { self->setAlpha(1); });
}

Rect VELKStorageCoachMarkView::openingRect() const { return markRect.insetBy(-10, -6); }

void VELKStorageCoachMarkView::draw(DrawContext& ctx, const Rect&) {
  const Rect b = bounds();
  const Rect m = openingRect();
  // Dim everything but the mark: the four bands around it.
  ctx.setFillColor(Color::black().withAlpha(0.72));
  ctx.fillRect({0, 0, b.width(), std::max(0.0, m.minY())});
  ctx.fillRect({0, m.maxY(), b.width(), std::max(0.0, b.height() - m.maxY())});
  ctx.fillRect({0, m.minY(), std::max(0.0, m.minX()), m.height()});
  ctx.fillRect({m.maxX(), m.minY(), std::max(0.0, b.width() - m.maxX()), m.height()});
  ctx.setStrokeColor(Color::whiteColor());
  ctx.setLineWidth(2);
  ctx.setLineDash({4, 3});
  ctx.strokeRect({m.minX() + 1, m.minY() + 1, m.width() - 2, m.height() - 2});
}

// ---- phone photo viewer -----------------------------------------------------------

void VELKStoragePhotoBrowser::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  view()->setBackgroundColor(Color::black());
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  const bool video = model && model->assetType == 2;
  photoImageView = make<ImageView>(frame);
  photoImageView->setContentMode(ContentMode::ScaleAspectFit);
  photoImageView->setAutoresizingMask(FlexibleSize);
  photoImageView->setImage(Image::named(video ? "st_default_movie" : "st_default_pic"));
  view()->addSubview(photoImageView);
  videoMarkView = make<ImageView>(Rect{frame.midX() - 32, frame.midY() - 32, 64, 64});
  videoMarkView->setImage(Image::named("st_video_play"));
  videoMarkView->setHidden(!video);
  view()->addSubview(videoMarkView);
  setSelectImage();
  if (!model || !model->asset) return;
  // The full picture (a video's first frame) is decoded off the main thread.
  auto weak = weakSelf(*this);
  auto asset = model->asset;
  velk::DispatchQueue::global().asyncThenMain<velk::api::StorageImageRef>(
      [asset, video]() -> velk::api::StorageImageRef {
        if (video) return velk::storage::assetImage(*asset, false);
        auto picture = velk::media::thumbnailOfFile(asset->path.string(), kViewerPixels);
        return picture ? pngImage(*picture, asset->url) : nullptr;
      },
      [weak, video](velk::api::StorageImageRef image) {
        auto self = weak.lock();
        if (!self || !image) return;
        self->photoImageView->setImage(
            velk::storage_screens::imageOf(image, video ? "st_default_movie" : "st_default_pic"));
      });
}

void VELKStoragePhotoBrowser::setSelectImage() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), "",
                              Image::named(isSelected ? "st_icon_check_h" : "st_icon_checklist_n")});
}

void VELKStoragePhotoBrowser::onSelectBtnClick() {
  isSelected = !isSelected;
  setSelectImage();
  if (selectedSourceBlock) selectedSourceBlock(isSelected);
}

void VELKStoragePhotoBrowser::onLeftBtnClick() {
  auto keep = shared_from_this();
  if (auto nav = navigationController()) nav->popViewController(false);
  if (backBtnClickBlock) backBtnClickBlock();
}

std::vector<std::string> VELKStoragePhotoBrowser::dumpFacts() const {
  return {std::string("selected=") + (isSelected ? "1" : "0"),
          std::string("kind=") + (model && model->assetType == 2 ? "video" : "photo")};
}

// ---- router picture viewer ---------------------------------------------------------

void VELKStorageBigImageViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setShowNavigationBar(false);
  view()->setBackgroundColor(Color::black());
  const Rect b = view()->bounds();
  imageView = make<ImageView>(fromRect.width() > 0 ? fromRect : b);
  imageView->setContentMode(ContentMode::ScaleAspectFit);
  imageView->setAutoresizingMask(FlexibleSize);
  view()->addSubview(imageView);
  // A tap on the picture closes it, as the close button does.
  auto tap = make<Button>(b);
  tap->setAutoresizingMask(FlexibleSize);
  tap->setAccessibilityIdentifier("viewer.tap");
  auto weak = weakSelf(*this);
  tap->addTarget(this, [weak](Control&) {
    if (auto self = weak.lock()) self->close();
  }, TouchUpInside);
  view()->addSubview(tap);
  failImageView = make<ImageView>(Rect{b.midX() - 50, b.midY() - 70, 100, 100});
  failImageView->setImage(Image::named("st_bigloadfall"));
  failImageView->setHidden(true);
  view()->addSubview(failImageView);
  failLabel = make<Label>(Rect{20, b.midY() + 40, b.width() - 40, 24});
  failLabel->setTextAlignment(TextAlignment::Center);
  failLabel->setFont(Font::system(15));
  failLabel->setTextColor(Color::whiteColor());
  failLabel->setHidden(true);
  view()->addSubview(failLabel);
  spinner = make<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
  spinner->setFrame({b.midX() - 18, b.midY() - 18, 36, 36});
  view()->addSubview(spinner);
  closeBtn = closeButton(b.width(), 24);
  closeBtn->addTarget(this, [weak](Control&) {
    if (auto self = weak.lock()) self->close();
  }, TouchUpInside);
  view()->addSubview(closeBtn);
  load();
}

void VELKStorageBigImageViewController::load() {
  const Rect b = view()->bounds();
  if (image && !image->data.empty()) {
    state = State::Shown;
    imageView->setImage(velk::storage_screens::imageOf(image, "st_default_pic"));
    View::animate(0.25, [iv = imageView, r = fitted(image, b)] { iv->setFrame(r); });
    return;
  }
  if (imageURL.empty()) return showFailure();
  state = State::Loading;
  spinner->startAnimating();
  velk::net::HttpRequest request;
  request.url = imageURL;
  request.method = velk::net::HttpMethod::Get;
  request.direct = true;
  request.validateStatus = true;
  request.maxResponseBytes = kMaxPictureBytes;
  request.timeoutSeconds = 30;
  request.longTransfer = true;  // a photo of the disk, up to kMaxPictureBytes
  request.headers = requestHeaders;
  auto weak = weakSelf(*this);
  const std::string url = imageURL;
  download_ = std::make_shared<velk::net::HttpTask>(velk::net::HttpClient().send(
      std::move(request), [weak, url](velk::net::HttpResponse& response, const std::optional<velk::net::HttpError>& error) {
        auto self = weak.lock();
        if (!self) return;
        self->download_.reset();
        if (error || !velk::api::pictureSize(response.body)) return self->showFailure();
        velk::DispatchQueue::global().asyncThenMain<velk::api::StorageImageRef>(
            [body = std::move(response.body), url]() -> velk::api::StorageImageRef {
              auto picture = velk::media::thumbnailOfBytes(body, kViewerPixels);
              return picture ? pngImage(*picture, url) : nullptr;
            },
            [weak](velk::api::StorageImageRef decoded) {
              auto self = weak.lock();
              if (!self) return;
              if (!decoded) return self->showFailure();
              self->image = decoded;
              self->spinner->stopAnimating();
              if (self->loadedBlock) self->loadedBlock(decoded);
              self->load();
            });
      }));
}

void VELKStorageBigImageViewController::showFailure() {
  state = State::Failed;
  spinner->stopAnimating();
  imageView->setHidden(true);
  failImageView->setHidden(false);
  failLabel->setText(velk::localizedString("st_bigloadfall"));
  failLabel->setHidden(false);
}

void VELKStorageBigImageViewController::close() {
  if (download_) download_->cancel();
  download_.reset();
  auto keep = shared_from_this();
  if (presentingViewController()) dismissViewController(true);
  else if (auto nav = navigationController()) nav->popViewController(true);
}

std::vector<std::string> VELKStorageBigImageViewController::dumpFacts() const {
  return {std::string("state=") +
          (state == State::Loading ? "loading" : state == State::Shown ? "shown" : "failed")};
}

// ---- router video player --------------------------------------------------------

void VELKStorageVideoPlayerViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setShowNavigationBar(false);
  view()->setBackgroundColor(Color::black());
  const Rect b = view()->bounds();
  frameView = make<ImageView>(b);
  frameView->setContentMode(ContentMode::ScaleAspectFit);
  frameView->setAutoresizingMask(FlexibleSize);
  view()->addSubview(frameView);
  playMarkView = make<ImageView>(Rect{b.midX() - 32, b.midY() - 32, 64, 64});
  playMarkView->setImage(Image::named("st_video_play"));
  playMarkView->setHidden(true);
  view()->addSubview(playMarkView);
  failLabel = make<Label>(Rect{20, b.midY() - 12, b.width() - 40, 24});
  failLabel->setTextAlignment(TextAlignment::Center);
  failLabel->setFont(Font::system(15));
  failLabel->setTextColor(Color::whiteColor());
  failLabel->setHidden(true);
  view()->addSubview(failLabel);
  spinner = make<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
  spinner->setFrame({b.midX() - 18, b.midY() - 18, 36, 36});
  view()->addSubview(spinner);
  closeBtn = closeButton(b.width(), 24);
  auto weak = weakSelf(*this);
  closeBtn->addTarget(this, [weak](Control&) {
    if (auto self = weak.lock()) self->close();
  }, TouchUpInside);
  view()->addSubview(closeBtn);
  if (!contentURL.empty()) setContentURL(contentURL);
  else {
    state = State::Failed;
    failLabel->setText(velk::localizedString("st_videoloadfail"));
    failLabel->setHidden(false);
  }
}

void VELKStorageVideoPlayerViewController::setContentURL(const std::string& url) {
  contentURL = url;
  if (!isViewLoaded()) return;
  const std::uint64_t generation = ++generation_;
  state = State::Loading;
  failLabel->setHidden(true);
  playMarkView->setHidden(true);
  spinner->startAnimating();
  auto weak = weakSelf(*this);
  // The stream is read off the main thread up to its first picture.
  velk::DispatchQueue::global().asyncThenMain<velk::api::StorageImageRef>(
      [url, headers = headerLines()]() -> velk::api::StorageImageRef {
        if (url.rfind("http://", 0) != 0) return nullptr;
        auto frame = velk::media::thumbnailOfFile(url, kViewerPixels, nullptr, headers);
        return frame ? pngImage(*frame, url) : nullptr;
      },
      [weak, generation](velk::api::StorageImageRef frame) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->spinner->stopAnimating();
        if (!frame) {
          self->state = State::Failed;
          self->failLabel->setText(velk::localizedString("st_videoloadfail"));
          self->failLabel->setHidden(false);
          return;
        }
        self->state = State::Shown;
        self->frameView->setImage(velk::storage_screens::imageOf(frame, "st_default_movie"));
        self->playMarkView->setHidden(false);
      });
}

void VELKStorageVideoPlayerViewController::close() {
  ++generation_;
  auto keep = shared_from_this();
  auto done = dismissCompletionBlock;
  if (presentingViewController()) dismissViewController(true, done);
  else {
    if (auto nav = navigationController()) nav->popViewController(true);
    if (done) done();
  }
}

std::vector<std::string> VELKStorageVideoPlayerViewController::dumpFacts() const {
  return {std::string("state=") +
          (state == State::Loading ? "loading" : state == State::Shown ? "shown" : "failed")};
}
