// Request rate of the HTTP client on a loopback keep-alive connection, beside a
// bare libcurl easy-handle loop against the same server in the same run. The
// client is to reach at least 0.9 of the bare loop's rate; run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N on a
// busy machine, where single runs vary widely.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "bench/curl_body.h"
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

// Sequential requests; each completion is awaited through the main run loop.
void BM_HttpClientKeepAlive(benchmark::State& state) {
  const std::string url = server().url();
  velk::RunLoop& loop = velk::RunLoop::main();
  velk::net::HttpRequest request;
  request.url = url;
  request.form = {{"a", "1"}, {"b", "2"}};
  request.decodeJson = state.range(0) != 0;
  request.acceptableContentTypes = {"application/json"};
  // The server would compress for a client that accepts it (the bare loop does
  // not): ask for the plain body so both loops get the same exchange.
  request.headers = {{"Accept-Encoding", "identity"}};
  int failures = 0;
  for (auto _ : state) {
    bool done = false;
    velk::net::HttpClient().send(request, [&](const velk::net::HttpResponse&, const auto& error) {
      done = true;
      failures += error ? 1 : 0;
    });
    loop.runUntil([&] { return done; }, 10);
  }
  if (failures) state.SkipWithError("requests failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HttpClientKeepAlive)->Arg(0)->Arg(1)->ArgName("json")->UseRealTime();

// The same exchange on one reused easy handle, on this thread alone: the same
// request bytes as the client's (the server's work on header fields is part
// of every exchange), the same reply.
void BM_BareCurlKeepAlive(benchmark::State& state) {
  const std::string url = server().url();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* easy = curl_easy_init();
  std::string body;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Accept-Encoding: identity");
  headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "velk/1.0");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kForm);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, velk::bench::appendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  int failures = 0;
  for (auto _ : state) {
    body.clear();
    failures += curl_easy_perform(easy) != CURLE_OK ? 1 : 0;
  }
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  curl_global_cleanup();
  if (failures) state.SkipWithError("requests failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCurlKeepAlive)->UseRealTime();

}  // namespace
