// The simulated device-identification service: "/macquery" on its own plain
// HTTP listener, spoken through the query exchange. A V6 request seals a
// session key to the service's key pair; the service opens it, answers under
// it and hands out a new session (id, key, lifetime). V11 requests name that
// session; an unknown or expired session is answered with status 3.
// "/update" answers the update query ("key=value" lines, key id 2) with an
// update description: the header "UPINIV1:<n>,<n bytes>" (for uv=0 the old
// header "0") and INI text.
//
// MAC-to-record table: every host the simulated router generates (its maker's
// prefix, or "3C:22:FB" for any kind, with the host's index in the low three
// bytes; sim/host_population.h) has a record by its kind (phone, laptop,
// printer ...), except the desktop PCs, which the service does not know; a
// guest of the guest network is known by its maker only
// (kMakerOnlyGuestMac); records set on the control path come first (a null
// record hides a host). The reply writes each MAC back as asked, or spelt
// otherwise ("mac_spelling", or a record's own "mac"), and may carry records
// nobody asked for ("unasked_records").
//
// Thread-safe: every operation takes the service's own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/identification_config.h"
#include "sim/wire.h"

namespace velk::sim {

// A guest of the simulated router's guest network whom the service knows by
// its maker only (brand "Xiaomi", no model, no product name).
inline constexpr const char* kMakerOnlyGuestMac = "28:6C:07:0A:00:07";

struct IdentificationSession {
  std::string key;           // 16 bytes
  std::int64_t created = 0;  // seconds since the epoch
  int lifetimeMinutes = 0;
};

struct IdentificationState {
  std::map<std::string, json> records;  // MAC (upper case, ":") -> facts; null hides a generated host
  std::map<std::uint16_t, IdentificationSession> sessions;
  std::uint16_t nextSessionId = 1;
  int lifetimeMinutes = 30;
  bool issueSessions = true;  // false: V6 replies hand out no session (payload offset 0)
  int v11Status = 0;          // non-zero: every V11 request is answered with this status
  // How the reply writes each asked MAC back under "mac": "asked" (the text
  // as asked), "upper" / "lower" (that case, ":" between groups), "hyphens"
  // (upper case, "-") or "bare" (upper case, no separators). A record's own
  // "mac" fact wins over it.
  std::string macSpelling = "asked";
  // Records for MACs nobody asked about, appended to every MAC query reply.
  int unaskedRecords = 0;
  // The update description "/update" answers with (INI text); see
  // defaultUpdateDescription().
  std::string updateDescription;
};

// What one request is answered with.
struct IdentificationReply {
  int status = 200;
  std::string contentType = "application/octet-stream";
  std::string body;
  json logged;  // envelope, session, decoded request, answered MACs
};

// Faults that still answer with a well-formed envelope.
struct IdentificationFaults {
  std::optional<int> errorCode;  // the reply carries this error code and no results
  bool damage = false;           // the reply's checksum is wrong
};

class IdentificationService {
 public:
  explicit IdentificationService(IdentificationSimConfig config);

  // "/macquery" and "/update".
  static bool isServicePath(const std::string& path);
  // The service's own update description: a package node that asks for a
  // restart and two file nodes whose files are nowhere on this machine.
  static std::string defaultUpdateDescription();
  // The envelope of a request (the raw body, or the form's request part) and
  // its file parts (name, content).
  IdentificationReply handle(const std::string& path, std::string_view envelope,
                             const std::vector<std::pair<std::string, std::string>>& files,
                             const IdentificationFaults& faults = {});

  // The control path below "/__sim/identification": (status, JSON).
  std::pair<int, json> control(const std::string& what, const std::string& method, const std::string& body);

  // Every session is forgotten: V11 requests get status 3 until a new V6.
  void forgetSessions();
  std::string publicKeyHex() const;
  const IdentificationSimConfig& config() const { return config_; }
  IdentificationState state() const;
  void update(const std::function<void(IdentificationState&)>& fn);
  // The facts the service knows for a MAC (any case, ":" or "-").
  std::optional<json> recordFor(const std::string& mac) const;
  json stateJson() const;

 private:
  std::optional<json> recordLocked(const std::string& mac) const;
  // Builds the reply payload of one path from the opened request.
  std::string payloadFor(const std::string& path, std::string_view plain, const IdentificationFaults& faults,
                         json& logged);

  IdentificationSimConfig config_;
  std::string secretKey_, publicKey_;
  mutable std::mutex mu_;
  IdentificationState state_;
};

}  // namespace velk::sim
