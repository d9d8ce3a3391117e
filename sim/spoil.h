// A hostile router in front of the simulated one: the fault kind "spoil"
// answers with the reply the router would give, spoiled one way (a mode):
// its text, or, dripping, the pace at which it comes.
// The two largest modes (every array made 100,000 items long, every string
// 1 MiB) are written as they are made, piece by piece, so that the simulator
// never holds such a reply whole: a reader that stops taking it stops the
// writing.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk::sim::spoil {

enum class Mode {
  Types,      // numbers as texts, texts as numbers, booleans as texts, null as false
  Negative,   // every number (and every text holding a whole number) negative
  Huge,       // integers beyond 64 bits, fractions 1e308, numeric texts of 20 nines
  Nulls,      // every value inside the containers null
  Truncated,  // the text cut off in its middle
  Control,    // control characters around every text
  Deep,       // every member of the reply nested kDeepLevels arrays deep
  Arrays,     // every array made kArrayItems items long (its items in turn)
  Strings,    // every text made kStringBytes long (its own bytes in turn)
  Drip,       // the text as it is, which the simulator sends a byte a second
};

inline constexpr std::size_t kArrayItems = 100000;
inline constexpr std::size_t kStringBytes = 1u << 20;
inline constexpr std::size_t kDeepLevels = 10000;
// The most that one spoiled reply writes, whoever reads it.
inline constexpr std::size_t kMaxBytes = 256u << 20;

std::optional<Mode> modeNamed(std::string_view name);
const char* modeName(Mode mode);
// The names of every mode, separated by "|", for usage texts.
std::string modeNames();

// Takes one piece of the text; false when the reader has gone.
using Sink = std::function<bool(std::string_view)>;

// A sink that passes its pieces on to `out` a byte at a time while `pace`
// lets it drip (`pace` waits the second before each byte but the very first;
// once it answers false, the rest goes at once).
Sink dripping(Sink out, std::function<bool()> pace);

// Writes the reply's text spoiled by `mode` to `sink`, in pieces of at most
// 64 KiB. The error codes of the envelopes ("err_no", "errcode", at any
// level) are written as they are, so the spoiled payload reaches the reader's
// parsers rather than stopping at its envelope. False when the sink stopped
// taking it, or kMaxBytes were written.
bool write(const nlohmann::json& reply, Mode mode, const Sink& sink);

// As write(), the text sealed on its way as the JSON API's local replies are:
// AES-CBC under `key` (16, 24 or 32 bytes) with a zero vector and PKCS#7
// padding, then Base64.
bool writeSealed(const nlohmann::json& reply, Mode mode, std::string_view key, const Sink& sink);

// The whole spoiled text (for the modes that stay small; any mode works).
std::string text(const nlohmann::json& reply, Mode mode);

}  // namespace velk::sim::spoil
