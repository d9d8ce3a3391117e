/*
 * Turns a JSON reply into text damaged in one chosen way and hands it to a sink piece by piece.
 * write() works from the finished dump for two modes and leaves the others to Writer, which walks
 * the reply, damages leaves or containers as the mode asks, and buffers its output. writeSealed()
 * puts a Sealer in between, so that a piece is encrypted and encoded before the caller's sink sees
 * it. A false from that sink travels back along the same path and ends the writing for good.
 */
#include "sim/spoil.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/wire.h"

namespace velk::sim::spoil {

namespace {

using nlohmann::json;

// Read in both directions by the lookups below; the order of the rows is also the order of the
// names in modeNames(). A mode without a row could not be chosen by name.
constexpr std::pair<Mode, const char*> kModeNames[] = {
    {Mode::Types, "types"},       {Mode::Negative, "negative"}, {Mode::Huge, "huge"},
    {Mode::Nulls, "nulls"},       {Mode::Truncated, "truncated"}, {Mode::Control, "control"},
    {Mode::Deep, "deep"},         {Mode::Arrays, "arrays"},     {Mode::Strings, "strings"},
    {Mode::Drip, "drip"},
};

constexpr std::size_t kPieceBytes = 64 * 1024;
// The texts of one array's items are made once and written over and over; they
// are kept up to this many bytes (an item of nested arrays, each made long, is
// cut there: by then every reader has stopped).
constexpr std::size_t kMaxItemBytes = 8u << 20;

bool isCodeKey(std::string_view key) { return key == "err_no" || key == "errcode"; }

// A text holding a whole decimal number (an optional sign, then digits).
bool isWholeNumberText(const std::string& s) {
  // Skips the sign, so a sign alone fails the next test as an empty text does. At most 18 digits
  // may follow, which keeps the number within 64 bits; a longer run counts as ordinary text.
  std::size_t i = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i >= s.size() || s.size() - i > 18) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// The text of one JSON value as the reader would get it, escapes included.
std::string dumped(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// Writes one reply in one mode. Once stopped_ is set, put() and flush() do nothing, so the
// recursive methods can simply return without passing a failure upwards.
class Writer {
 public:
  Writer(Mode mode, const Sink& sink) : mode_(mode), sink_(sink) {}

  bool run(const json& reply) {
    if (mode_ == Mode::Deep) {
      deepTop(reply);
    } else {
      value(reply, false);
    }
    flush();
    return !stopped_;
  }

  // The text of one value, at most `budget` bytes (`cut` set when it is longer).
  std::string rendered(const json& v, std::size_t budget, bool* cut) {
    // A second Writer renders the value into a string through a sink that clips at the budget.
    // That sink refuses as soon as the budget is reached, so a text of exactly that length counts
    // as cut too.
    std::string out;
    const Sink into = [&](std::string_view piece) {
      out.append(piece.substr(0, budget - std::min(budget, out.size())));
      return out.size() < budget;
    };
    Writer inner(mode_, into);
    inner.value(v, false);
    inner.flush();
    *cut = inner.stopped_;
    return out;
  }

 private:
  void put(std::string_view s) {
    while (!s.empty() && !stopped_) {
      // The buffer never grows past one piece: 100,000 bytes put into an empty buffer send 65,536
      // and leave 34,464 waiting for the next put() or the last flush().
      const std::size_t room = kPieceBytes - buffer_.size();
      const std::size_t n = std::min(room, s.size());
      buffer_.append(s.substr(0, n));
      s.remove_prefix(n);
      if (buffer_.size() >= kPieceBytes) flush();
    }
  }

  void flush() {
    if (buffer_.empty() || stopped_) return;
    written_ += buffer_.size();
    // The limit is checked after the piece was handed over, so the piece that reaches it is still
    // delivered. With full pieces of 64 KiB that is the 4096th, and run() then answers false.
    if (!sink_(buffer_) || written_ >= kMaxBytes) stopped_ = true;
    buffer_.clear();
  }

  // A member of an object or an item of an array; `asIs` for the envelope codes.
  void value(const json& v, bool asIs) {
    if (stopped_) return;
    if (asIs) return put(dumped(v));
    if (v.is_object()) {
      put("{");
      bool first = true;
      for (auto it = v.begin(); it != v.end() && !stopped_; ++it) {
        if (!first) put(",");
        first = false;
        put(dumped(json(it.key())));
        put(":");
        // The key is tested at each level of the walk, so a code inside a nested object keeps its
        // value as well.
        value(it.value(), isCodeKey(it.key()));
      }
      return put("}");
    }
    if (v.is_array()) return array(v);
    leaf(v);
  }

  void array(const json& v) {
    put("[");
    // An empty array stays empty even in Arrays mode: there is no item to repeat, and the modulo
    // below would divide by zero.
    if (mode_ != Mode::Arrays || v.empty()) {
      for (std::size_t i = 0; i < v.size() && !stopped_; ++i) {
        if (i > 0) put(",");
        value(v[i], false);
      }
      return put("]");
    }
    // Each item's text made once, then the items in turn kArrayItems times.
    std::vector<std::string> items;
    std::size_t kept = 0;
    bool cut = false;
    for (const auto& item : v) {
      // All items share one budget, each getting what the earlier ones left. The loop ends at the
      // first cut item, which is therefore the last in the list.
      items.push_back(rendered(item, kMaxItemBytes - kept, &cut));
      kept += items.back().size();
      if (cut) break;
    }
    // With three items, position 4 writes items[1] and the last position, 99,999, writes items[0].
    // An array longer than kArrayItems comes out shortened.
    for (std::size_t i = 0; i < kArrayItems && !stopped_; ++i) {
      if (i > 0) put(",");
      put(items[i % items.size()]);
      // A cut item ends the reply: it is past every reader's limit.
      if (cut && i + 1 == items.size()) stopped_ = true;
    }
    put("]");
  }

  void leaf(const json& v) {
    switch (mode_) {
      case Mode::Types:
        // "12" becomes [] and "abc" becomes 7, so a reader that converts numeric texts does not
        // get a usable number by chance.
        if (v.is_string()) return put(isWholeNumberText(v.get_ref<const std::string&>()) ? "[]" : "7");
        if (v.is_number()) return put(dumped(json(dumped(v))));
        if (v.is_boolean()) return put(v.get<bool>() ? "\"yes\"" : "\"no\"");
        return put("false");
      case Mode::Negative:
        if (v.is_number_integer() || v.is_number_unsigned()) {
          // Zero must turn negative too, hence the extra one: 5 gives -6 and 0 gives -1. The clamp
          // to 9.0e18 keeps the cast and the subtraction within a signed 64-bit integer.
          const double d = v.get<double>();
          return put(std::to_string(-static_cast<long long>(std::min(std::fabs(d), 9.0e18)) - 1));
        }
        if (v.is_number_float()) return put(dumped(json(-std::fabs(v.get<double>()) - 1)));
        if (v.is_string() && isWholeNumberText(v.get_ref<const std::string&>())) {
          const std::string& s = v.get_ref<const std::string&>();
          // The old sign is dropped and a 1 appended, so "-12" gives "-121" and "0" gives "-01",
          // which is still below zero.
          return put("\"-" + (s[0] == '-' || s[0] == '+' ? s.substr(1) : s) + "1\"");
        }
        return put(dumped(v));
      case Mode::Huge:
        // This is 2^64, one more than the largest unsigned 64-bit integer.
        if (v.is_number_integer() || v.is_number_unsigned()) return put("18446744073709551616");
        if (v.is_number_float()) return put("1e308");
        if (v.is_string() && isWholeNumberText(v.get_ref<const std::string&>()))
          return put("\"99999999999999999999\"");
        return put(dumped(v));
      case Mode::Nulls:
        return put("null");
      case Mode::Control:
        if (v.is_string()) {
          const std::string s = dumped(v);
          // The outer quotes of the dumped text are stripped and put back around the additions.
          // The control characters are written as JSON escapes, so the reply still parses and they
          // appear only in the decoded text.
          return put("\"\\u0000\\u0007\\b\\u001b[31m\\r\\n" + s.substr(1, s.size() - 2) + "\\t\\u007f\\u0001\"");
        }
        return put(dumped(v));
      case Mode::Strings:
        if (v.is_string()) return longString(v.get_ref<const std::string&>());
        return put(dumped(v));
      default:
        return put(dumped(v));
    }
  }

  // The text's own bytes (escaped as the reader reads them) over and over,
  // until kStringBytes of them stand.
  void longString(const std::string& s) {
    const std::string quoted = dumped(json(s.empty() ? std::string("x") : s));
    const std::string_view inner = std::string_view(quoted).substr(1, quoted.size() - 2);
    // Length is counted in the text's own bytes, not in escaped ones, and only whole copies are
    // written. For "abc" a block holds 21,846 copies (65,538 bytes), and 16 blocks make 1,048,608
    // bytes, just over kStringBytes.
    const std::size_t unit = s.empty() ? 1 : s.size();
    // The text repeated into a block of about a piece's size, the block written over.
    std::string block;
    std::size_t perBlock = 0;
    while (block.size() < kPieceBytes && perBlock * unit < kStringBytes) {
      block.append(inner);
      perBlock++;
    }
    put("\"");
    for (std::size_t made = 0; made < kStringBytes && !stopped_; made += perBlock * unit) put(block);
    put("\"");
  }

  // Every member of the reply (its codes aside) inside kDeepLevels arrays.
  void deepTop(const json& reply) {
    if (!reply.is_object()) return nest(reply);
    put("{");
    bool first = true;
    for (auto it = reply.begin(); it != reply.end() && !stopped_; ++it) {
      if (!first) put(",");
      first = false;
      put(dumped(json(it.key())));
      put(":");
      if (isCodeKey(it.key())) {
        put(dumped(it.value()));
      } else {
        nest(it.value());
      }
    }
    put("}");
  }

  // The value itself is unchanged and the brackets balance, so the text stays valid JSON; only its
  // depth is unusual.
  void nest(const json& v) {
    for (std::size_t i = 0; i < kDeepLevels && !stopped_; ++i) put("[");
    put(dumped(v));
    for (std::size_t i = 0; i < kDeepLevels && !stopped_; ++i) put("]");
  }

  Mode mode_;
  // Held by reference, so the sink must outlive the Writer.
  const Sink& sink_;
  std::string buffer_;
  std::size_t written_ = 0;
  bool stopped_ = false;
};

// Seals a text handed over in pieces: AES-CBC, then Base64, passed on as it goes.
class Sealer {
 public:
  // The key's length picks the cipher. With any other length ok_ stays false, and put() and
  // finish() fail without calling the sink.
  Sealer(std::string_view key, const Sink& out) : ctx_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free), out_(out) {
    const EVP_CIPHER* cipher = key.size() == 32   ? EVP_aes_256_cbc()
                               : key.size() == 24 ? EVP_aes_192_cbc()
                               : key.size() == 16 ? EVP_aes_128_cbc()
                                                  : nullptr;
    const unsigned char iv[16] = {};
    ok_ = ctx_ && cipher &&
          EVP_EncryptInit_ex(ctx_.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv) == 1;
  }

  bool put(std::string_view plain) {
    if (!ok_) return false;
    // CBC holds back an incomplete block, so a call can give out more than it took in, by less
    // than one block. After 10 bytes nothing comes out; 10 more release 16.
    std::string sealed(plain.size() + 16, '\0');
    int n = 0;
    ok_ = EVP_EncryptUpdate(ctx_.get(), reinterpret_cast<unsigned char*>(sealed.data()), &n,
                            reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1;
    sealed.resize(static_cast<std::size_t>(n));
    return ok_ && pass(sealed, false);
  }

  // Adds the padding block and encodes whatever pass() still carries. Call it once, after the last
  // put().
  bool finish() {
    if (!ok_) return false;
    std::string sealed(16, '\0');
    int n = 0;
    ok_ = EVP_EncryptFinal_ex(ctx_.get(), reinterpret_cast<unsigned char*>(sealed.data()), &n) == 1;
    sealed.resize(static_cast<std::size_t>(n));
    return ok_ && pass(sealed, true);
  }

 private:
  // Base64 of whole groups of three bytes; the rest waits for more (or the end).
  bool pass(std::string_view bytes, bool last) {
    carry_.append(bytes);
    // Encoding only whole groups keeps "=" signs out of the middle of the text. Of 16 bytes, 15
    // become 20 characters and one waits in carry_.
    const std::size_t take = last ? carry_.size() : carry_.size() / 3 * 3;
    if (take == 0) return true;
    // The extra byte is for the terminating NUL that EVP_EncodeBlock writes but does not count in
    // its result.
    std::string text(4 * ((take + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                  reinterpret_cast<const unsigned char*>(carry_.data()), static_cast<int>(take));
    text.resize(static_cast<std::size_t>(n));
    carry_.erase(0, take);
    ok_ = out_(text);
    return ok_;
  }

  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx_;
  const Sink& out_;
  std::string carry_;
  bool ok_ = false;
};

}  // namespace

std::optional<Mode> modeNamed(std::string_view name) {
  for (const auto& [mode, n] : kModeNames) {
    if (name == n) return mode;
  }
  return std::nullopt;
}

const char* modeName(Mode mode) {
  for (const auto& [m, n] : kModeNames) {
    if (m == mode) return n;
  }
  return "?";
}

std::string modeNames() {
  std::string out;
  for (const auto& [mode, n] : kModeNames) {
    if (!out.empty()) out += "|";
    out += n;
  }
  return out;
}

Sink dripping(Sink out, std::function<bool()> pace) {
  // The two flags live in the closure, so the pace carries on from one piece to the next, and a
  // pace that once answered false is not asked again.
  return [out = std::move(out), pace = std::move(pace), first = true, drip = true](std::string_view piece) mutable {
    while (drip && !piece.empty()) {
      // On a false answer the byte is still unsent; the loop ends and the last line sends it with
      // the rest of the piece.
      if (!first && !(drip = pace())) break;
      first = false;
      if (!out(piece.substr(0, 1))) return false;
      piece.remove_prefix(1);
    }
    return piece.empty() || out(piece);
  };
}

bool write(const json& reply, Mode mode, const Sink& sink) {
  // The text goes out whole here; the slow pace comes from a sink wrapped by dripping().
  if (mode == Mode::Drip) return sink(dumpJson(reply));
  if (mode == Mode::Truncated) {
    const std::string whole = dumpJson(reply);
    return sink(std::string_view(whole).substr(0, whole.size() / 2));
  }
  return Writer(mode, sink).run(reply);
}

bool writeSealed(const json& reply, Mode mode, std::string_view key, const Sink& sink) {
  Sealer sealer(key, sink);
  const bool whole = write(reply, mode, [&](std::string_view piece) { return sealer.put(piece); });
  // The padding is added only if the whole text was taken. A truncated reply counts as whole, so
  // it still decrypts properly to half a JSON text.
  return whole && sealer.finish();
}

std::string text(const json& reply, Mode mode) {
  std::string out;
  // This sink never refuses, so only the kMaxBytes limit can end the text early.
  write(reply, mode, [&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  return out;
}

}  // namespace velk::sim::spoil
