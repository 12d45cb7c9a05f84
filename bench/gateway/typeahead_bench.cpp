// The type-ahead look-up of the resources (description and office, no
// letters typed, capped at 20 rows) through the portal's data gateway
// (GetIncData, XML), against the same read on SQLite alone written by a
// hand-written XML writer, in the same run; in process and over loopback TCP,
// and in process with a text the gateway has not kept.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "database/thread_state.h"
#include "gateway/get_db_data.h"
#include "gateway/inc_request.h"
#include "gateway_bench_servers.h"

namespace {

using namespace kov;
using gateway_bench::TheServers;

const char* kQuery =
    "<query><col><table>RES</table><field>RES_DESCR</field><value></value></col>"
    "<col><table>RES</table><field>RES_OFFICE</field><value></value></col></query>";

void AppendEscapedText(std::string& out, const unsigned char* text) {
  for (const unsigned char* p = text; p != nullptr && *p != '\0'; ++p) {
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&amp;#39;"; break;
      default: out += static_cast<char>(*p);
    }
  }
}

void BM_TypeAheadSqliteAndHandWrittenXml(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(TheServers().Path().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  // Prepared once, as the server keeps its statements between requests.
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT RES_ID, RES_DESCR, RES_OFFICE FROM RES WHERE LENGTH(TRIM(RES_DESCR)) "
                     "<> 0 AND RES_DESCR IS NOT NULL ORDER BY RES_DESCR LIMIT 20",
                     -1, &stmt, nullptr);
  size_t size = 0;
  for (auto _ : state) {
    std::string out = "<?xml version=\"1.0\" ?><result>";
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      out += "<row>";
      for (int c = 0; c < 3; ++c) {
        out += "<col>";
        AppendEscapedText(out, sqlite3_column_text(stmt, c));
        out += "</col>";
      }
      out += "</row>";
    }
    out += "</result>";
    sqlite3_reset(stmt);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_TypeAheadSqliteAndHandWrittenXml)->Unit(benchmark::kMicrosecond);

void TypeAheadThroughGateway(benchmark::State& state, const std::string& group) {
  gateway::TGetDbData gateway;
  gateway.Connect("Administrator", bench_support::kBenchPassword, group, -1);
  auto current = gateway.MakeCurrent();
  std::string out;
  for (auto _ : state) {
    out = gateway.GetIncData(kQuery, "", "", 0, 0, false, false, false, "", "", "", false, "", "",
                             {}, true, false, "xml", false);
    benchmark::DoNotOptimize(out);
  }
  if (out.find("<row>") == std::string::npos) state.SkipWithError("the look-up found no rows");
  state.counters["bytes"] = static_cast<double>(out.size());
}

void BM_TypeAheadGatewayInProcess(benchmark::State& state) {
  TheServers();
  TypeAheadThroughGateway(state, "DLL_bench");
}
BENCHMARK(BM_TypeAheadGatewayInProcess)->Unit(benchmark::kMicrosecond);

// The same look-up where no two reads in a row send the same text (blanks
// between the elements, which the reading drops): each read parses its
// text, as when every letter typed changes it.
void BM_TypeAheadGatewayInProcessTextNotKept(benchmark::State& state) {
  TheServers();
  std::vector<std::string> texts;
  for (size_t blanks = 0; blanks < 2 * gateway::TIncRequestCache::kMaxEntries; ++blanks) {
    std::string text = kQuery;
    text.insert(text.find("<col>"), std::string(blanks + 1, ' '));
    texts.push_back(std::move(text));
  }
  gateway::TGetDbData gateway;
  gateway.Connect("Administrator", bench_support::kBenchPassword, "DLL_bench", -1);
  auto current = gateway.MakeCurrent();
  std::string out;
  size_t next = 0;
  for (auto _ : state) {
    out = gateway.GetIncData(texts[next], "", "", 0, 0, false, false, false, "", "", "", false, "",
                             "", {}, true, false, "xml", false);
    next = (next + 1) % texts.size();
    benchmark::DoNotOptimize(out);
  }
  if (out.find("<row>") == std::string::npos) state.SkipWithError("the look-up found no rows");
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_TypeAheadGatewayInProcessTextNotKept)->Unit(benchmark::kMicrosecond);

void BM_TypeAheadGatewayTcpLoopback(benchmark::State& state) {
  TypeAheadThroughGateway(state, TheServers().TcpGroup());
}
BENCHMARK(BM_TypeAheadGatewayTcpLoopback)->Unit(benchmark::kMicrosecond);

}  // namespace
