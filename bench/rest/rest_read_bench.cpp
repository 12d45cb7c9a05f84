// Bookings read as JSON over "/rest/" from a running kovaniweb (1 booking
// by id, 100 and 10,000 bookings as a list through the generic table entry
// point, one persistent connection each), against a baseline in the same
// run: a bare Boost.Beast handler reading the same rows with SQLite from
// the same database file and writing them with the process's JSON library
// in the same envelope. Both sides are checked to answer the same booking
// ids before anything is timed. The baseline writes each booking's own
// columns only: the portal adds the descriptions of the looked-up records
// and the query's metadata, which is part of what is measured. Also the
// portal's resident memory before and after 10,000 repeated requests.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "../support/http_drive.h"
#include "core/json/json.h"
#include "portal_process.h"

namespace rest_read_bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace kov;

constexpr int kBookings = 10000;

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(sql + ": " + message);
  }
}

int64_t Scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  const int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  return value;
}

// Grows BKG to kBookings rows, copies of booking 5 under new ids, and
// answers the id of the 100th booking.
int64_t GrowBookings(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  std::string columns;
  std::string values;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('BKG')", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    columns += (columns.empty() ? "" : ", ") + name;
    values += (values.empty() ? "" : ", ") + (name == "BKG_ID" ? std::string("n.i") : name);
  }
  sqlite3_finalize(stmt);
  const int64_t have = Scalar(db, "SELECT COUNT(*) FROM BKG");
  const int64_t top = Scalar(db, "SELECT MAX(BKG_ID) FROM BKG");
  Exec(db, "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(top + 1) +
               " UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(top + kBookings - have) + ") INSERT INTO BKG (" + columns +
               ") SELECT " + values + " FROM n, BKG WHERE BKG.BKG_ID = 5");
  Exec(db, "UPDATE IDC SET IDC_IDCOUNT = (SELECT MAX(BKG_ID) FROM BKG) WHERE IDC_TABLE = 'BKG'");
  const int64_t hundredth = Scalar(db, "SELECT BKG_ID FROM BKG ORDER BY BKG_ID LIMIT 1 OFFSET 99");
  if (Scalar(db, "SELECT COUNT(*) FROM BKG") != kBookings)
    throw std::runtime_error("the bookings did not grow");
  sqlite3_close(db);
  return hundredth;
}

// The bare handler: GET /<n> answers the bookings with an id up to n (n
// of 0: every booking), GET /one/<id> that one booking, in the portal's
// envelope. One thread per connection, each with its own SQLite link.
class Baseline {
 public:
  explicit Baseline(std::string path)
      : path_(std::move(path)), acceptor_(ioc_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { Accept(); });
  }
  // A blocking accept does not wake when the acceptor is closed from
  // another thread: one last connection wakes it.
  ~Baseline() {
    stopping_ = true;
    asio::io_context ioc;
    asio::ip::tcp::socket wake(ioc);
    boost::system::error_code ec;
    wake.connect({asio::ip::make_address("127.0.0.1"), Port()}, ec);
    thread_.join();
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }

  static std::string Answer(sqlite3* db, const std::string& target) {
    const bool one = target.rfind("/one/", 0) == 0;
    const int64_t n = std::stoll(target.substr(one ? 5 : 1));
    const std::string sql = one ? "SELECT * FROM BKG WHERE BKG_ID = ?"
                          : n > 0 ? "SELECT * FROM BKG WHERE BKG_ID <= ? ORDER BY BKG_ID"
                                  : "SELECT * FROM BKG WHERE ? = 0 ORDER BY BKG_ID";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, n);
    core::Json rows = core::Json::array();
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      core::Json row = core::Json::object();
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER: row[name] = sqlite3_column_int64(stmt, c); break;
          case SQLITE_FLOAT: row[name] = sqlite3_column_double(stmt, c); break;
          case SQLITE_NULL: row[name] = nullptr; break;
          default: row[name] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        }
      }
      rows.push_back(core::Json{{"BKG", std::move(row)}});
    }
    sqlite3_finalize(stmt);
    core::Json values = one ? (rows.empty() ? core::Json() : rows[0]) : std::move(rows);
    core::Json answer{{"result", {{"values", std::move(values)}}},
                      {"feedback",
                       {{"title", "Retrieval operation is successful"},
                        {"description", "operation successful"},
                        {"outcome", "ok"},
                        {"substatus", ""}}},
                      {"prompt", core::Json::array()}};
    return answer.dump();
  }

 private:
  void Accept() {
    for (;;) {
      boost::system::error_code ec;
      asio::ip::tcp::socket socket(ioc_);
      acceptor_.accept(socket, ec);
      if (ec || stopping_) return;
      std::thread([this, s = std::move(socket)]() mutable { Serve(std::move(s)); }).detach();
    }
  }
  void Serve(asio::ip::tcp::socket socket) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    for (;;) {
      http::request<http::empty_body> req;
      http::read(socket, buffer, req, ec);
      if (ec) break;
      http::response<http::string_body> res{http::status::ok, 11};
      res.set(http::field::content_type, "application/json");
      res.body() = Answer(db, std::string(req.target()));
      res.prepare_payload();
      http::write(socket, res, ec);
      if (ec) break;
    }
    sqlite3_close(db);
  }

  std::string path_;
  asio::io_context ioc_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A GET's body.
