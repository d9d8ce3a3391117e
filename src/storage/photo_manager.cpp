/*
 * Lists the saved photos in the background and keeps the resulting list in the shared manager,
 * where later loads and URL lookups can use it. The "in progress" flag lets one listing run at a
 * time, and callers arriving meanwhile get the kept list or poll for it. No lock is taken here, so
 * calls belong on the main thread, where the completions touch the same state.
 */
#include "storage/photo_manager.h"

#include <cstdio>

namespace {

struct Listing {
  // Empty when the enumeration failed; a library without usable photos gives a present but empty
  // list, which counts as success.
  std::optional<std::vector<VELKStorageAssetModelRef>> models;
  velk::photos::LibraryError error;
};

Listing listLibrary() {
  Listing out;
  auto assets = velk::photos::Library::shared().enumerateSavedPhotos(&out.error);
  if (!assets) return out;
  out.models.emplace();
  for (auto& asset : *assets) {
    auto model = std::make_shared<VELKStorageAssetModel>();
    model->assetType = static_cast<std::uint64_t>(asset->type);
    model->asset = asset;
    // Assets of type 0 or with no bytes are left out.
    if (model->assetType != 0 && asset->size > 0) out.models->push_back(std::move(model));
  }
  return out;
}

}  // namespace

VELKStoragePhotoManager& VELKStoragePhotoManager::sharedManager() {
  static VELKStoragePhotoManager manager;
  return manager;
}

void VELKStoragePhotoManager::loadAllPhotosSuccess(ListBlock success, FailBlock faile) {
  if (isDoing_) {
    if (assetModelArr_) {
      if (success) success(*assetModelArr_);
    } else {
      checkModelArr(std::move(success), std::move(faile));
    }
    return;
  }
  // Reached even when a list is kept: with no listing running, each call enumerates afresh, and a
  // failure leaves the old list standing.
  isDoing_ = true;
  const std::uint64_t generation = generation_;
  velk::DispatchQueue::global().asyncThenMain<Listing>(
      listLibrary, [this, generation, success = std::move(success), faile = std::move(faile)](Listing listing) {
        // A reset during the listing makes this result stale: neither callback runs, and the flag,
        // which may now belong to a newer load, is left alone.
        if (generation != generation_) return;
        isDoing_ = false;
        if (!listing.models) {
          const int code = listing.error.code;
          std::fprintf(stderr, "Enumerate the asset groups failed.\nerrorMessage:%s\n", listing.error.message.c_str());
          const bool denied =
              code == velk::photos::kAccessUserDeniedError || code == velk::photos::kAccessGloballyDeniedError;
          if (faile) faile(denied ? "用户拒绝访问" : "未知错误");
          return;
        }
        assetModelArr_ = std::move(listing.models);
        if (success) success(*assetModelArr_);
      });
}

void VELKStoragePhotoManager::checkModelArr(ListBlock success, FailBlock faile) {
  if (assetModelArr_) {
    if (success) success(*assetModelArr_);
  } else if (isDoing_) {
    // Looks again after each wait until a list appears or the listing ends without one, which
    // takes the failure branch below.
    velk::RunLoop::main().postAfter(kWaitSeconds, [this, success = std::move(success), faile = std::move(faile)] {
      checkModelArr(success, faile);
    });
  } else if (faile) {
    faile("获取失败");
  }
}

void VELKStoragePhotoManager::assetForURL(const std::string& url, AssetBlock finishBlock) {
  struct Found {
    velk::photos::AssetRef asset;
    bool failed = false;
  };
  velk::DispatchQueue::global().asyncThenMain<Found>(
      [url] {
        velk::photos::LibraryError error;
        Found found;
        found.asset = velk::photos::Library::shared().assetForURL(url, &error);
        // No asset with error code 0 means "not found", and only that case searches the kept list;
        // a real error goes straight to the callback as a null asset.
        found.failed = !found.asset && error.code != 0;
        return found;
      },
      [this, url, finishBlock = std::move(finishBlock)](Found found) {
        if (!found.asset && !found.failed && assetModelArr_) {
          for (const auto& model : *assetModelArr_) {
            if (model->asset && model->asset->url == url) {
              found.asset = model->asset;
              break;
            }
          }
        }
        // Found nowhere: the caller is told so rather than left waiting.
        if (finishBlock) finishBlock(found.asset);
      });
}

void VELKStoragePhotoManager::resetForTesting() {
  ++generation_;
  assetModelArr_.reset();
  isDoing_ = false;
}
