/*
 * Builds the update request, saves the service's reply and turns a saved reply into update nodes.
 * BuildRequest merges the user conditions over the fixed parameters and takes "uv" and "product"
 * back into the object, where they steer the reading: uv_ picks the header form, and product_
 * names the INI section that lists the modules. A download leaves its result only in the file, so
 * a different object can parse it, provided its uv_ and product_ match the reply. Parsing removes
 * the header, follows product to modules to file entries, and makes one node per entry.
 */
#include "cloud_query/update_query.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "cloud_query/cloud_common_holder.h"
#include "cloud_query/console_line.h"
#include "cloud_query/ini_reader.h"
#include "cloud_query/update_v5.h"
#include "platform/paths.h"

namespace {

constexpr char kNewPrefix[] = "UPINIV1:";
// The array's size counts the closing zero, so 9 - 1 leaves the 8 characters to compare.
constexpr std::size_t kNewPrefixLength = sizeof kNewPrefix - 1;

// The decimal value of the leading digits (an optional sign first), as the
// C library reads it; 0 when there are none.
long long leadingInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// The length form "N," from the cursor: the cursor then stands right after the ",".
int parseLengthForm(const char*& cursor, long long& remaining) {
  if (remaining <= 0) return V5UPDATE_NO_TEXT;
  const std::string_view rest(cursor, static_cast<std::size_t>(remaining));
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return V5UPDATE_BAD_INI;
  // Only the part before the comma is copied, so the number's reading ends there even when more
  // digits follow.
  const long long n = leadingInteger(std::string(rest.substr(0, comma)));
  const long long after = remaining - static_cast<long long>(comma) - 1;
  // N is a lower bound: "5,abcde" has 7 bytes, the comma at 1 and 7 - 1 - 1 = 5 left, which is
  // just enough. Bytes beyond N are kept in `remaining` and not cut off.
  if (n <= 0 || after < n) return V5UPDATE_BAD_LENGTH;
  cursor += comma + 1;
  remaining = after;
  return V5UPDATE_OK;
}

}  // namespace

V5Update::V5Update() : query_(this, V6KeyManager::KEYID_V5UPDATE, "") {
  // The id must be fetched before the next statement, because params_ takes copies of the member
  // strings; later changes to them do not reach it.
  GetMid(CloudCommonHolder::instance(), mid_);
  params_ = {{"product", product_}, {"combo", combo_}, {"pa", "x86"},
             {"mid", mid_},         {"uv", uv_ ? "1" : "0"}, {"uilang", "936"}};
}

void V5Update::SetUserCond(const std::string& text) {
  std::vector<std::string> lines;
  cloud_query::SplitString(text, "\r\n", lines);
  for (const auto& line : lines) {
    // Only the first "=" divides the line, so "a=b=c" gives key "a" and value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (!key.empty() && !value.empty()) userCond_[std::move(key)] = std::move(value);
  }
}

bool V5Update::BuildRequest(std::vector<std::uint8_t>& out) {
  std::map<std::string, std::string> merged = params_;
  for (const auto& [k, v] : userCond_) merged[k] = v;
  std::string body;
  for (const auto& [k, v] : merged) body += k + "=" + v + "\r\n";
  auto uv = merged.find("uv");
  if (uv == merged.end()) return false;
  // The value sent also decides how the reply is read: after a condition "uv=0", ParseHeader
  // expects the old header. Text without leading digits counts as 0.
  if (!uv->second.empty()) uv_ = static_cast<int>(leadingInteger(uv->second));
  if (auto p = merged.find("product"); p != merged.end() && !p->second.empty()) product_ = p->second;
  if (auto c = merged.find("combo"); c != merged.end() && !c->second.empty()) combo_ = c->second;
  out.assign(body.begin(), body.end());
  return true;
}

bool V5Update::DownloadUpdateIni(const std::string& url, int timeoutMs, const std::string& path) {
  std::vector<std::uint8_t> body;
  if (!BuildRequest(body)) {
    cloud_query::consoleLine("BuildRequest fails! V5UPDATE_BAD_PARAMS");
    return false;
  }
  std::vector<std::uint8_t> payload;
  const bool rc = query_.Query(url, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()),
                               nullptr, payload, timeoutMs);
  cloud_query::consoleLine("rc :" + std::to_string(rc ? 1 : 0));
  // An exchange that succeeds with an empty payload counts as a failure, and an existing file at
  // `path` is then left as it was.
  if (rc && !payload.empty()) {
    const bool written = velk::paths::writeFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    cloud_query::consoleLine(std::string("*************   write update.ini to file   ") +
                             (written ? "success" : "fail"));
    return written;
  }
  cloud_query::consoleLine("Query fails! V5UPDATE_NET_ERROR");
  return false;
}

