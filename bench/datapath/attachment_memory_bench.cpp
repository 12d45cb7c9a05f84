// The memory a 50 MB attachment takes on its way through the server, in
// process and over TCP (the TCP server runs in this process too), under the
// server's default request limit: saving it from a caller's stream, and
// fetching it into one. The figure is the process's peak resident memory above
// what it held before (the high-water mark is reset first), against the
// baseline of holding the 50 MB once; "copies" is the peak over 50 MB. Both
// ends run in this process, so the server's buffers and SQLite's count too;
// SQLite's file pages are the system's cache, not the process's memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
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
constexpr double kMB = 1024.0 * 1024.0;
constexpr const char* kFileName = "large.bin";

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
  std::string block(1024 * 1024, '\0');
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

// Saving: the caller's stream holds the bytes (the one copy); the peak
// counts from before the stream is filled.
void BM_SaveAttachment(benchmark::State& state, bool tcp) {
  std::unique_ptr<database::TQ3Database> session = Session(tcp);
  auto current = database::MakeCurrent(*session);
  int64_t peak = 0;
  for (auto _ : state) {
    const PeakMemory memory;
    {
      std::unique_ptr<database::TAttachmentList> list = session->GetAttachmentList("RES", 1);
      {
        containers::TMemoryStream stream;
        FillStream(stream);
        list->AddReplaceAttachment(kFileName, &stream);
      }
      list->SaveChanges();
    }
    peak = std::max(peak, memory.PeakExtra());
  }
  Report(state, peak);
}
BENCHMARK_CAPTURE(BM_SaveAttachment, InProcess, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SaveAttachment, Tcp, true)->Unit(benchmark::kMillisecond)->Iterations(3);

// Fetching: another session reads the stored attachment into the caller's
// stream (the one copy).
void BM_FetchAttachment(benchmark::State& state, bool tcp) {
  {
    std::unique_ptr<database::TQ3Database> writer = Session(tcp);
    auto current = database::MakeCurrent(*writer);
    std::unique_ptr<database::TAttachmentList> list = writer->GetAttachmentList("RES", 1);
    containers::TMemoryStream stream;
    FillStream(stream);
    list->AddReplaceAttachment(kFileName, &stream);
    list->SaveChanges();
  }
  std::unique_ptr<database::TQ3Database> session = Session(tcp);
  auto current = database::MakeCurrent(*session);
  int64_t peak = 0;
  for (auto _ : state) {
    const PeakMemory memory;
    {
      std::unique_ptr<database::TAttachmentList> list = session->GetAttachmentList("RES", 1);
      containers::TMemoryStream out;
      list->SaveAttachmentDataToStream(kFileName, out);
      if (out.Size() != kAttachmentBytes) state.SkipWithError("the attachment came back short");
    }
    peak = std::max(peak, memory.PeakExtra());
  }
  Report(state, peak);
}
BENCHMARK_CAPTURE(BM_FetchAttachment, InProcess, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_FetchAttachment, Tcp, true)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
