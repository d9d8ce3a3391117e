/*
 * Supplies the byte-level tools of the cloud_query code: compression, checksums, big-endian
 * integers, random numbers, text helpers and a mutex. A packed message is a four-byte big-endian
 * length of the original data followed by a zlib stream; Pack writes that form and Unpack checks
 * the length before trusting it with an allocation. Both borrow a per-thread arena for zlib's
 * memory and must empty it once the stream has ended. The random functions initialise libsodium
 * themselves, so callers need no setup.
 */
#include "cloud_query/buffers.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace cloud_query {

namespace {

// libsodium must be initialised before its generator is used from several threads. sodium_init()
// returns 1 when that was already done, so only a negative result is a failure.
void initialiseSodium() {
  static std::once_flag once;
  std::call_once(once, [] { CQ_CHECK(sodium_init() >= 0, "sodium_init() >= 0"); });
}

}  // namespace

namespace {

// zlib's working memory, kept per thread between calls: a deflate stream at
// the default level takes about 256 KB, which the allocator would otherwise
// map and unmap for every message. Blocks come from one arena that is
// emptied when the stream ends; what does not fit comes from the heap.
class ZlibArena {
 public:
  static voidpf alloc(voidpf opaque, uInt items, uInt size) {
    auto* arena = static_cast<ZlibArena*>(opaque);
    // Rounds up to a multiple of 16 so that every block starts aligned: 20 bytes become (20 + 15)
    // & ~15 = 32. Widening items first keeps the product from wrapping at 32 bits.
    const std::size_t bytes = (static_cast<std::size_t>(items) * size + 15) & ~std::size_t{15};
    if (arena->used_ + bytes <= sizeof arena->block_) {
      void* p = arena->block_ + arena->used_;
      arena->used_ += bytes;
      return p;
    }
    return std::calloc(items, size);
  }
  // Blocks inside the arena are not freed one by one, as reset() reclaims them together; only an
  // address outside it came from calloc and goes back to the heap.
  static void release(voidpf opaque, voidpf address) {
    auto* arena = static_cast<ZlibArena*>(opaque);
    const auto p = reinterpret_cast<std::uintptr_t>(address);
    const auto start = reinterpret_cast<std::uintptr_t>(arena->block_);
    if (p < start || p >= start + sizeof arena->block_) std::free(address);
  }
  // Call only after the stream has ended, because its state lives in the arena and the next
  // allocation would overwrite it.
  void reset() { used_ = 0; }
  static ZlibArena& forThisThread() {
    // Made on a thread's first use and freed when the thread ends. Thread-local storage holds just
    // the pointer, not the 288 KB block.
    thread_local std::unique_ptr<ZlibArena> arena = std::make_unique<ZlibArena>();
    return *arena;
  }

 private:
  alignas(16) unsigned char block_[288 * 1024];
  // Offset of the first free byte; it stays a multiple of 16.
  std::size_t used_ = 0;
};

// deflate's largest expansion is about 1032 to 1: a longer declared length
// cannot come from the bytes at hand.
constexpr std::uint64_t kMaxInflateRatio = 1032;

}  // namespace

// On success out holds the length header and the stream; once compression has failed, out is
// freed. The length limit comes from the header and from zlib's counters, both 32 bits wide.
bool Pack(const void* data, std::size_t length, CSimpleBuffer& out) {
  if (length > 0xFFFFFFFFu) return false;
  // Room for data that does not compress: 1000 bytes get 1000 * 1.1 + 256 = 1356, plus 4 for the
  // header.
  const uLong capacity = static_cast<uLong>(static_cast<double>(length) * 1.1 + 256);
  if (!out.Alloc(capacity + 4)) return false;
  static const unsigned char kNothing = 0;
  // What compress2() does at the default level (the same bytes), with the
  // thread's arena for zlib's memory.
  ZlibArena& arena = ZlibArena::forThisThread();
  z_stream stream{};
  stream.zalloc = &ZlibArena::alloc;
  stream.zfree = &ZlibArena::release;
  stream.opaque = &arena;
  stream.next_in = const_cast<Bytef*>(length ? static_cast<const Bytef*>(data) : &kNothing);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = out.data() + 4;
  stream.avail_out = static_cast<uInt>(capacity);
  bool ok = deflateInit(&stream, Z_DEFAULT_COMPRESSION) == Z_OK;
  if (ok) {
    // The output is offered in one piece, so anything but Z_STREAM_END means the stream did not
    // finish in it.
    ok = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    deflateEnd(&stream);
  }
  arena.reset();
  if (!ok) {
    out.Free();
    return false;
  }
  // The header records the uncompressed length, which Unpack needs to size its buffer.
  PutBe32(out.data(), static_cast<std::uint32_t>(length));
  out.SetLength(stream.total_out + 4);
  return true;
}

