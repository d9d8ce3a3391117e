// Thumbnails decoded for real: a JPEG and a video's first frame scaled to
// PNG, the sizes and pixels that come out, bad input refused, the cache's
// budget, and the storage records that carry them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "api/storage_commands.h"
#include "platform/media/thumbnailer.h"
#include "platform/photo_library.h"
#include "sim/storage_sample_media.h"
#include "storage/storage_records.h"

namespace velk::test {
namespace {

namespace fs = std::filesystem;

std::uint32_t be32(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// The pixels of a PNG this writer made (one IDAT, no filters).
std::string pngPixels(const std::string& png, int width, int height) {
  std::size_t at = 8;
  std::string packed;
  while (at + 8 <= png.size()) {
    const std::uint32_t len = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IDAT") packed += png.substr(at + 8, len);
    at += 12 + len;
  }
  uLongf size = static_cast<uLongf>((width * 3 + 1) * height);
  std::string raw(size, '\0');
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())),
            Z_OK);
  return raw;
}

class ThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("velk-thumbs-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(ThumbnailTest, PicturesAndVideoFramesBecomeScaledPngs) {
  auto jpeg = velk::sim::samples::drawJpeg(640, 480, 3);
  ASSERT_TRUE(jpeg);
  std::ofstream(dir / "p.jpg", std::ios::binary) << *jpeg;
  std::string error;
  ASSERT_TRUE(velk::sim::samples::encodeVideo(dir / "v.mp4", 320, 180, 10, &error)) << error;

  struct Case {
    fs::path file;
    int width, height;
  } cases[] = {{dir / "p.jpg", 120, 90}, {dir / "v.mp4", 120, 68}};
  for (const auto& c : cases) {
    std::string why;
    auto fromFile = media::thumbnailOfFile(c.file.string(), 120, &why);
    ASSERT_TRUE(fromFile) << c.file << ": " << why;
    EXPECT_EQ(fromFile->width, c.width) << c.file;
    EXPECT_EQ(fromFile->height, c.height) << c.file;
    ASSERT_EQ(fromFile->png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(fromFile->png, 16), static_cast<std::uint32_t>(c.width));
    EXPECT_EQ(be32(fromFile->png, 20), static_cast<std::uint32_t>(c.height));
    // A drawn picture, not a flat box: its pixels differ.
    const std::string raw = pngPixels(fromFile->png, c.width, c.height);
    EXPECT_NE(raw.find_first_not_of(raw[1], 1), std::string::npos);

    // The same bytes held in memory give the same picture.
    std::ifstream in(c.file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto fromBytes = media::thumbnailOfBytes(bytes, 120, &why);
    ASSERT_TRUE(fromBytes) << why;
    EXPECT_EQ(fromBytes->png, fromFile->png);
  }
  // Never wider than the source.
  auto small = media::thumbnailOfBytes(*velk::sim::samples::drawJpeg(40, 30, 1), 120);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 40);
}

TEST_F(ThumbnailTest, BadInputIsRefusedWithAReason) {
  std::string why;
  EXPECT_FALSE(media::thumbnailOfBytes("", 120, &why));
  EXPECT_FALSE(media::thumbnailOfBytes(std::string(5000, '\0'), 120, &why));
  EXPECT_FALSE(why.empty());
  auto jpeg = *velk::sim::samples::drawJpeg(320, 240, 2);
  EXPECT_FALSE(media::thumbnailOfBytes(jpeg.substr(0, 40), 120, &why)) << "a truncated head";
  EXPECT_FALSE(media::thumbnailOfFile((dir / "missing.jpg").string(), 120, &why));
  EXPECT_FALSE(media::thumbnailOfFile("ftp://127.0.0.1/x.mp4", 120, &why)) << "only files and plain web addresses";
}

TEST_F(ThumbnailTest, CacheKeepsRecentOnesWithinItsBudget) {
  media::ThumbnailCache cache(1000);
  cache.store("a", {1, 1, std::string(400, 'a')});
  cache.store("b", {1, 1, std::string(400, 'b')});
  ASSERT_TRUE(cache.find("a"));  // a is now the most recent
  cache.store("c", {1, 1, std::string(400, 'c')});
  EXPECT_TRUE(cache.find("a"));
  EXPECT_FALSE(cache.find("b")) << "the least recent goes first";
  EXPECT_TRUE(cache.find("c"));
  EXPECT_EQ(cache.count(), 2u);

  auto jpeg = velk::sim::samples::drawJpeg(200, 100, 4);
  std::ofstream(dir / "q.jpg", std::ios::binary) << *jpeg;
  media::ThumbnailCache files;
  ASSERT_TRUE(files.thumbnailOfFileCached((dir / "q.jpg").string(), 120, "v1"));
  const std::size_t before = files.hits();
  ASSERT_TRUE(files.thumbnailOfFileCached((dir / "q.jpg").string(), 120, "v1"));
  EXPECT_EQ(files.hits(), before + 1);
  EXPECT_FALSE(files.thumbnailOfFileCached((dir / "none.jpg").string(), 120, "v1"));
  EXPECT_EQ(files.count(), 1u) << "a failure is not kept";
}

TEST_F(ThumbnailTest, RecordsCarryDecodedThumbnails) {
  auto jpeg = *velk::sim::samples::drawJpeg(300, 200, 5);
  velk::api::StorageImage picture;
  picture.width = 300;
  picture.height = 200;
  picture.data = jpeg;
  auto thumb = VELKStorageFileInfo::compressImageWith(picture);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width, 120);
  EXPECT_EQ(thumb->height, 80);
  EXPECT_EQ(thumb->data.substr(1, 3), "PNG");

  std::string error;
  ASSERT_TRUE(velk::sim::samples::encodeVideo(dir / "clip.mp4", 320, 240, 5, &error)) << error;
  auto frame = velk::api::firstVideoFrame((dir / "clip.mp4").string());
  ASSERT_TRUE(frame.image) << frame.error;
  EXPECT_EQ(frame.image->width, 120);
  EXPECT_EQ(frame.image->height, 90);

  photos::Asset video;
  video.type = photos::AssetType::Video;
  video.path = dir / "clip.mp4";
  video.size = static_cast<std::int64_t>(fs::file_size(video.path));
  auto still = velk::storage::assetImage(video, true);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->width, 120);
  EXPECT_FALSE(still->data.empty());
}

}  // namespace
}  // namespace velk::test
