/*
 * Serves RSA key pairs from a folder of PEM files, or makes fresh ones when VELK_SIM_KEYS is unset
 * or empty. Each call that uses the folder takes the next number, and readKey accepts that
 * number's file only if it holds a private key of the wanted size. Otherwise a new pair is
 * generated and written in its place.
 */
#include "sim/key_supply.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths.h"

namespace velk::sim {

namespace {

constexpr std::size_t kMaxPemBytes = 64 * 1024;

std::optional<crypto::RsaKey> readKey(const std::filesystem::path& file, int bits) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size == 0 || size > kMaxPemBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  auto key = crypto::RsaKey::fromPem(text.str());
  // A key of another size, or a public one, is made afresh.
  if (!key || !key->isPrivate() || key->sizeBytes() * 8 != bits) return std::nullopt;
  return key;
}

}  // namespace

std::optional<crypto::RsaKey> suppliedRsaKey(int bits) {
  static std::atomic<int> asked{0};
  const char* folder = std::getenv("VELK_SIM_KEYS");
  if (folder == nullptr || *folder == '\0') return crypto::RsaKey::generate(bits);
  // The count is shared by all sizes: asking for 2048 and then 1024 bits uses rsa-2048-0.pem and
  // rsa-1024-1.pem.
  const int n = asked.fetch_add(1);
  const std::filesystem::path file =
      std::filesystem::path(folder) / ("rsa-" + std::to_string(bits) + "-" + std::to_string(n) + ".pem");
  if (auto kept = readKey(file, bits)) return kept;
  auto key = crypto::RsaKey::generate(bits);
  if (key) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Processes that ask at once each keep their own; the last write stays.
    paths::writeFileAtomically(file, key->privatePem(), 0600);
  }
  return key;
}

}  // namespace velk::sim
