// The protobuf wire encoding, by hand: the simulated identification service
// reads and writes its peer's messages without the client's generated code,
// so that each side checks the other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::sim::pb {

// One field as read: its number, wire type and value (a varint, or the bytes
// of a length-delimited field; fixed-width fields keep their raw bytes).
struct Field {
  int number = 0;
  int wireType = 0;
  std::uint64_t varint = 0;
  std::string_view bytes;
};

// Every field of a message in order; nothing when the bytes are malformed.
std::optional<std::vector<Field>> parse(std::string_view message);

void putVarint(std::string& out, std::uint64_t v);
void putTag(std::string& out, int number, int wireType);
void putVarintField(std::string& out, int number, std::uint64_t v);
void putBytesField(std::string& out, int number, std::string_view bytes);

}  // namespace velk::sim::pb
