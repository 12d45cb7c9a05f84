// The data path where rows travel: SBK (seven columns, 32 bytes of column
// data a row) grown to 100,000 rows and read 10, 1,000, 10,000 and 100,000
// rows at a time through "DST" sessions, in process and over loopback TCP,
// each against SQLite reading the same rows from the same file in the same
// run. Over TCP twice: "Tcp" against the server of the default
// [COMPRESSION] THRESHOLD, whose replies of 10,000 bytes and more are
// compressed, and "TcpPlain" against the same database served with that
// setting raised above any message, so that no reply is compressed (a
// fast link's choice; see demo_bench_servers.h for the client's requests).
//   - Travel: the query bypasses the record cache, so every column of every
//     row comes from the server.
//   - ColdRead: the cached path with the table's cache emptied before each
//     read, as a session's first read of the rows.
//   - CachedRead: the cached path read again and again; 100,000 rows are
//     more than SBK's bounded cache holds (16,384 by default).
//   - CacheMemory: the heap a session's cache of SBK holds per row once
//     100,000 rows are cached (the cache made large enough), against the 32
//     column bytes of a row and against the bytes SQLite's own page cache
//     holds for the same rows; and what a bounded cache keeps after a
//     100,000-row read, with the part of it that is the row slabs the
//     process keeps idle for the next large read.
//   - Clients: 1, 4, 8 and 16 threads, each with a session of its own,
//     running 1,000-row queries (cache bypassed); each session logs on
//     once before any timing. The baseline is SQLite with as many threads,
//     a connection each. In process, over TCP and over plain TCP.
//   - Logon: a session opened (connect, logon and schema), from 1, 8 and
//     50 threads at once; its close is not timed. A logon and its close timed
//     together, from one thread: the close writes the session's cache
//     files, so what it skips when nothing changed shows. A logon and its
//     close with no schema cache file (a new portal's, a test's), which is
//     sent the whole schema. And the server's side of a logon alone: the
//     user's session opened on the server database.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "appclient/connection/distributed_connection.h"
#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "appserver/main/server_database.h"
#include "bench_servers.h"
#include "thread_heap_count.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/records/row_slab.h"
#include "schema/tables/table_structure.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace {

using namespace kov;

using bench_datapath::TheServers;

constexpr int kSubBookingRows = 100000;
// The bytes of a row's seven columns: six 4-byte integers and an 8-byte date.
constexpr double kColumnBytes = 32;
constexpr const char* kInProcessGroup = "DLL_bench";
constexpr const char* kColumns[] = {"SBK_ID",    "SBK_BKG_ID", "SBK_DATE",        "SBK_TIME",
                                    "SBK_START", "SBK_END",    "SBK_CHANGE_COUNT"};

// The shared servers, with SBK replaced by kSubBookingRows rows of its own.
bench_support::DemoBenchServers& Servers() {
  static std::once_flag once;
  bench_support::DemoBenchServers& servers = TheServers();
  std::call_once(once, [&servers] {
    sqlite3* db = nullptr;
    sqlite3_open(servers.Path().c_str(), &db);
    const std::string sql =
        "DELETE FROM SBK; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kSubBookingRows) +
        ") INSERT INTO SBK (SBK_ID, SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END, "
        "SBK_CHANGE_COUNT) SELECT i, i % 97 + 1, 45000 + i % 365, 60, 480 + i % 600, "
        "540 + i % 600, 1 FROM n";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  });
  return servers;
}

// How a session reaches the server.
enum class Transport { InProcess, Tcp, TcpPlain };
constexpr Transport kTransports[] = {Transport::InProcess, Transport::Tcp, Transport::TcpPlain};

std::string Group(Transport transport) {
  const bench_support::DemoBenchServers& servers = Servers();
  switch (transport) {
    case Transport::Tcp:
      return servers.TcpGroup();
    case Transport::TcpPlain:
      return servers.PlainTcpGroup();
    case Transport::InProcess:
      break;
  }
  return kInProcessGroup;
}

