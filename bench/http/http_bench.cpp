// Requests per second for a small static file: the portal's web server
// (listener, dispatch, session-free static path) against a minimal Beast
// server written here, both on two network threads, driven by the same
// client (64 persistent connections on loopback) in the same run. And the
// memory of 10,000 idle sessions.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/web/web_server.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr int kConnections = 64;
constexpr int kRequestsPerConnection = 100;

struct Folder {
  Folder() {
    path = std::filesystem::temp_directory_path() / ("kov_http_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path / "Files/static");
    std::ofstream(path / "Files/static/small.css") << std::string(512, 'x');
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// The baseline: Beast's asynchronous server in its plainest form, one
// strand per connection, the file read with file_body on every request.
class MinimalBeastServer {
 public:
  MinimalBeastServer() : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    Accept();
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~MinimalBeastServer() {
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Session : std::enable_shared_from_this<Session> {
    explicit Session(tcp::socket s) : stream(std::move(s)) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::response<http::file_body> res;
    void Read() {
      req = {};
      http::async_read(stream, buffer, req, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return;
        self->Answer();
      });
    }
    void Answer() {
      res = {};
      beast::error_code ec;
      const std::string file =
          (TheFolder().path / "Files" / std::string(req.target().substr(7))).string();
      res.body().open(file.c_str(), beast::file_mode::scan, ec);
      res.result(ec ? http::status::not_found : http::status::ok);
      res.set(http::field::content_type, "text/css; charset=utf-8");
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      http::async_write(stream, res, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (!ec) self->Read();
      });
    }
  };
  void Accept() {
    acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
      if (!ec) std::make_shared<Session>(std::move(s))->Read();
      Accept();
    });
  }
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

// 64 connections, each sending its requests one after the other; answers
// the number of good replies.
int64_t Drive(uint16_t port) {
  std::atomic<int64_t> ok{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kConnections; ++c) {
    clients.emplace_back([&] {
      asio::io_context ioc;
      beast::tcp_stream stream(ioc);
      stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
      beast::flat_buffer buffer;
      http::request<http::empty_body> req{http::verb::get, "/Files/static/small.css", 11};
      req.set(http::field::host, "127.0.0.1");
      for (int i = 0; i < kRequestsPerConnection; ++i) {
        http::write(stream, req);
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        if (res.result() == http::status::ok && res.body().size() == 512) ++ok;
      }
    });
  }
  for (auto& t : clients) t.join();
  return ok;
}

void BM_StaticFile_MinimalBeast(benchmark::State& state) {
  MinimalBeastServer server;
  for (auto _ : state) benchmark::DoNotOptimize(Drive(server.Port()));
  state.SetItemsProcessed(state.iterations() * kConnections * kRequestsPerConnection);
}
BENCHMARK(BM_StaticFile_MinimalBeast)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StaticFile_KovaniWeb(benchmark::State& state) {
  kov::server::TKovWebServerConfig config;
  config.appPath = TheFolder().path.string();
  config.filesRoot = (TheFolder().path / "Files").string();
  config.cacheRoot = (TheFolder().path / "cache").string();
  config.port = 0;
  // The clients send many requests per connection, as the minimal server
  // lets them: the same here (off by default).
  config.keepAlive = true;
  kov::server::TKovWebServer server(config);
  server.Start();
  int64_t good = 0;
  for (auto _ : state) good += Drive(server.HttpPort());
  if (good != state.iterations() * kConnections * kRequestsPerConnection)
    state.SkipWithError("some requests failed");
  state.SetItemsProcessed(state.iterations() * kConnections * kRequestsPerConnection);
}
BENCHMARK(BM_StaticFile_KovaniWeb)->Unit(benchmark::kMillisecond)->UseRealTime();

long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// The resident memory that 10,000 idle sessions add, per session.
void BM_IdleSessionMemory(benchmark::State& state) {
  for (auto _ : state) {
    kov::server::TKovWebServerConfig config;
    config.cacheRoot = (TheFolder().path / "cache").string();
    kov::server::TKovWebServer server(config);
    const long before = ResidentBytes();
    for (int i = 0; i < 10000; ++i) server.NewSession()->Unlock();
    const long after = ResidentBytes();
    state.counters["bytes_per_session"] = static_cast<double>(after - before) / 10000.0;
    state.counters["sessions"] = static_cast<double>(server.Sessions().Count());
  }
}
BENCHMARK(BM_IdleSessionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
