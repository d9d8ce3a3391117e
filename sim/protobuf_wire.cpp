/*
 * Reads and builds protobuf messages field by field without a schema: a tag holds the number and
 * wire type, and the type decides how the value follows. The put functions append to the caller's
 * string. Parsed fields hold views into the message, whose bytes must outlive them.
 */
#include "sim/protobuf_wire.h"

namespace velk::sim::pb {

namespace {

bool readVarint(std::string_view in, std::size_t& pos, std::uint64_t& v) {
  v = 0;
  // Seven bits a byte, lowest first: AC 02 gives 0x2C + (2 << 7) = 300. A value still unfinished
  // after ten bytes is refused.
  for (int shift = 0; shift < 64; shift += 7) {
    if (pos >= in.size()) return false;
    const auto byte = static_cast<unsigned char>(in[pos++]);
    v |= std::uint64_t{byte & 0x7Fu} << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<Field>> parse(std::string_view message) {
  std::vector<Field> fields;
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::uint64_t tag = 0;
    if (!readVarint(message, pos, tag)) return std::nullopt;
    Field f;
    f.number = static_cast<int>(tag >> 3);
    f.wireType = static_cast<int>(tag & 7);
    if (f.number == 0) return std::nullopt;
    switch (f.wireType) {
      case 0:
        if (!readVarint(message, pos, f.varint)) return std::nullopt;
        break;
      case 1:
      case 5: {
        const std::size_t n = f.wireType == 1 ? 8 : 4;
        if (message.size() - pos < n) return std::nullopt;
        f.bytes = message.substr(pos, n);
        pos += n;
        break;
      }
      case 2: {
        std::uint64_t n = 0;
        // Compared with what remains, since pos + n could overflow.
        if (!readVarint(message, pos, n) || n > message.size() - pos) return std::nullopt;
        f.bytes = message.substr(pos, static_cast<std::size_t>(n));
        pos += static_cast<std::size_t>(n);
        break;
      }
      // Groups (3 and 4) and unassigned types make the whole message fail.
      default:
        return std::nullopt;
    }
    fields.push_back(f);
  }
  return fields;
}

void putVarint(std::string& out, std::uint64_t v) {
  // Zero skips the loop and still gets its one byte.
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void putTag(std::string& out, int number, int wireType) {
  putVarint(out, (static_cast<std::uint64_t>(number) << 3) | static_cast<std::uint64_t>(wireType));
}

void putVarintField(std::string& out, int number, std::uint64_t v) {
  putTag(out, number, 0);
  putVarint(out, v);
}

// Field 2 with "abc" becomes the bytes 12 03 61 62 63 in hexadecimal.
void putBytesField(std::string& out, int number, std::string_view bytes) {
  putTag(out, number, 2);
  putVarint(out, bytes.size());
  out.append(bytes);
}

}  // namespace velk::sim::pb
