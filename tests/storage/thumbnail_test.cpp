// Thumbnails decoded for real: a JPEG and a video's first frame scaled to
// PNG, the sizes and pixels that come out, bad input refused, large pictures
// scaled down or refused before their pixels are decoded (with the memory a
// decode took, measured in a process of its own), the decode budget's
// bounds, the cache's budget, and the storage records that carry them.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/storage_commands.h"
#include "platform/media/thumbnailer.h"
#include "platform/photo_library.h"
#include "sim/sample_pictures.h"
#include "sim/storage_sample_media.h"
#include "storage/storage_records.h"
#include "support/child_process.h"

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

void writePicture(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Each picture file of args made into a thumbnail 120 wide, here, with the
// shared budget: whether it was, its size, and how far this process's
// resident memory rose above what it held before (the decoder's libraries
// loaded and their pages in use already; the peak made the present before
// each file, where the system lets it).
VELK_CHILD_WORK(decodePictures) {
  media::thumbnailOfBytes(sim::samples::flatJpeg(64, 64), 120);
  bool reset = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    reset = resetPeakResident() && reset;
    const long before = residentKb();
    std::string why;
    auto thumb = media::thumbnailOfFile(args[i], 120, &why);
    const long peak = peakResidentKb();
    std::printf("decoded_%zu %d\nsize_%zu %dx%d\nrise_kb_%zu %ld\nwhy_%zu %s\n", i, thumb ? 1 : 0, i,
                thumb ? thumb->width : 0, thumb ? thumb->height : 0, i, peak - before, i, why.c_str());
  }
  std::printf("peak_reset %d\n", reset ? 1 : 0);
  return 0;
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

// Pictures as large as a person's, or claiming to be, made cheaply (flat
// pictures whose every block or row is coded in a few bits, headers with
// forged sizes): each is decoded at a reduced size within the budget, or
// refused before its pixels are, and its decode never takes more than half
// the budget, measured in a process of its own.
TEST_F(ThumbnailTest, LargePicturesAreScaledDownOrRefusedBeforeTheirPixelsAreDecoded) {
  using sim::samples::flatJpeg;
  using sim::samples::flatPng;
  using sim::samples::JpegLayout;
  struct Case {
    const char* name;
    std::string bytes;  // a picture, or empty for the movie made below
    const char* file;
    bool decoded;
    int width, height;
  } cases[] = {
      {"a camera's 4000 x 3000", flatJpeg(4000, 3000), "camera.jpg", true, 120, 90},
      {"108 megapixels, 12000 x 9000", flatJpeg(12000, 9000), "108mp.jpg", true, 120, 90},
      {"108 megapixels, 4:4:4", flatJpeg(12000, 9000, JpegLayout::Yuv444), "108mp-444.jpg", true, 120, 90},
      {"108 megapixels, progressive (its coefficients alone take 324 MB)",
       flatJpeg(12000, 9000, JpegLayout::Yuv420, true), "108mp-progressive.jpg", false, 0, 0},
      {"16000 x 16000, 16 bits a channel (1.5 GB of pixels)", flatPng(16000, 16000, 16, 2), "16k.png", false, 0, 0},
      {"a grey PNG 16384 wide, the widest side taken", flatPng(16384, 16, 8, 0), "side-16384.png", true, 120, 1},
      {"a grey PNG 16385 wide", flatPng(16385, 16, 8, 0), "side-16385.png", false, 0, 0},
      {"a JPEG claiming 65535 x 2048", flatJpeg(65535, 2048, JpegLayout::Yuv420, false, true), "claim-wide.jpg", false,
       0, 0},
      {"a PNG claiming 2048 x 65535", flatPng(2048, 65535, 8, 2, true), "claim-high.png", false, 0, 0},
      {"a grey JPEG claiming 65535 x 65535", flatJpeg(65535, 65535, JpegLayout::Gray, false, true), "claim.jpg", false,
       0, 0},
      {"a movie of 16000 x 16000 frames (its size from the stream)", "", "16k-frames.mov", true, 120, 120},
      {"a movie whose frames are larger than its track says", "", "lying.mov", false, 0, 0},
  };
  std::string error;
  const std::string frame = flatJpeg(16000, 16000);
  ASSERT_TRUE(sim::samples::jpegMovie(dir / "16k-frames.mov", frame, 16000, 16000, 2, &error)) << error;
  ASSERT_TRUE(sim::samples::jpegMovie(dir / "lying.mov", frame, 640, 480, 2, &error)) << error;
  std::vector<std::string> files;
  for (const auto& c : cases) {
    if (!c.bytes.empty()) writePicture(dir / c.file, c.bytes);
    files.push_back((dir / c.file).string());
  }
  auto run = runChildWork("decodePictures", files, 120);
  ASSERT_EQ(run.status, 0) << run.output;
  auto figures = run.figures();
  // Where the peak cannot be made the present, each file gets a process of its own.
  const bool oneProcess = figures["peak_reset"] == "1";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string at = std::to_string(i);
    if (!oneProcess) {
      run = runChildWork("decodePictures", {files[i]}, 60);
      ASSERT_EQ(run.status, 0) << run.output;
      figures = run.figures();
      at = "0";
    }
    EXPECT_EQ(figures["decoded_" + at], c.decoded ? "1" : "0") << figures["why_" + at];
    if (c.decoded) {
      EXPECT_EQ(figures["size_" + at], std::to_string(c.width) + "x" + std::to_string(c.height));
    }
    EXPECT_LT(std::stol(figures["rise_kb_" + at]), static_cast<long>(media::kDecodeBudgetBytes / 2 / 1024))
        << "KiB for " << c.file;
  }
}