std::string Get(uint16_t port, const std::string& target, const std::string& cookie) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect({asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "127.0.0.1");
  if (!cookie.empty()) req.set(http::field::cookie, cookie);
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1024 * 1024 * 1024);
  http::read(stream, buffer, parser);
  return parser.get().body();
}

// The booking ids of an answer, one booking or a list.
std::vector<int64_t> Ids(const std::string& body) {
  const core::Json answer = core::Json::parse(body);
  const core::Json& values = answer.at("result").at("values");
  std::vector<int64_t> ids;
  if (values.is_array())
    for (const auto& row : values) ids.push_back(row.at("BKG").at("BKG_ID").get<int64_t>());
  else
    ids.push_back(values.at("BKG").at("BKG_ID").get<int64_t>());
  return ids;
}

std::string UrlEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The portal on the grown database, the baseline beside it, and the pairs
// of targets that answer the same bookings.
struct Sides {
  rest_bench::PortalProcess portal;
  std::unique_ptr<Baseline> baseline;
  std::string cookie;
  std::map<int, std::pair<std::string, std::string>> targets;  // rows -> (portal, baseline)

  Sides() {
    portal.Start();  // makes the demonstration database
    portal.Stop();
    const int64_t hundredth = GrowBookings(portal.DatabasePath().string());
    portal.Start();
    cookie = portal.LogOn();
    baseline = std::make_unique<Baseline>(portal.DatabasePath().string());
    const std::string upTo100 =
        R"({"filter":{"table":"BKG","field":"BKG_ID","operator":"<=","value":)" +
        std::to_string(hundredth) + "}}";
    targets[1] = {"/rest/table/bkg/5", "/one/5"};
    targets[100] = {"/rest/table/bkg?sqlquery=" + UrlEncode(upTo100),
                    "/" + std::to_string(hundredth)};
    targets[kBookings] = {"/rest/table/bkg", "/0"};
    for (const auto& [rows, pair] : targets) {
      const std::vector<int64_t> fromPortal = Ids(Get(portal.Port(), pair.first, cookie));
      const std::vector<int64_t> fromBaseline = Ids(Get(baseline->Port(), pair.second, ""));
      if (fromPortal != fromBaseline || static_cast<int>(fromPortal.size()) != rows)
        throw std::runtime_error("the portal and the baseline answer different bookings for " +
                                 std::to_string(rows) + " rows: " +
                                 std::to_string(fromPortal.size()) + " and " +
                                 std::to_string(fromBaseline.size()));
    }
  }
};

// Ended at the program's exit, which stops the portal and removes its
// folder.
Sides& TheSides() {
  static Sides sides;
  return sides;
}

int RequestsFor(int rows) { return rows >= kBookings ? 5 : rows >= 100 ? 400 : 2000; }

void Run(benchmark::State& state, bool portal) {
  Sides& sides = TheSides();
  const int rows = static_cast<int>(state.range(0));
  const auto& [portalTarget, baselineTarget] = sides.targets.at(rows);
  const int requests = RequestsFor(rows);
  std::vector<double> latencies;
  int64_t good = 0;
  for (auto _ : state)
    good += bench_support::DriveHttp(
        portal ? sides.portal.Port() : sides.baseline->Port(), 1, requests,
        portal ? portalTarget : baselineTarget,
        [&](int) { return portal ? sides.cookie : std::string(); }, latencies);
  bench_support::ReportHttp(state, state.iterations() * requests, good, latencies);
  state.counters["rows"] = rows;
}

void BM_RestPortal(benchmark::State& state) { Run(state, true); }
void BM_SqliteJsonBeastBaseline(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_SqliteJsonBeastBaseline)->Arg(1)->Arg(100)->Arg(kBookings)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RestPortal)->Arg(1)->Arg(100)->Arg(kBookings)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The portal's resident memory after a first 1,000 requests of 100
// bookings (its caches and pools filled), after 5,000 more and after
// 10,000 more, on four connections.
void BM_PortalMemoryOver10000Requests(benchmark::State& state) {
  Sides& sides = TheSides();
  const std::string& target = sides.targets.at(100).first;
  auto cookieOf = [&](int) { return sides.cookie; };
  for (auto _ : state) {
    std::vector<double> latencies;
    int64_t good = bench_support::DriveHttp(sides.portal.Port(), 4, 250, target, cookieOf,
                                            latencies);
    const int64_t before = sides.portal.RssKb();
    latencies.clear();
    good += bench_support::DriveHttp(sides.portal.Port(), 4, 1250, target, cookieOf, latencies);
    const int64_t halfway = sides.portal.RssKb();
    latencies.clear();
    good += bench_support::DriveHttp(sides.portal.Port(), 4, 1250, target, cookieOf, latencies);
    const int64_t after = sides.portal.RssKb();
    if (good != 11000) state.SkipWithError("some requests failed");
    state.counters["rss_before_kB"] = static_cast<double>(before);
    state.counters["rss_after_5000_kB"] = static_cast<double>(halfway);
    state.counters["rss_after_kB"] = static_cast<double>(after);
    state.counters["rss_growth_kB"] = static_cast<double>(after - before);
  }
}
BENCHMARK(BM_PortalMemoryOver10000Requests)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace rest_read_bench
