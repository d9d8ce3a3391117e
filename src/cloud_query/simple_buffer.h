// The byte buffer of the identification library's envelopes and ciphers: a
// pointer, a length and whether the bytes are borrowed. Owned bytes are freed
// with the buffer; borrowed ones belong to whoever lent them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A broken internal invariant stops the program with its message (in every
// build): it is a programming error, never the effect of a peer's bytes.
#define CQ_CHECK(cond, text) ((cond) ? (void)0 : ::cloud_query::checkFailed(text, __FILE__, __LINE__))

namespace cloud_query {
[[noreturn]] void checkFailed(const char* text, const char* file, int line);
}  // namespace cloud_query

class CSimpleBuffer {
 public:
  CSimpleBuffer() = default;
  CSimpleBuffer(const void* data, std::size_t length) { Assign(data, length); }
  ~CSimpleBuffer() { Free(); }
  CSimpleBuffer(const CSimpleBuffer&) = delete;
  CSimpleBuffer& operator=(const CSimpleBuffer&) = delete;
  CSimpleBuffer(CSimpleBuffer&& other) noexcept;
  CSimpleBuffer& operator=(CSimpleBuffer&& other) noexcept;

  // Frees owned bytes and takes a new owned block of exactly `length` bytes,
  // zero-filled when asked. False when the memory cannot be had.
  bool Alloc(std::size_t length, bool zero = false);
  // Owned copy of the bytes.
  bool Assign(const void* data, std::size_t length);
  // Borrows the bytes (the attached flag is set).
  void Attach(const void* data, std::size_t length);
  // Shortens the length to what a producer wrote (never grows).
  void SetLength(std::size_t length);
  void Free();

  unsigned char* data() const { return data_; }
  std::size_t length() const { return length_; }
  bool attached() const { return attached_ != 0; }
  bool empty() const { return length_ == 0; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), length_}; }
  std::string str() const { return std::string(view()); }

 private:
  unsigned char* data_ = nullptr;
  std::uint64_t length_ = 0;
  std::int32_t attached_ = 0;
};
