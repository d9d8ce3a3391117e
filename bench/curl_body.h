// The bare libcurl baselines collect a reply's body into a std::string.
#pragma once

#include <cstddef>
#include <string>

namespace velk::bench {

// A CURLOPT_WRITEFUNCTION for a CURLOPT_WRITEDATA that points at a std::string.
inline std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace velk::bench
