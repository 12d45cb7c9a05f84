// The memory and time a 50 MB attachment takes on its way through the
// server, in process and over TCP (the TCP server runs in this process too),
// under the server's default request limit: saving it as a new file and as
// the replacement of a stored one from a caller's stream, and fetching it
// into a caller's stream and into a file. The memory figure is the process's
// peak resident memory above what it held before (the high-water mark is
// reset first); "copies" is that peak over 50 MB. Both ends run in this
// process, so the server's buffers and SQLite's count too; SQLite's file
// pages are the system's cache, not the process's memory.
//
// The baselines, in the same run: holding the 50 MB once, and SQLite's C API
// alone writing and reading the same bytes with incremental blob I/O in a
// database of its own (WAL, as the server's), from and into memory.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_servers.h"
#include "containers/objlib/objlib_memory_stream.h"
#include "database/attachments/attachment_list.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "database/thread_state.h"

namespace {

using namespace kov;

constexpr int64_t kAttachmentBytes = 50 * 1024 * 1024;
constexpr int64_t kPiece = 1024 * 1024;
constexpr double kMB = 1024.0 * 1024.0;
constexpr const char* kFileName = "large.bin";
constexpr const char* kNewFileName = "new.bin";

// The process's resident memory and its high-water mark, from
// /proc/self/status; writing 5 to /proc/self/clear_refs resets the mark to
// the memory resident now.
class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = Kilobytes("VmRSS:");
  }
  // Bytes above the start at the highest point since.
  int64_t PeakExtra() const { return (Kilobytes("VmHWM:") - start_) * 1024; }

 private:
  static int64_t Kilobytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
      if (word == key) {
        int64_t kb = 0;
        status >> kb;
        return kb;
      }
    return 0;
  }
  int64_t start_ = 0;
};

void Report(benchmark::State& state, int64_t peak) {
  state.counters["peak_extra_MB"] = static_cast<double>(peak) / kMB;
  state.counters["copies"] = static_cast<double>(peak) / static_cast<double>(kAttachmentBytes);
  state.SetBytesProcessed(state.iterations() * kAttachmentBytes);
}

// Bytes that do not compress, so that the messages carry all 50 MB.
void FillStream(containers::TMemoryStream& stream) {
  // Sized first, so that growing the stream copies nothing.
  stream.SetSize(kAttachmentBytes);
  stream.SetPosition(0);
  std::string block(kPiece, '\0');
  uint32_t x = 2463534242u;
  for (int64_t written = 0; written < kAttachmentBytes; written += static_cast<int64_t>(block.size())) {
    for (char& c : block) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    stream.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
  }
  stream.SetPosition(0);
}

std::string BenchFile(const char* name) {
  return (std::filesystem::path(bench_datapath::TheServers().Path()).parent_path() / name).string();
}

// A session logged on to the in-process server ("DLL_bench") or to the
// TCP server of this process.
std::unique_ptr<database::TQ3Database> Session(bool tcp) {
  bench_support::DemoBenchServers& servers = bench_datapath::TheServers();
  std::unique_ptr<database::TQ3Database> session = database::GenericCreateDatabase("DST");
  session->SetDatabaseName(tcp ? servers.TcpGroup() : "DLL_bench");
  session->SetUserName("Administrator");
  session->SetPassword(bench_support::kBenchPassword);
  session->Open();
  return session;
}

// Stores the 50 MB as resource 1's file of that name (adding or replacing).
// The list keeps a large file in a temporary file, so the caller's stream
// may go before the save.
void Store(database::TQ3Database& session, const char* name) {
  std::unique_ptr<database::TAttachmentList> list = session.GetAttachmentList("RES", 1);
  {
    containers::TMemoryStream stream;
    FillStream(stream);
    list->AddReplaceAttachment(name, &stream);
  }
  list->SaveChanges();
}

// SQLite alone: one table in a database of its own, the value written and
// read in pieces of 1 MB with incremental blob I/O.
class SqliteBlobBaseline {
 public:
  SqliteBlobBaseline() : path_(BenchFile("baseline.db")) {
    sqlite3_open(path_.c_str(), &db_);
    Exec("PRAGMA journal_mode=WAL; CREATE TABLE B (ID INTEGER PRIMARY KEY, V BLOB, N INTEGER)");
  }
  ~SqliteBlobBaseline() {
    sqlite3_close(db_);
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
  }
  // Replaces row 1's value by the stream's bytes.
  void Write(containers::TMemoryStream& from) {
    Exec("BEGIN; INSERT OR REPLACE INTO B VALUES (1, zeroblob(" + std::to_string(kAttachmentBytes) +
         "), 1)");
    sqlite3_blob* blob = nullptr;
    sqlite3_blob_open(db_, "main", "B", "V", 1, 1, &blob);
    for (int64_t at = 0; at < kAttachmentBytes; at += kPiece)
      sqlite3_blob_write(blob, from.Memory() + at, static_cast<int>(kPiece), static_cast<int>(at));
    sqlite3_blob_close(blob);
    Exec("COMMIT");
  }
  // Row 1's value into the stream, sized once.
  void Read(containers::TMemoryStream& into) {
    sqlite3_blob* blob = nullptr;
    sqlite3_blob_open(db_, "main", "B", "V", 1, 0, &blob);
    const int size = sqlite3_blob_bytes(blob);
    into.SetSize(size);
    for (int at = 0; at < size; at += static_cast<int>(kPiece))
      sqlite3_blob_read(blob, into.Memory() + at, std::min(static_cast<int>(kPiece), size - at), at);
    sqlite3_blob_close(blob);
  }