int V5Update::ParseNewV5Hdr(const char*& cursor, long long& remaining) {
  CQ_CHECK(uv_ == 1, "uv_ == 1");
  // The length test comes first so that the comparison, which ignores case, stays within the text.
  if (remaining < static_cast<long long>(kNewPrefixLength) || strncasecmp(cursor, kNewPrefix, kNewPrefixLength) != 0) {
    return V5UPDATE_BAD_PREFIX;
  }
  const char* p = cursor + kNewPrefixLength;
  long long left = remaining - static_cast<long long>(kNewPrefixLength);
  if (left < 1) return V5UPDATE_BAD_LENGTH;
  const std::string_view rest(p, static_cast<std::size_t>(left));
  const auto comma = rest.find(',');
  if (comma == std::string_view::npos) return V5UPDATE_BAD_INI;
  const long long n = leadingInteger(std::string(rest.substr(0, comma)));
  const long long after = left - static_cast<long long>(comma) - 1;
  if (n <= 0 || after < n) return V5UPDATE_BAD_LENGTH;
  // The cursor moves only here, after every check, so a failed call leaves it at the start for
  // another form. With "UPINIV1:3,abc[x]", 8 bytes follow the prefix, N is 3 and 6 bytes follow
  // the comma; the cursor lands on "[" with 3 left.
  cursor = p + comma + 1 + n;
  remaining = after - n;
  return V5UPDATE_OK;
}

int V5Update::ParseOldV5Hdr(const char*& cursor, long long& remaining) {
  CQ_CHECK(uv_ == 0, "uv_ == 0");
  long long digits = 0;
  long long value = 0;
  while (digits < remaining && std::isdigit(static_cast<unsigned char>(cursor[digits]))) {
    // The value stops growing once it reaches 1000000000, so a long run of digits cannot overflow;
    // a value that is not 0 stays so, which is all the test below needs.
    if (value < 1000000000) value = value * 10 + (cursor[digits] - '0');
    ++digits;
  }
  // "000" passes and is skipped whole, while "007" or a text without a digit is refused.
  if (digits == 0 || value != 0) return V5UPDATE_BAD_OLD_HEADER;
  cursor += digits;
  remaining -= digits;
  return V5UPDATE_OK;
}

int V5Update::ParseHeader(const char*& cursor, long long& remaining) {
  if (uv_ == 1) {
    // Any failure of the prefixed form leads to a second try from the same position, and the
    // caller sees only the second try's result.
    if (ParseNewV5Hdr(cursor, remaining) == V5UPDATE_OK) return V5UPDATE_OK;
    return parseLengthForm(cursor, remaining);
  }
  if (uv_ == 0) return ParseOldV5Hdr(cursor, remaining);
  return V5UPDATE_BAD_UV;
}

int V5Update::ParseUpdateIni(const std::string& path, std::vector<UpdateNodeRef>& nodes) {
  auto text = velk::paths::readFile(path);
  if (!text) return V5UPDATE_NO_ENTRIES;
  return ParseUpdateText(*text, nodes);
}

int V5Update::ParseUpdateText(std::string_view text, std::vector<UpdateNodeRef>& nodes) {
  if (text.empty()) return V5UPDATE_NO_ENTRIES;
  const char* cursor = text.data();
  long long remaining = static_cast<long long>(text.size());
  if (int rc = ParseHeader(cursor, remaining); rc != V5UPDATE_OK) return rc;

  CINIFastReader ini("main");
  if (!ini.Load(cursor, remaining, CINIFastReader::MODE_8BIT)) return V5UPDATE_BAD_INI;

  std::vector<std::string> entries;
  std::string modules;
  if (!CINIFastReader::GetValue(ini.GetSection(product_), "module", modules)) return V5UPDATE_NO_ENTRIES;
  std::vector<std::string> moduleNames;
  cloud_query::SplitString(modules, ",", moduleNames);
  for (const auto& module : moduleNames) {
    const auto* section = ini.GetSection(module);
    // A listed module without a section is skipped, whereas a listed entry without one ends the
    // parsing with an error further down.
    if (!section) continue;
    for (int i = 0; i <= 98; ++i) {
      std::string files;
      // The numbering must run without gaps from files0: if files2 is absent or empty, files3 is
      // not read.
      if (!CINIFastReader::GetValue(section, "files" + std::to_string(i), files) || files.empty()) break;
      cloud_query::SplitString(files, ",", entries);
    }
  }
  if (entries.empty()) return V5UPDATE_NO_ENTRIES;

  // A copy is spent, so each call starts with the full budget, shared by all entries of this
  // description.
  std::uint64_t hashBudget = hashBudget_;
  for (const auto& entry : entries) {
    const auto* section = ini.GetSection(entry);
    if (!section) return V5UPDATE_BAD_INI;
    auto node = std::make_shared<UpdateNode>();
    node->node_name = entry;
    for (const auto& [key, value] : *section) {
      // The key is dropped in any spelling of its case, so nodes made here keep an empty
      // node_check.
      if (strcasecmp(key.c_str(), "check") == 0) continue;
      // The result is ignored, so a key addObj does not know does not fail the description.
      node->addObj(value, key, &hashBudget);
    }
    nodes.push_back(std::move(node));
  }
  return V5UPDATE_OK;
}