// SQLite alone: the same rows, every column read.
class SqliteReader {
 public:
  SqliteReader() {
    sqlite3_open_v2(Servers().Path().c_str(), &db_, bench_datapath::kBaselineOpenFlags,
                    nullptr);
    sqlite3_prepare_v2(db_,
                       "SELECT SBK_ID, SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END, "
                       "SBK_CHANGE_COUNT FROM SBK WHERE SBK_ID <= ?",
                       -1, &stmt_, nullptr);
  }
  ~SqliteReader() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  int64_t Read(int rows) {
    sqlite3_bind_int(stmt_, 1, rows);
    int64_t sum = 0;
    while (sqlite3_step(stmt_) == SQLITE_ROW) {
      for (int c = 0; c < 7; ++c)
        sum += c == 2 ? static_cast<int64_t>(sqlite3_column_double(stmt_, c))
                      : sqlite3_column_int64(stmt_, c);
    }
    sqlite3_reset(stmt_);
    return sum;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// One logged-on session reading the first `rows` rows of SBK.
class SessionReader {
 public:
  explicit SessionReader(const std::string& group) {
    session_ = database::GenericCreateDatabase("DST");
    session_->SetDatabaseName(group);
    session_->SetUserName("Administrator");
    session_->SetPassword(bench_support::kBenchPassword);
    session_->Open();
  }
  ~SessionReader() { session_->Close(); }

  database::TQ3Database& Session() { return *session_; }

  // The number of rows read; their columns are summed into sum.
  int Read(int rows, bool bypassCache, int64_t& sum) {
    auto current = database::MakeCurrent(*session_);
    std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
    sql::TQueryReturn giveBack(query);
    std::unique_ptr<sql::Tq3SQL> object = session_->GetSQLObject();
    object->AddSQLTable("SBK", "SBK", false, std::string(), bypassCache);
    for (const char* column : kColumns) object->AddSQLField("SBK", column);
    object->SetCondition("SBK.SBK_ID <= " + std::to_string(rows));
    query->GenerateSQLFromSqlObject(*object);
    query->Open();
    schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
    schema::TField* fields[7];
    for (int c = 0; c < 7; ++c) fields[c] = &ds.FieldByName(kColumns[c]);
    int read = 0;
    for (schema::TQ3DataSet& row : ds.Rows()) {
      (void)row;
      for (int c = 0; c < 7; ++c)
        sum += c == 2 ? static_cast<int64_t>(fields[c]->AsFloat()) : fields[c]->AsInteger();
      ++read;
    }
    query->Close();
    return read;
  }

  // Empties the record cache of SBK.
  void DumpCache() {
    auto current = database::MakeCurrent(*session_);
    SubBookingTable().DumpCache();
  }

  schema::TTableRecordHash& SubBookingCache() { return *SubBookingTable().Cache(); }

  schema::TInternalTable& SubBookingTable() {
    return *session_->InternalTableAt(session_->DatabaseStructure()->IndexOf("SBK"));
  }

 private:
  std::unique_ptr<database::TQ3Database> session_;
};

void CheckRows(benchmark::State& state, int read, int rows) {
  if (read != rows) state.SkipWithError("the session did not read every row");
}

void BM_Sqlite(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  SqliteReader reader;
  for (auto _ : state) benchmark::DoNotOptimize(reader.Read(rows));
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Sqlite)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// How a read meets the record cache.
enum class CacheUse { Bypass, Cold, Cached };

void ReadRows(benchmark::State& state, Transport transport, CacheUse use) {
  const int rows = static_cast<int>(state.range(0));
  SessionReader reader(Group(transport));
  int read = rows;
  for (auto _ : state) {
    if (use == CacheUse::Cold) {
      state.PauseTiming();
      reader.DumpCache();
      state.ResumeTiming();
    }
    int64_t sum = 0;
    read = reader.Read(rows, use == CacheUse::Bypass, sum);
    benchmark::DoNotOptimize(sum);
  }
  CheckRows(state, read, rows);
  state.SetItemsProcessed(state.iterations() * rows);
}
void BM_TravelInProcess(benchmark::State& state) {
  ReadRows(state, Transport::InProcess, CacheUse::Bypass);
}
void BM_TravelTcp(benchmark::State& state) { ReadRows(state, Transport::Tcp, CacheUse::Bypass); }
void BM_TravelTcpPlain(benchmark::State& state) {
  ReadRows(state, Transport::TcpPlain, CacheUse::Bypass);
}
void BM_ColdReadInProcess(benchmark::State& state) {
  ReadRows(state, Transport::InProcess, CacheUse::Cold);
}
void BM_ColdReadTcp(benchmark::State& state) { ReadRows(state, Transport::Tcp, CacheUse::Cold); }
void BM_ColdReadTcpPlain(benchmark::State& state) {
  ReadRows(state, Transport::TcpPlain, CacheUse::Cold);
}
void BM_CachedReadInProcess(benchmark::State& state) {
  ReadRows(state, Transport::InProcess, CacheUse::Cached);
}
void BM_CachedReadTcp(benchmark::State& state) { ReadRows(state, Transport::Tcp, CacheUse::Cached); }
void BM_CachedReadTcpPlain(benchmark::State& state) {
  ReadRows(state, Transport::TcpPlain, CacheUse::Cached);
}
BENCHMARK(BM_TravelInProcess)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TravelTcp)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TravelTcpPlain)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColdReadInProcess)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColdReadTcp)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColdReadTcpPlain)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CachedReadInProcess)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CachedReadTcp)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CachedReadTcpPlain)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Bytes in use on the heap (glibc's count of the main arena's allocated
// chunks and of the blocks it mapped on their own, so that memory held in
// large blocks counts too).
double HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// The heap a session's SBK cache holds per cached row: the session reads
// every row through the cached path with a cache of room for them all; the
// query is closed, so what stays is the cache. The baseline is SQLite's
// page cache holding the same rows (a connection with room for every page,
// the rows read once).
void BM_CacheMemory(benchmark::State& state) {
  const int rows = kSubBookingRows;
  double perRow = 0;
  double cachePerRow = 0;
  double sqlitePerRow = 0;
  double boundedPerRow = 0;
  double pooledPerRow = 0;
  for (auto _ : state) {
    {
      SessionReader reader(Group(Transport::InProcess));
      reader.DumpCache();
      reader.SubBookingCache().SetMaxElements(2 * rows);
      int64_t sum = 0;
      const double before = HeapInUse();
      reader.Read(rows, false, sum);
      const double read = HeapInUse();
      perRow = (read - before) / rows;
      // What emptying the cache gives back: the cached rows alone, without
      // what else the read left behind.
      reader.DumpCache();
      cachePerRow = (read - HeapInUse()) / rows;
      benchmark::DoNotOptimize(sum);
    }
    {
      SessionReader reader(Group(Transport::InProcess));
      reader.DumpCache();
      int64_t sum = 0;
      const double before = HeapInUse();
      reader.Read(rows, false, sum);
      boundedPerRow = (HeapInUse() - before) / rows;
      // Of which the row slabs the process keeps idle for the next large
      // read.
      pooledPerRow = static_cast<double>(schema::TRowSlabPool::Process().IdleSlabs() *
                                         schema::TRowSlabPool::kSlabBytes) /
                     rows;
      benchmark::DoNotOptimize(sum);
    }
    {
      // The heap, as for the cache: SQLite's own count of its memory is off
      // in the server (appserver::ConfigureSqliteLibrary).
      const double before = HeapInUse();
      sqlite3* db = nullptr;
      sqlite3_open_v2(Servers().Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_exec(db, "PRAGMA cache_size = -1000000", nullptr, nullptr, nullptr);
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, "SELECT * FROM SBK", -1, &stmt, nullptr);
      while (sqlite3_step(stmt) == SQLITE_ROW) {
      }
      sqlite3_finalize(stmt);
      sqlitePerRow = (HeapInUse() - before) / rows;
      sqlite3_close(db);
    }
  }
  state.counters["bytes_per_row"] = perRow;
  state.counters["ratio_to_columns"] = perRow / kColumnBytes;
  state.counters["cache_bytes_per_row"] = cachePerRow;
  state.counters["cache_ratio_to_columns"] = cachePerRow / kColumnBytes;
  state.counters["sqlite_bytes_per_row"] = sqlitePerRow;
  state.counters["bounded_bytes_per_read_row"] = boundedPerRow;
  state.counters["bounded_pooled_slab_bytes_per_read_row"] = pooledPerRow;
}
BENCHMARK(BM_CacheMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The client's heap while it reads 100,000 rows (the benchmark thread's
// allocations less its frees, thread_heap_count.h): its peak during the
// read and what stays once the query is closed, per row and against the
// result's 3.2 MB of column bytes. Over TCP this is the client alone; in
// process the server, which runs on the reading thread, is counted too.
// Bypassed: every column travels; cold: SBK's cache emptied first; cached:
// the same read made once before (100,000 rows are more than the bounded
// cache holds).
void ReadMemory(benchmark::State& state, Transport transport, CacheUse use) {
  const int rows = kSubBookingRows;
  SessionReader reader(Group(transport));
  int64_t sum = 0;
  if (use == CacheUse::Cached) reader.Read(rows, false, sum);
  bench_datapath::ThreadHeapCount count;
  int read = rows;
  for (auto _ : state) {
    if (use == CacheUse::Cold) {
      state.PauseTiming();
      reader.DumpCache();
      state.ResumeTiming();
    }
    bench_datapath::StartThreadHeapCount();
    read = reader.Read(rows, use == CacheUse::Bypass, sum);
    count = bench_datapath::StopThreadHeapCount();
  }
  benchmark::DoNotOptimize(sum);
  CheckRows(state, read, rows);
  const double resultBytes = rows * kColumnBytes;
  state.counters["peak_bytes_per_row"] = static_cast<double>(count.peak) / rows;
  state.counters["peak_ratio_to_result"] = static_cast<double>(count.peak) / resultBytes;
  state.counters["kept_bytes_per_row"] = static_cast<double>(count.net) / rows;
}
void BM_ReadMemoryInProcess(benchmark::State& state) {
  ReadMemory(state, Transport::InProcess, static_cast<CacheUse>(state.range(0)));
}
void BM_ReadMemoryTcp(benchmark::State& state) {
  ReadMemory(state, Transport::Tcp, static_cast<CacheUse>(state.range(0)));
}
// Arguments: 0 bypassed, 1 cold, 2 cached.
BENCHMARK(BM_ReadMemoryInProcess)->DenseRange(0, 2)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMemoryTcp)->DenseRange(0, 2)->Iterations(2)->Unit(benchmark::kMillisecond);

// Queries a second over all threads: items are queries.
constexpr int kClientRows = 1000;

void BM_SqliteClients(benchmark::State& state) {
  SqliteReader reader;
  for (auto _ : state) benchmark::DoNotOptimize(reader.Read(kClientRows));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteClients)->Threads(1)->Threads(4)->Threads(8)->Threads(16)->UseRealTime();

// The clients' sessions, one for each benchmark thread, logged on once and
// kept from run to run of the client benchmarks (not in a timed loop, nor
// at every run), so that the figures are queries alone and a profile of
// them is not one of logons and closes. The logon benchmarks close them
// first: the TCP server takes only so many connections from one address.
constexpr int kMaxClients = 16;

struct ClientSessions {
  std::mutex lock;
  std::unique_ptr<SessionReader> readers[kMaxClients];
};
ClientSessions& KeptClients(Transport transport) {
  // The servers first, so that the statics their making sets up (the
  // message layer's count of streams among them) outlive the kept sessions
  // when the program ends: statics are destroyed in the reverse order of
  // their making.
  Servers();
  static ClientSessions kept[std::size(kTransports)];
  return kept[static_cast<size_t>(transport)];
}

SessionReader& ClientSession(Transport transport, int thread) {
  ClientSessions& sessions = KeptClients(transport);
  std::lock_guard guard(sessions.lock);
  std::unique_ptr<SessionReader>& reader = sessions.readers[thread];
  if (!reader) reader = std::make_unique<SessionReader>(Group(transport));
  return *reader;
}

void CloseClientSessions(const benchmark::State&) {
  for (const Transport transport : kTransports) {
    ClientSessions& sessions = KeptClients(transport);
    std::lock_guard guard(sessions.lock);
    for (auto& reader : sessions.readers) reader.reset();
  }
}

void Clients(benchmark::State& state, Transport transport) {
  SessionReader& reader = ClientSession(transport, state.thread_index());
  int read = kClientRows;
  for (auto _ : state) {
    int64_t sum = 0;
    read = reader.Read(kClientRows, true, sum);
    benchmark::DoNotOptimize(sum);
  }
  CheckRows(state, read, kClientRows);
  state.SetItemsProcessed(state.iterations());
}
void BM_ClientsInProcess(benchmark::State& state) { Clients(state, Transport::InProcess); }
void BM_ClientsTcp(benchmark::State& state) { Clients(state, Transport::Tcp); }
void BM_ClientsTcpPlain(benchmark::State& state) { Clients(state, Transport::TcpPlain); }
BENCHMARK(BM_ClientsInProcess)->Threads(1)->Threads(4)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(BM_ClientsTcp)->Threads(1)->Threads(4)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK(BM_ClientsTcpPlain)->Threads(1)->Threads(4)->Threads(8)->Threads(16)->UseRealTime();

// Logons a second over all threads. Closing writes the session's cache
// files to disk: timed only where the close is what is measured. Each
// thread logs on many times (kLogonSeconds): a thread's first logon grows
// a malloc arena of its own from nothing (page faults, and trims whose TLB
// flushes reach every core the process runs on), so that 50 threads
// logging on once each measure 50 threads starting, not logons.
constexpr double kLogonSeconds = 3;
void Logons(benchmark::State& state, bool tcp, bool timeClose) {
  const std::string group = Group(tcp ? Transport::Tcp : Transport::InProcess);
  for (auto _ : state) {
    auto reader = std::make_unique<SessionReader>(group);
    if (!timeClose) state.PauseTiming();
    reader.reset();
    if (!timeClose) state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_LogonInProcess(benchmark::State& state) { Logons(state, false, false); }
void BM_LogonTcp(benchmark::State& state) { Logons(state, true, false); }
BENCHMARK(BM_LogonInProcess)
    ->Setup(CloseClientSessions)
    ->MinTime(kLogonSeconds)
    ->Threads(1)
    ->Threads(8)
    ->Threads(50)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Over TCP each thread logs on once as before: 50 threads logging on
// again and again outrun the server's closing of their earlier connections
// and meet its limit of 64 connections from one address.
BENCHMARK(BM_LogonTcp)
    ->Setup(CloseClientSessions)
    ->Threads(1)
    ->Threads(8)
    ->Threads(50)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A logon and its close, timed together, so that the cache files a close
// skips when nothing changed show.
void BM_LogonAndCloseInProcess(benchmark::State& state) { Logons(state, false, true); }
void BM_LogonAndCloseTcp(benchmark::State& state) { Logons(state, true, true); }
BENCHMARK(BM_LogonAndCloseInProcess)
    ->Setup(CloseClientSessions)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogonAndCloseTcp)->Setup(CloseClientSessions)->UseRealTime()->Unit(benchmark::kMillisecond);

// A logon and its close whose cache folder holds no schema cache file, as
// each new portal's first logon and each test's: the server sends every
// definition of the user's schema and the close writes the file, which is
// removed again outside the timing.
void LogonsWithoutCacheFile(benchmark::State& state, bool tcp) {
  const std::string group = Group(tcp ? Transport::Tcp : Transport::InProcess);
  std::string cacheFile;
  for (auto _ : state) {
    auto reader = std::make_unique<SessionReader>(group);
    cacheFile = static_cast<appclient::Tq3DistDatabase&>(reader->Session())
                    .Connection()
                    .CacheDirectory() +
                "TblStructure.tch";
    reader.reset();
    state.PauseTiming();
    std::filesystem::remove(cacheFile);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_LogonWithoutCacheFileInProcess(benchmark::State& state) {
  LogonsWithoutCacheFile(state, false);
}
void BM_LogonWithoutCacheFileTcp(benchmark::State& state) { LogonsWithoutCacheFile(state, true); }
BENCHMARK(BM_LogonWithoutCacheFileInProcess)
    ->Setup(CloseClientSessions)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogonWithoutCacheFileTcp)
    ->Setup(CloseClientSessions)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The server database of the shared servers' file, opened once more.
appserver::TServerDatabase& ServerDatabase() {
  static const std::shared_ptr<appserver::TServerDatabase> database = [] {
    appserver::ServerDatabaseSettings settings;
    settings.path = Servers().Path();
    settings.defaultPath = false;
    return appserver::TServerDatabase::Open(settings);
  }();
  return *database;
}

void BM_ServerOpenUserSession(benchmark::State& state) {
  appserver::ServerUser user;
  user.userID = 2;
  user.logon = "Administrator";
  user.authenticated = true;
  {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_open_v2(Servers().Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db, "SELECT USR_RES_ID FROM USR WHERE USR_ID = 2", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) user.resourceID = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  appserver::TServerDatabase& database = ServerDatabase();
  for (auto _ : state) benchmark::DoNotOptimize(database.OpenUserSession(user));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerOpenUserSession)->Threads(1)->Threads(8)->Threads(50)->UseRealTime();

}  // namespace