// Works in a local vector, so out is unchanged on failure. On success out is one byte longer than
// the declared length, for a terminating zero.
bool Unpack(const CSimpleBuffer& in, std::vector<std::uint8_t>& out, std::uint32_t limit) {
  // Needs at least one byte of stream after the header.
  if (in.length() <= 4) return false;
  const std::uint32_t declared = GetBe32(in.data());
  if (declared > std::min(limit, kMaxUnpackedLength)) return false;
  // Refuses impossible lengths before allocating: 10 bytes of stream may declare at most 10 * 1032
  // + 64 = 10384. A tiny message thus cannot demand a huge buffer.
  if (declared > (in.length() - 4) * kMaxInflateRatio + 64) return false;
  std::vector<std::uint8_t> result;
  result.resize(static_cast<std::size_t>(declared) + 1, 0);
  // What uncompress() does, with the thread's arena for zlib's memory.
  ZlibArena& arena = ZlibArena::forThisThread();
  z_stream stream{};
  stream.zalloc = &ZlibArena::alloc;
  stream.zfree = &ZlibArena::release;
  stream.opaque = &arena;
  stream.next_in = const_cast<Bytef*>(in.data() + 4);
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(in.length() - 4, 0xFFFFFFFFu));
  // An empty message still has a stream to run to its end, and inflate() rejects a null output
  // pointer. With avail_out at zero nothing is written here, so threads can share it.
  static unsigned char spare = 0;
  stream.next_out = declared ? result.data() : &spare;
  stream.avail_out = declared;
  bool ok = inflateInit(&stream) == Z_OK;
  if (ok) {
    const int rc = inflate(&stream, Z_FINISH);
    // Output beyond the declared length, or a stream that does not end in
    // the bytes given, fails (as uncompress() reports it).
    ok = rc == Z_STREAM_END;
    inflateEnd(&stream);
  }
  arena.reset();
  if (!ok) return false;
  // total_out cannot exceed the declared length, so the extra byte keeps this index in range.
  result[stream.total_out] = 0;
  out = std::move(result);
  return true;
}

// Starts from all ones and inverts the result. Empty input would give ~0xFFFFFFFF = 0 anyway, so
// the early return changes no value.
std::uint32_t Crc32(const void* data, std::size_t length) {
  if (length == 0) return 0;
  return ~Crc32Update(0xFFFFFFFFu, data, length);
}

// Takes and returns the raw register without the final inversion, so data can be fed in pieces:
// start with 0xFFFFFFFF, pass each result to the next call, and invert once at the end.
std::uint32_t Crc32Update(std::uint32_t reg, const void* data, std::size_t length) {
  static const auto table = [] {
    std::uint32_t t[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // One step per bit, lowest first. For i = 128, seven shifts bring c to 1 and the eighth step
      // gives 0xEDB88320 ^ 0, the entry for 128.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return std::to_array(t);
  }();
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < length; ++i) reg = table[(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
  return reg;
}

void PutBe16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

// Writes byte by byte, so neither the host's byte order nor the alignment of p matters: 0x01020304
// is stored as 01 02 03 04.
void PutBe32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

std::uint16_t GetBe16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::uint32_t GetBe32(const unsigned char* p) {
  // Each byte is widened to unsigned before shifting; as a plain int, a first byte of 0x80 or more
  // would shift into the sign bit.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void RandomBytes(void* out, std::size_t length) {
  initialiseSodium();
  randombytes_buf(out, length);
}

// A count from 1 to 0xFFFFFFFF gives an index from 0 to count - 1. Zero, a larger count, or a
// negative one other than -1 gives any 32-bit value, and -1 gives 0, so callers must not use those
// results as an index unchecked.
std::uint32_t RandomIndex(std::int64_t count) {
  initialiseSodium();
  if (count == 0) return randombytes_random();
  if (count == -1) return 0;
  if (count < 0 || count > 0xFFFFFFFFll) return randombytes_random();
  // Unlike a remainder of a random number, this favours no index when count is not a power of two.
  return randombytes_uniform(static_cast<std::uint32_t>(count));
}

// Every character of delimiters separates, and runs of them count as one, so "a,,b" split at ","
// appends "a" and "b" with no empty piece. Existing elements of out are kept.
void SplitString(std::string_view text, std::string_view delimiters, std::vector<std::string>& out) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t from = text.find_first_not_of(delimiters, start);
    if (from == std::string_view::npos) break;
    std::size_t to = text.find_first_of(delimiters, from);
    if (to == std::string_view::npos) to = text.size();
    out.emplace_back(text.substr(from, to - from));
    start = to;
  }
}

std::string bytes2string(const unsigned char* md, std::size_t md_len) {
  CQ_CHECK(md && md_len > 0, "md && md_len > 0");
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(md_len * 2);
  for (std::size_t i = 0; i < md_len; ++i) {
    // High half first, so 0xAF becomes "af".
    out.push_back(kDigits[md[i] >> 4]);
    out.push_back(kDigits[md[i] & 15]);
  }
  return out;
}

std::string bytes2string(std::string_view bytes) {
  // The overload above requires at least one byte, so empty input is answered here.
  if (bytes.empty()) return "";
  return bytes2string(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace cloud_query

MutexLock::MutexLock() {
  pthread_mutexattr_t attr;
  int rv = pthread_mutexattr_init(&attr);
  CQ_CHECK(rv == 0, "rv == 0");
  // Recursive, so a thread holding the lock can take it again; it must then unlock as many times
  // as it locked.
  rv = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  CQ_CHECK(rv == 0, "rv == 0");
  rv = pthread_mutex_init(&mutex_, &attr);
  CQ_CHECK(rv == 0, "rv == 0");
  pthread_mutexattr_destroy(&attr);
}

// The mutex must be unlocked by now, as POSIX does not define destroying a locked one.
MutexLock::~MutexLock() {
  int rv = pthread_mutex_destroy(&mutex_);
  CQ_CHECK(rv == 0, "rv == 0");
}

void MutexLock::Lock() {
  int rv = pthread_mutex_lock(&mutex_);
  CQ_CHECK(rv == 0, "rv == 0");
}

void MutexLock::Unlock() {
  // A recursive mutex reports an error when a thread that does not hold it unlocks it, and the
  // check then fails.
  int rv = pthread_mutex_unlock(&mutex_);
  CQ_CHECK(rv == 0, "rv == 0");
}
