/*
 * Manages a byte buffer that either owns a heap block or borrows outside memory, with attached_
 * telling the two apart; taking new content goes through Free() first, and a failed check prints
 * its place and aborts.
 */
#include "cloud_query/simple_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace cloud_query {

void checkFailed(const char* text, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: %s\n", file, line, text);
  std::abort();
}

}  // namespace cloud_query

CSimpleBuffer::CSimpleBuffer(CSimpleBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      attached_(std::exchange(other.attached_, 0)) {}

CSimpleBuffer& CSimpleBuffer::operator=(CSimpleBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    attached_ = std::exchange(other.attached_, 0);
  }
  return *this;
}

bool CSimpleBuffer::Alloc(std::size_t length, bool zero) {
  Free();
  // At least one byte, so that an empty owned block still has an address.
  void* p = zero ? std::calloc(length ? length : 1, 1) : std::malloc(length ? length : 1);
  if (!p) return false;
  data_ = static_cast<unsigned char*>(p);
  length_ = length;
  attached_ = 0;
  return true;
}

bool CSimpleBuffer::Assign(const void* data, std::size_t length) {
  // Alloc frees the old block first, so data must not point into it.
  if (!Alloc(length)) return false;
  if (length) std::memcpy(data_, data, length);
  return true;
}

void CSimpleBuffer::Attach(const void* data, std::size_t length) {
  Free();
  // The cast only fits the field's type; borrowed memory must outlive its use here.
  data_ = static_cast<unsigned char*>(const_cast<void*>(data));
  length_ = length;
  attached_ = 1;
}

void CSimpleBuffer::SetLength(std::size_t length) {
  // Can only shorten, as the block's capacity is not recorded.
  if (length < length_) length_ = length;
}

void CSimpleBuffer::Free() {
  if (data_ && !attached_) std::free(data_);
  data_ = nullptr;
  length_ = 0;
  attached_ = 0;
}
