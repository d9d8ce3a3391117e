// Small pieces shared by the identification library: the packed form of a
// payload (a 4-byte big-endian length and a zlib stream), CRC-32, a recursive
// mutex, a random index, a text splitter and a hexadecimal encoder.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_query/simple_buffer.h"

namespace cloud_query {

// The largest unpacked length a packed payload may declare.
inline constexpr std::uint32_t kMaxUnpackedLength = 0x10000000;
// The largest plaintext a service's reply may carry (packed or not): a MAC
// query reply or an update description is a few kilobytes, and a declared
// length is refused before anything is allocated or inflated.
inline constexpr std::uint32_t kMaxReplyPlainLength = 8u << 20;

// Packs bytes: the input length big-endian, then zlib's one-call compression
// at the default level. False on a zlib error.
bool Pack(const void* data, std::size_t length, CSimpleBuffer& out);
// Unpacks: the declared length must not exceed `limit` (at most
// kMaxUnpackedLength); the output has the declared length plus one zero byte
// (bytes not produced stay zero). False for input of 4 bytes or less, a
// length too large or a zlib error (output longer than declared included).
bool Unpack(const CSimpleBuffer& in, std::vector<std::uint8_t>& out, std::uint32_t limit = kMaxUnpackedLength);

// CRC-32 of IEEE 802.3 (as zlib's): 0 for empty input.
std::uint32_t Crc32(const void* data, std::size_t length);
// The running form: the table applied to a register the caller starts at
// 0xFFFFFFFF and complements at the end.
std::uint32_t Crc32Update(std::uint32_t reg, const void* data, std::size_t length);

// Big-endian numbers in envelopes.
void PutBe16(unsigned char* p, std::uint16_t v);
void PutBe32(unsigned char* p, std::uint32_t v);
std::uint16_t GetBe16(const unsigned char* p);
std::uint32_t GetBe32(const unsigned char* p);

// Random bytes and a random index from the system's secure generator
// (libsodium): session keys, client secret keys and table choices.
void RandomBytes(void* out, std::size_t length);
// count 0: any 32-bit value; count -1: 0; otherwise a value below count.
std::uint32_t RandomIndex(std::int64_t count);

// Every maximal run of characters without a delimiter, in order; empty runs
// are never returned.
void SplitString(std::string_view text, std::string_view delimiters, std::vector<std::string>& out);

// Two lower-case hexadecimal digits per byte, high half first. The bytes must
// not be empty.
std::string bytes2string(const unsigned char* md, std::size_t md_len);
// The same for a byte string; "" for an empty one.
std::string bytes2string(std::string_view bytes);

}  // namespace cloud_query

// A recursive mutex of the thread library.
class MutexLock {
 public:
  MutexLock();
  ~MutexLock();
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  void Lock();
  void Unlock();

 private:
  pthread_mutex_t mutex_;
};

// Holds a MutexLock for a scope.
class MutexLockGuard {
 public:
  explicit MutexLockGuard(MutexLock& lock) : lock_(lock) { lock_.Lock(); }
  ~MutexLockGuard() { lock_.Unlock(); }
  MutexLockGuard(const MutexLockGuard&) = delete;
  MutexLockGuard& operator=(const MutexLockGuard&) = delete;

 private:
  MutexLock& lock_;
};