// The budget a decode needs is what it takes: with that much it decodes, with
// a byte less it is refused, with a byte more it decodes; decodes that share
// a budget wait for each other rather than take more than it holds; one
// waiting for room gives up once cancelled.
TEST_F(ThumbnailTest, TheBudgetTakesADecodeThatFitsAndNoneAByteOver) {
  const struct {
    const char* file;
    std::string bytes;
  } pictures[] = {{"photo.jpg", *sim::samples::drawJpeg(1600, 1200, 7)},
                  {"progressive.jpg", sim::samples::flatJpeg(2000, 1500, sim::samples::JpegLayout::Yuv420, true)},
                  {"rgb.png", sim::samples::flatPng(900, 700, 8, 2)}};
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.file);
    writePicture(dir / p.file, p.bytes);
    media::DecodeBudget roomy(media::kDecodeBudgetBytes);
    ASSERT_TRUE(media::thumbnailOfFile((dir / p.file).string(), 120, nullptr, "", {&roomy, nullptr}));
    const std::size_t needed = roomy.peak();
    ASSERT_GT(needed, 0u);
    EXPECT_EQ(roomy.inUse(), 0u) << "given back";
    for (std::size_t budget : {needed - 1, needed, needed + 1}) {
      media::DecodeBudget b(budget);
      std::string why;
      EXPECT_EQ(media::thumbnailOfFile((dir / p.file).string(), 120, &why, "", {&b, nullptr}).has_value(),
                budget >= needed)
          << budget << " bytes: " << why;
      EXPECT_EQ(b.inUse(), 0u);
    }
  }

  // Four decodes on a budget that holds one and a half: one at a time.
  media::DecodeBudget roomy(media::kDecodeBudgetBytes);
  ASSERT_TRUE(media::thumbnailOfFile((dir / "photo.jpg").string(), 120, nullptr, "", {&roomy, nullptr}));
  media::DecodeBudget shared(roomy.peak() * 3 / 2);
  std::vector<std::thread> decoders;
  std::atomic<int> made{0};
  for (int i = 0; i < 4; ++i) {
    decoders.emplace_back([&] {
      if (media::thumbnailOfFile((dir / "photo.jpg").string(), 120, nullptr, "", {&shared, nullptr})) ++made;
    });
  }
  for (auto& t : decoders) t.join();
  EXPECT_EQ(made.load(), 4);
  EXPECT_LE(shared.peak(), roomy.peak());

  // A decode waiting for room that another holds, cancelled meanwhile.
  media::DecodeBudget held(roomy.peak());
  ASSERT_TRUE(held.acquire(1));
  std::atomic<bool> cancelled{false};
  std::string why;
  std::thread waiting([&] {
    EXPECT_FALSE(media::thumbnailOfFile((dir / "photo.jpg").string(), 120, &why, "", {&held, &cancelled}));
  });
  cancelled = true;
  waiting.join();
  EXPECT_EQ(why, "cancelled");
  held.release(1);
  EXPECT_EQ(held.inUse(), 0u);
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
