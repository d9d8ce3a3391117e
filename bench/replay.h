// Requests that the simulator logged, sent again with bare libcurl: the same
// path, body and header fields (the length and connection fields left to
// curl, the encoding asked for the same way the application's client asks
// and decodes it), each on an easy handle of its own, kept alive between
// sendings. The baselines of the screens' refresh benchmarks.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "bench/curl_body.h"
#include "sim/state.h"

namespace velk::bench {

class Replayed {
 public:
  Replayed(const std::string& base, const std::vector<velk::sim::LogEntry>& requests) : requests_(requests.size()) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      Request& r = requests_[i];
      r.handle = curl_easy_init();
      r.body = requests[i].body;
      for (const auto& [name, value] : requests[i].headers) {
        if (name == "Host" || name == "Content-Length" || name == "Accept" || name == "Connection") continue;
        if (name == "Accept-Encoding") {
          curl_easy_setopt(r.handle, CURLOPT_ACCEPT_ENCODING, value.c_str());
          continue;
        }
        r.headers = curl_slist_append(r.headers, (name + ": " + value).c_str());
      }
      curl_easy_setopt(r.handle, CURLOPT_URL, (base + requests[i].path).c_str());
      curl_easy_setopt(r.handle, CURLOPT_HTTPHEADER, r.headers);
      curl_easy_setopt(r.handle, CURLOPT_POSTFIELDS, r.body.c_str());
      curl_easy_setopt(r.handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
      curl_easy_setopt(r.handle, CURLOPT_WRITEFUNCTION, appendBody);
      curl_easy_setopt(r.handle, CURLOPT_WRITEDATA, &r.reply);
    }
  }
  ~Replayed() {
    for (auto& r : requests_) {
      curl_slist_free_all(r.headers);
      curl_easy_cleanup(r.handle);
    }
  }
  Replayed(const Replayed&) = delete;
  Replayed& operator=(const Replayed&) = delete;

  std::size_t size() const { return requests_.size(); }
  CURL* handle(std::size_t i) const { return requests_[i].handle; }
  std::string& reply(std::size_t i) { return requests_[i].reply; }
  // Sends request `i` once, alone; whether it went through.
  bool perform(std::size_t i) {
    requests_[i].reply.clear();
    return curl_easy_perform(requests_[i].handle) == CURLE_OK;
  }

 private:
  struct Request {
    CURL* handle = nullptr;
    curl_slist* headers = nullptr;
    std::string body, reply;
  };
  std::vector<Request> requests_;
};

}  // namespace velk::bench
