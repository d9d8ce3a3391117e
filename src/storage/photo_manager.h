// The one gateway to the phone's photo library: lists the photos and videos
// of the saved-photos album as asset models, and finds an asset again from
// its address. The library is read on a background queue; every callback
// runs on the main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/storage_records.h"

class VELKStoragePhotoManager {
 public:
  using ListBlock = std::function<void(const std::vector<VELKStorageAssetModelRef>&)>;
  using FailBlock = std::function<void(const std::string&)>;
  using AssetBlock = std::function<void(velk::photos::AssetRef)>;

  static constexpr double kWaitSeconds = 5;

  static VELKStoragePhotoManager& sharedManager();

  // Every photo and video of a size above 0, in the library's order. While a
  // listing runs, a caller gets the last result at once, or waits for the
  // running listing. Exactly one of the callbacks is called: "用户拒绝访问"
  // when access is denied, "未知错误" for another failure of the library.
  void loadAllPhotosSuccess(ListBlock success, FailBlock faile);
  // Waits for a running listing in steps of 5 s; "获取失败" when none runs and none is held.
  void checkModelArr(ListBlock success, FailBlock faile);
  // The asset at the address: from the library, else from the last listing;
  // null when neither has it or the library fails.
  void assetForURL(const std::string& url, AssetBlock finishBlock);

  bool isDoing() const { return isDoing_; }
  const std::optional<std::vector<VELKStorageAssetModelRef>>& assetModelArr() const { return assetModelArr_; }
  void resetForTesting();

 private:
  VELKStoragePhotoManager() = default;
  std::optional<std::vector<VELKStorageAssetModelRef>> assetModelArr_;
  bool isDoing_ = false;
  std::uint64_t generation_ = 0;
};
