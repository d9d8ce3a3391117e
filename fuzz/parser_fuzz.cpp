// Feeds arbitrary bytes to the reply parsers the way the transport does: the
// bytes are decoded as JSON (with the transport's bound on nesting, so that a
// deeply nested reply is refused before anything copies it), the parser is told whether the reply came from
// the router or through the cloud, and parseResponse runs once. Whatever the
// peer sends, a parser must answer with an error or with no record: it must
// never crash, throw, or read out of bounds.
//
// Input layout: the first byte picks the parser (and the local/cloud flag);
// the rest is the reply body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/parser_registry.h"
#include "platform/bounded_json.h"
#include "platform/runloop.h"

namespace {

// The parsers fed are the command set's list (api/parser_registry.cpp). New
// rows shift the selector byte of saved inputs, which is fine: the corpus is
// plain JSON and every input reaches every parser in time.
using velk::api::parserEntries;

// How many leading bytes select the parser and the flag: one while the table
// has at most 128 rows (7 bits of parser, 1 bit of flag), more once it grows,
// so that every row stays reachable in both modes.
std::size_t selectorBytes() {
  std::size_t choices = parserEntries().size() * 2;
  std::size_t n = 1;
  for (std::size_t reach = 256; reach < choices; reach *= 256) ++n;
  return n;
}

[[noreturn]] void fail(const char* what, const char* parser, bool local) {
  std::fprintf(stderr, "parser_fuzz: %s: %s (%s reply)\n", what, parser, local ? "local" : "cloud");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Settings and resources resolve through the data folder: keep it out of the user's.
  if (!std::getenv("VELK_HOME")) {
    static const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velk-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("VELK_HOME", dir.c_str(), 1);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  velk::RunLoop::main().bindToCurrentThread();
  // A class that forgot to answer its own name would be missed by every
  // table keyed by class name.
  for (const auto& row : parserEntries()) {
    if (row.make()->className() != row.name) {
      std::fprintf(stderr, "parser_fuzz: note: %s answers className() \"%s\"\n", row.name,
                   row.make()->className().c_str());
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& table = parserEntries();
  const std::size_t head = selectorBytes();
  if (size < head) return -1;

  std::size_t selector = 0;
  for (std::size_t i = 0; i < head; ++i) selector = selector * 256 + data[i];
  const velk::api::ParserEntry& row = table[(selector >> 1) % table.size()];
  const bool local = (selector & 1) != 0;

  const std::string_view text(reinterpret_cast<const char*>(data + head), size - head);
  nlohmann::json reply = velk::parseJsonBounded(text);
  // Our reader must read what the library's parser reads, the same way.
  if (!velk::jsonNestsDeeperThan(text, velk::kMaxJsonDepth)) {
    const auto library = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (library.is_discarded() != reply.is_discarded() || (!reply.is_discarded() && library.dump() != reply.dump()))
      fail("the reply is read otherwise than the JSON library reads it", row.name, local);
  }
  if (reply.is_discarded()) return -1;

  auto parser = row.make();
  parser->isLocalRouterRequest = local;
  const bool ok = parser->parseResponse(reply);
  if (ok != (parser->error == nullptr)) fail("parseResponse's answer disagrees with its error", row.name, local);

  // Nothing a parser does should leave work behind; run whatever it posted.
  velk::RunLoop::main().drain();
  return 0;
}
