// The page layer's cost: rendering a form of 500 controls and decoding its
// post-back, against building the same HTML with plain string appends and
// storing the same posted values by hand, in the same run. And the heap
// that an idle browser session holds with its form, against the same
// session without one.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "server/pages/test_page_form.h"
#include "server/sessions/iw_application.h"
#include "web/controls/text_controls.h"
#include "web/frame.h"
#include "web/page_context.h"
#include "web/page_render.h"
#include "web/post_back.h"

namespace {

constexpr int kControls = 500;

std::string Value(int i) { return "value " + std::to_string(i); }

std::unique_ptr<kov::web::Form> FormOf500() {
  auto form = std::make_unique<kov::web::Form>();
  for (int i = 0; i < kControls; ++i) {
    auto& edit = form->Make<kov::web::Edit>();
    edit.SetText(Value(i));
  }
  return form;
}

kov::web::PostedFields PostOf500() {
  kov::web::PostedFields fields;
  for (int i = 0; i < kControls; ++i) fields["EDIT" + std::to_string(i + 1)] = "posted " + std::to_string(i);
  return fields;
}

void BM_Form500_RenderAndPostBack(benchmark::State& state) {
  auto form = FormOf500();
  const kov::web::PostedFields fields = PostOf500();
  const kov::web::PagePost post{"/kovpage", "S1", "S1"};
  size_t bytes = 0;
  for (auto _ : state) {
    kov::web::PageContext page;
    const std::string html = kov::web::RenderPage(*form, page, post, nullptr);
    kov::web::DecodePostBack(*form, fields);
    bytes += html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Form500_RenderAndPostBack)->Unit(benchmark::kMicrosecond);

// The baseline: the same page text appended by hand (no escaping, no
// components), and the posted values stored into a vector by name.
void BM_Form500_PlainAppends(benchmark::State& state) {
  std::vector<std::string> values(kControls);
  for (int i = 0; i < kControls; ++i) values[i] = Value(i);
  const kov::web::PostedFields fields = PostOf500();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string html;
    html += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title></title>";
    html += "<script data-kov=\"once\"></script></head>\n<body>";
    html += "<form method=\"post\" action=\"/kovpage\" id=\"SUBMITFORM\" "
            "enctype=\"multipart/form-data\">";
    html += "<input type=\"hidden\" name=\"kovAction\" id=\"kovAction\" value=\"\">";
    html += "<input type=\"hidden\" name=\"kovActionParam\" id=\"kovActionParam\" value=\"\">";
    html += "<input type=\"hidden\" name=\"kovTrackID\" id=\"kovTrackID\" value=\"S1\">";
    html += "<input type=\"hidden\" name=\"sesID\" id=\"sesID\" value=\"S1\">";
    for (int i = 0; i < kControls; ++i) {
      const std::string name = "EDIT" + std::to_string(i + 1);
      html += "<input type=\"text\" name=\"";
      html += name;
      html += "\" id=\"";
      html += name;
      html += "\" value=\"";
      html += values[i];
      html += "\">";
    }
    html += "</form><script data-kov=\"init\"></script></body></html>";
    for (int i = 0; i < kControls; ++i) {
      const auto posted = fields.find("EDIT" + std::to_string(i + 1));
      if (posted != fields.end()) values[i] = posted->second;
    }
    bytes += html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Form500_PlainAppends)->Unit(benchmark::kMicrosecond);

size_t HeapInUse() { return mallinfo2().uordblks; }

// The heap 1,000 idle browser sessions hold, per session: with the form of
// every standard control as their active form (the portal's main form is
// not built yet; this form stands in for it), and without a form.
void IdleSessions(benchmark::State& state, bool withForm) {
  constexpr int kSessions = 1000;
  for (auto _ : state) {
    std::vector<std::unique_ptr<kov::server::TIWApplication>> sessions;
    sessions.reserve(kSessions);
    const size_t before = HeapInUse();
    for (int i = 0; i < kSessions; ++i) {
      auto session =
          std::make_unique<kov::server::TIWApplication>("S" + std::to_string(1000000 + i), 30);
      if (withForm) session->SetActiveForm(kov::server::MakeControlsTestForm());
      sessions.push_back(std::move(session));
    }
    const size_t after = HeapInUse();
    state.counters["bytes_per_session"] = static_cast<double>(after - before) / kSessions;
  }
}
void BM_IdleSession_WithTestForm(benchmark::State& state) { IdleSessions(state, true); }
void BM_IdleSession_WithoutForm(benchmark::State& state) { IdleSessions(state, false); }
BENCHMARK(BM_IdleSession_WithTestForm)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleSession_WithoutForm)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
