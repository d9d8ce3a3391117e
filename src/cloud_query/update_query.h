// The update query: asks the update service for an update description over
// the query exchange (key id 2), saves the reply to a file, and later reads
// that file into update nodes. The object is a session envelope of its own
// and serves as its own protocol object.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_query/query_exchange.h"

struct UpdateNode;
using UpdateNodeRef = std::shared_ptr<UpdateNode>;

// Results of the header and description parsing.
enum V5UpdateError {
  V5UPDATE_OK = 0,
  V5UPDATE_NO_TEXT = -2,
  V5UPDATE_BAD_PREFIX = -4,
  V5UPDATE_BAD_INI = -5,  // no "," in a header, no INI text, or an entry without its section
  V5UPDATE_BAD_LENGTH = -6,
  V5UPDATE_BAD_UV = -7,
  V5UPDATE_NO_ENTRIES = -8,  // empty or missing file, or no module or file entries
  V5UPDATE_BAD_OLD_HEADER = -9,
};

class V5Update : public skyvet::V11 {
 public:
  V5Update();

  // Lines "key=value" (split at carriage returns and line feeds); pairs with
  // a non-empty key and value replace earlier ones of the same key.
  void SetUserCond(const std::string& text);
  // The request body: the parameters with the user conditions written over
  // them, one "key=value\r\n" line each in byte order of the keys. False
  // when "uv" is missing. Takes over "uv", "product" and "combo".
  bool BuildRequest(std::vector<std::uint8_t>& out);
  // Builds the request, runs the exchange and writes the reply payload (with
  // its closing zero byte) to `path` in one atomic write.
  bool DownloadUpdateIni(const std::string& url, int timeoutMs, const std::string& path);
  // Reads a saved reply into nodes: 0, or a negative V5UpdateError (the
  // nodes made before a failure stay in the list).
  int ParseUpdateIni(const std::string& path, std::vector<UpdateNodeRef>& nodes);
  // The same for the reply's bytes. The files the nodes name are hashed
  // within one budget for the whole description (see SetHashBudget).
  int ParseUpdateText(std::string_view text, std::vector<UpdateNodeRef>& nodes);
  // The bytes one description may have hashed in all (kMaxDescriptionHashBytes at first).
  void SetHashBudget(std::uint64_t bytes) { hashBudget_ = bytes; }
  static constexpr std::uint64_t kMaxDescriptionHashBytes = std::uint64_t{1} << 30;
  // The reply's header: "UPINIV1:" N "," and N skipped bytes, or N ",".
  // Both advance the cursor past the header on success.
  int ParseNewV5Hdr(const char*& cursor, long long& remaining);
  // The old header: decimal digits whose value is 0.
  int ParseOldV5Hdr(const char*& cursor, long long& remaining);

  int uv() const { return uv_; }
  const std::string& product() const { return product_; }

 private:
  int ParseHeader(const char*& cursor, long long& remaining);
  VxQuery query_;
  std::string product_ = "mobileios";
  std::string combo_ = "mobile";
  std::string mid_;
  int uv_ = 1;
  std::map<std::string, std::string> userCond_;
  std::map<std::string, std::string> params_;
  std::uint64_t hashBudget_ = kMaxDescriptionHashBytes;
};
