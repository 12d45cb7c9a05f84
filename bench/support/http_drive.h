#pragma once

// The HTTP benchmarks' client: a number of persistent connections to a
// loopback port, each sending the same GET one request after the other,
// every request's latency kept, and the latency percentiles and request
// count written as a benchmark's counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kov::bench_support {

// `connections` clients on `port`, each sending `requests` GETs of `target`
// on one connection, with the cookie cookieOf(connection) when that is not
// empty; adds every request's latency in microseconds to `latencies` and
// answers the number of replies that are 200 with a body.
inline int64_t DriveHttp(uint16_t port, int connections, int requests, const std::string& target,
                         const std::function<std::string(int)>& cookieOf,
                         std::vector<double>& latencies) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  namespace http = beast::http;
  std::atomic<int64_t> ok{0};
  std::vector<std::vector<double>> each(static_cast<size_t>(connections));
  std::vector<std::thread> clients;
  for (int c = 0; c < connections; ++c) {
    clients.emplace_back([&, c] {
      asio::io_context ioc;
      beast::tcp_stream stream(ioc);
      stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
      beast::flat_buffer buffer;
      http::request<http::empty_body> req{http::verb::get, target, 11};
      req.set(http::field::host, "127.0.0.1");
      const std::string cookie = cookieOf ? cookieOf(c) : std::string();
      if (!cookie.empty()) req.set(http::field::cookie, cookie);
      std::vector<double>& mine = each[static_cast<size_t>(c)];
      mine.reserve(static_cast<size_t>(requests));
      for (int i = 0; i < requests; ++i) {
        const auto start = std::chrono::steady_clock::now();
        http::write(stream, req);
        http::response_parser<http::string_body> parser;
        parser.body_limit(1024 * 1024 * 1024);
        http::read(stream, buffer, parser);
        mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() -
                                                                 start)
                           .count());
        const auto& res = parser.get();
        if (res.result() == http::status::ok && !res.body().empty()) ++ok;
      }
    });
  }
  for (auto& t : clients) t.join();
  for (auto& l : each) latencies.insert(latencies.end(), l.begin(), l.end());
  return ok;
}

// The benchmark's items (the requests sent), an error when fewer than all
// were answered, and the p50, p90 and p99 latencies in microseconds.
inline void ReportHttp(benchmark::State& state, int64_t sent, int64_t good,
                       std::vector<double>& latencies) {
  if (good != sent) state.SkipWithError("some requests failed");
  state.SetItemsProcessed(sent);
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * (latencies.size() - 1))];
  };
  state.counters["p50_us"] = at(0.50);
  state.counters["p90_us"] = at(0.90);
  state.counters["p99_us"] = at(0.99);
}

}  // namespace kov::bench_support
