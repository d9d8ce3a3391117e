// Request rate of the HTTP client on a loopback keep-alive connection, beside a
// bare libcurl easy-handle loop against the same server in the same run. The
// client is to reach at least 0.9 of the bare loop's rate: the paired
// benchmark's "vs_bare" (both in turns, bench/paired.h) is that figure; the
// two loops alone give each rate.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "bench/curl_body.h"
#include "bench/paired.h"
#include "platform/net/http_client.h"
#include "platform/ports.h"
#include "platform/runloop.h"

namespace {

class LoopbackServer {
 public:
  LoopbackServer() {
    server_.Post("/ping", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"errcode":0,"errdesc":"ok","vdata":{}})", "application/json");
    });
    server_.set_keep_alive_max_count(1u << 30);
    server_.set_keep_alive_timeout(2);
    server_.set_tcp_nodelay(true);  // no Nagle wait between head and body of a reply
    server_.set_socket_options(velk::ports::exclusiveListenerOptions);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackServer() {
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ping"; }

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

LoopbackServer& server() {
  static LoopbackServer s;
  return s;
}

const char* const kForm = "a=1&b=2";

velk::net::HttpRequest clientRequest(bool json) {
  velk::net::HttpRequest request;
  request.url = server().url();
  request.form = {{"a", "1"}, {"b", "2"}};
  request.decodeJson = json;
  request.acceptableContentTypes = {"application/json"};
  // The server would compress for a client that accepts it (the bare loop does
  // not): ask for the plain body so both loops get the same exchange.
  request.headers = {{"Accept-Encoding", "identity"}};
  return request;
}

// One request through the client, its completion awaited through the main
// run loop; whether it succeeded.
bool clientExchange(const velk::net::HttpRequest& request) {
  bool done = false;
  bool ok = false;
  velk::net::HttpClient().send(request, [&](const velk::net::HttpResponse&, const auto& error) {
    done = true;
    ok = !error;
  });
  velk::RunLoop::main().runUntil([&] { return done; }, 10);
  return ok;
}

// The same exchange on one reused easy handle, on this thread alone: the same
// request bytes as the client's (the server's work on header fields is part
// of every exchange), the same reply.
class BareKeepAlive {
 public:
  BareKeepAlive() : url_(server().url()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    easy_ = curl_easy_init();
    headers_ = curl_slist_append(headers_, "Accept-Encoding: identity");
    headers_ = curl_slist_append(headers_, "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, "velk/1.0");
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, kForm);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, velk::bench::appendBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
  }
  ~BareKeepAlive() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
    curl_global_cleanup();
  }
  BareKeepAlive(const BareKeepAlive&) = delete;
  BareKeepAlive& operator=(const BareKeepAlive&) = delete;

  bool perform() {
    body_.clear();
    return curl_easy_perform(easy_) == CURLE_OK;
  }

 private:
  std::string url_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string body_;
};

// Sequential requests; each completion is awaited through the main run loop.
void BM_HttpClientKeepAlive(benchmark::State& state) {
  const velk::net::HttpRequest request = clientRequest(state.range(0) != 0);
  int failures = 0;
  for (auto _ : state) failures += clientExchange(request) ? 0 : 1;
  if (failures) state.SkipWithError("requests failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpClientKeepAlive)->Arg(0)->Arg(1)->ArgName("json")->UseRealTime();

void BM_BareCurlKeepAlive(benchmark::State& state) {
  BareKeepAlive bare;
  int failures = 0;
  for (auto _ : state) failures += bare.perform() ? 0 : 1;
  if (failures) state.SkipWithError("requests failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCurlKeepAlive)->UseRealTime();

// The two in turns, 200 requests a side and turn: "vs_bare" is the client's
// rate over the bare loop's (goal: at least 0.9).
void BM_HttpClientAgainstBareCurl(benchmark::State& state) {
  constexpr int kBlock = 200;
  const velk::net::HttpRequest request = clientRequest(state.range(0) != 0);
  BareKeepAlive bare;
  velk::bench::Paired paired;
  int failures = 0;
  for (auto _ : state) {
    failures += paired.turnOfBlocks(
        kBlock, [&] { return clientExchange(request); }, [&] { return bare.perform(); });
  }
  if (failures) state.SkipWithError("requests failed");
  paired.report(state);
}
BENCHMARK(BM_HttpClientAgainstBareCurl)->Arg(0)->Arg(1)->ArgName("json")->UseRealTime()->MinTime(1.0);

}  // namespace
