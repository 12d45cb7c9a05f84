// A no-op page action through the whole path (HTTP, the "/kvpajax/"
// responder, the dispatcher, the session check and lock, the validators,
// a gateway from the pool, the handler, the reply) against the portal's
// static-file path, in the same run on the same web server, at 1, 8 and 64
// persistent connections (one browser session each); and a bare responder
// that only answers on a worker, the hop to a worker and back alone. Reports
// requests per second and the latency percentiles of each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "../support/http_drive.h"
#include "dispatch/module/kov_web_module.h"
#include "dispatch/module/page_action_responder.h"
#include "dispatch/params/param_validators.h"
#include "dispatch/pool/get_db_data_pool.h"
#include "server/logon/user_session.h"
#include "server/web/request_context.h"
#include "server/web/web_request.h"
#include "server/web/web_server.h"

namespace page_action_bench {

using namespace kov;

constexpr int kRequestsPerConnection = 400;

struct Folder {
  Folder() {
    path = std::filesystem::temp_directory_path() /
           ("kov_page_action_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path / "Files/static");
    std::ofstream(path / "Files/static/small.css") << std::string(512, 'x');
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// Four stand-in gateways: the handler borrows one as a page action that
// reads the database would.
struct Pool {
  char slots[4] = {};
  std::vector<gateway::TGetDbData*> stack;
  std::unique_ptr<dispatch::TKovGetDbDataPool> pool;
  Pool() {
    for (char& s : slots) stack.push_back(reinterpret_cast<gateway::TGetDbData*>(&s));
    pool = std::make_unique<dispatch::TKovGetDbDataPool>(stack, 4);
  }
};

// The server with its page-action module, and one logged-on-looking
// session per connection.
struct Portal {
  Folder folder;
  Pool pool;
  std::unique_ptr<server::TKovWebServer> web;
  std::unique_ptr<dispatch::TKovWebModule> module;
  std::vector<std::string> sessions;

  Portal() {
    server::TKovWebServerConfig config;
    config.appPath = folder.path.string();
    config.filesRoot = (folder.path / "Files").string();
    config.cacheRoot = (folder.path / "cache").string();
    config.port = 0;
    config.keepAlive = true;
    // The worker threads (default: the server's); fewer shows what waking a
    // thread that slept long costs.
    if (const char* w = std::getenv("KOV_BENCH_WORKERS")) config.workerThreads = std::atoi(w);
    web = std::make_unique<server::TKovWebServer>(config);
    dispatch::TKovWebModuleOptions options;
    options.hardeningFile = (folder.path / "WebHardening.Ini").string();
    options.sessionCookieName = [this] { return web->SessionCookieName(); };
    options.registerKnown = [this](dispatch::TKovWebModule& m) {
      m.RegisterAction(
          "/NoOp",
          [this](const server::TIWApplicationPtr&, dispatch::IKovHttpRequest&,
                 dispatch::IKovHttpResponse& reply, bool&) {
            dispatch::TPooledGateway db(*pool.pool);
            reply.SetContentType("text/plain; charset=utf-8");
            reply.WriteString("ok");
          },
          {dispatch::GetNoParamsValidator()}, "/KVPAJAX");
    };
    module = std::make_unique<dispatch::TKovWebModule>(std::move(options));
    web->RegisterResponder("/kvpajax/",
                           server::TKovContextResponder(
                               [dispatcher = dispatch::PageActionDispatcher(*module)](
                                   server::TKovRequestContext& context) {
                                 if (!dispatcher(context)) {
                                   context.Reply()->ResetReplyType();
                                   context.Reply()->SetCode(404);
                                 }
                               }));
    // The worker path alone: a responder that only answers, without a
    // session or the dispatcher.
    web->RegisterResponder("/bare/", [](server::TKovWebRequest&, server::TKovWebReply& reply,
                                        const server::TIWApplicationPtr&) {
      reply.SetContentType("text/plain; charset=utf-8");
      reply.WriteString("ok");
    });
    web->Start();
    for (int i = 0; i < 64; ++i) {
      server::TIWApplicationPtr s = web->NewSession();
      s->SetData(std::make_unique<server::TIWUserSession>());
      sessions.push_back(s->AppID());
      s->Unlock();
    }
  }
};

Portal& ThePortal() {
  static Portal* const portal = new Portal;
  return *portal;
}

void Run(benchmark::State& state, const std::string& target, bool pageAction) {
  Portal& portal = ThePortal();
  const int connections = static_cast<int>(state.range(0));
  std::vector<double> latencies;
  int64_t good = 0;
  auto cookieOf = [&](int c) {
    return pageAction ? portal.web->SessionCookieName() + "=" +
                            portal.sessions[static_cast<size_t>(c)]
                      : std::string();
  };
  for (auto _ : state)
    good += bench_support::DriveHttp(portal.web->HttpPort(), connections, kRequestsPerConnection,
                                     target, cookieOf, latencies);
  bench_support::ReportHttp(state, state.iterations() * connections * kRequestsPerConnection, good,
                            latencies);
}

void BM_StaticFile(benchmark::State& state) { Run(state, "/Files/static/small.css", false); }
void BM_NoOpPageAction(benchmark::State& state) { Run(state, "/kvpajax/NoOp", true); }
void BM_BareResponder(benchmark::State& state) { Run(state, "/bare/x", false); }

BENCHMARK(BM_StaticFile)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NoOpPageAction)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareResponder)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace page_action_bench