 private:
  void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

  std::string path_;
  sqlite3* db_ = nullptr;
};

// The baseline: the 50 MB held once.
void BM_Hold50MB(benchmark::State& state) {
  int64_t peak = 0;
  for (auto _ : state) {
    const PeakMemory memory;
    containers::TMemoryStream stream;
    FillStream(stream);
    benchmark::DoNotOptimize(stream.Memory());
    peak = std::max(peak, memory.PeakExtra());
  }
  Report(state, peak);
}
BENCHMARK(BM_Hold50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baselines of SQLite alone: writing from a caller's stream filled
// inside the measure (as the saves below), reading into one.
void BM_SqliteBlobWrite(benchmark::State& state) {
  SqliteBlobBaseline baseline;
  int64_t peak = 0;
  for (auto _ : state) {
    const PeakMemory memory;
    containers::TMemoryStream stream;
    FillStream(stream);
    baseline.Write(stream);
    peak = std::max(peak, memory.PeakExtra());
  }
  Report(state, peak);
}
BENCHMARK(BM_SqliteBlobWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteBlobRead(benchmark::State& state) {
  SqliteBlobBaseline baseline;
  {
    containers::TMemoryStream stream;
    FillStream(stream);
    baseline.Write(stream);
  }
  int64_t peak = 0;
  for (auto _ : state) {
    const PeakMemory memory;
    containers::TMemoryStream out;
    baseline.Read(out);
    if (out.Size() != kAttachmentBytes) state.SkipWithError("the blob came back short");
    peak = std::max(peak, memory.PeakExtra());
  }
  Report(state, peak);
}
BENCHMARK(BM_SqliteBlobRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// Saving a new file: the caller's stream holds the bytes (the one copy);
// the peak counts from before the stream is filled. The file is deleted
// again outside the measure.
void BM_SaveNewAttachment(benchmark::State& state, bool tcp) {
  std::unique_ptr<database::TQ3Database> session = Session(tcp);
  auto current = database::MakeCurrent(*session);
  int64_t peak = 0;
  for (auto _ : state) {
    const PeakMemory memory;
    Store(*session, kNewFileName);
    peak = std::max(peak, memory.PeakExtra());
    state.PauseTiming();
    std::unique_ptr<database::TAttachmentList> list = session->GetAttachmentList("RES", 1);
    list->DeleteAttachment(kNewFileName);
    list->SaveChanges();
    state.ResumeTiming();
  }
  Report(state, peak);
}
BENCHMARK_CAPTURE(BM_SaveNewAttachment, InProcess, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SaveNewAttachment, Tcp, true)->Unit(benchmark::kMillisecond)->Iterations(3);

// Saving a replacement of a stored 50 MB file of the same name.
void BM_ReplaceAttachment(benchmark::State& state, bool tcp) {
  std::unique_ptr<database::TQ3Database> session = Session(tcp);
  auto current = database::MakeCurrent(*session);
  Store(*session, kFileName);
  int64_t peak = 0;
  for (auto _ : state) {
    const PeakMemory memory;
    Store(*session, kFileName);
    peak = std::max(peak, memory.PeakExtra());
  }
  Report(state, peak);
}
BENCHMARK_CAPTURE(BM_ReplaceAttachment, InProcess, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ReplaceAttachment, Tcp, true)->Unit(benchmark::kMillisecond)->Iterations(3);

// Fetching: another session reads the stored attachment into the caller's
// stream (the one copy), or into a file (no copy).
void BM_FetchAttachment(benchmark::State& state, bool tcp, bool toFile) {
  {
    std::unique_ptr<database::TQ3Database> writer = Session(tcp);
    auto current = database::MakeCurrent(*writer);
    Store(*writer, kFileName);
  }
  std::unique_ptr<database::TQ3Database> session = Session(tcp);
  auto current = database::MakeCurrent(*session);
  const std::string path = BenchFile("fetched.bin");
  int64_t peak = 0;
  for (auto _ : state) {
    const PeakMemory memory;
    {
      std::unique_ptr<database::TAttachmentList> list = session->GetAttachmentList("RES", 1);
      int64_t size = 0;
      if (toFile) {
        list->SaveAttachmentDataToFile(kFileName, path);
        size = static_cast<int64_t>(std::filesystem::file_size(path));
      } else {
        containers::TMemoryStream out;
        list->SaveAttachmentDataToStream(kFileName, out);
        size = out.Size();
      }
      if (size != kAttachmentBytes) state.SkipWithError("the attachment came back short");
    }
    peak = std::max(peak, memory.PeakExtra());
  }
  std::remove(path.c_str());
  Report(state, peak);
}
BENCHMARK_CAPTURE(BM_FetchAttachment, InProcessToStream, false, false)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_FetchAttachment, TcpToStream, true, false)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_FetchAttachment, InProcessToFile, false, true)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_FetchAttachment, TcpToFile, true, true)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
