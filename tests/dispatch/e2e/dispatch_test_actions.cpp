// The page actions and the REST controller that only the test program
// kovaniweb_dispatch_probe serves: a no-op, declared parameters, a handler
// that throws, a slow one that holds its session, one that borrows from a
// gateway pool, one that throws while it holds a gateway, one its hardening
// section refuses, one its hardening section's logic decides, two whose
// logic reads the user's rights, a controller that throws, the bookings'
// entity controller and a controller paging through the bookings.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "dispatch/http/request_fields.h"
#include "dispatch/pool/get_db_data_pool.h"
#include "dispatch/registry/known_actions.h"
#include "dispatch/rest/kov_pagination.h"
#include "dispatch/rest/restful_controller_entity.h"
#include "dispatch/rest/restful_request_validator.h"
#include "dispatch/params/param_validators.h"
#include "entity/command/feedback.h"
#include "server/logon/user_session.h"

namespace dispatch_test_actions {

using namespace kov::dispatch;

std::string QueryField(IKovHttpRequest& request, const std::string& name) {
  return FieldValue(request.GetQueryFields(), name);
}

void Text(IKovHttpResponse& reply, const std::string& text) {
  reply.SetContentType("text/plain; charset=utf-8");
  reply.WriteString(text);
}

// Three stand-in gateways: the pool hands out their addresses only.
struct TPoolProbe {
  char gateways[3] = {};
  std::vector<kov::gateway::TGetDbData*> stack;
  std::atomic<int> held{0};
  std::unique_ptr<TKovGetDbDataPool> pool;
  TPoolProbe() {
    for (char& g : gateways) stack.push_back(reinterpret_cast<kov::gateway::TGetDbData*>(&g));
    pool = std::make_unique<TKovGetDbDataPool>(stack, 3);
  }
};

class TThrowingController : public IKovRestController {
 public:
  bool RequiresSession() const override { return false; }
  void DoRestAction(kov::server::TIWUserSession*, IKovHttpRequest&, IKovHttpResponse&) override {
    throw kov::Exception("controller failed on purpose");
  }
};

// The bookings through the entity controller's own verbs.
class TTestBookingsController : public TKovRestFulControllerEntity {
 public:
  TTestBookingsController() : TKovRestFulControllerEntity("BKG") {}
  static std::string ClassName() { return "TTestBookingsController"; }
};

// The bookings a page at a time, through one paginator of the session:
// content fields startIndex and endIndex, refresh "Y" to read the list
// again, sortField and sortOrder ("Desc") when the list is (re)made.
class TTestBookingPagesController : public TKovRestFulControllerEntity {
 public:
  TTestBookingPagesController() : TKovRestFulControllerEntity("BKG") {}
  static std::string ClassName() { return "TTestBookingPagesController"; }
  static IWebRequestValidatorRef getIndexValidator() {
    return GetRestParamsValidator({PRM("startIndex", ppContent, ptInteger, prOptional),
                                   PRM("endIndex", ppContent, ptInteger, prOptional),
                                   PRM("refresh", ppContent, ptString, prOptional),
                                   PRM("sortField", ppContent, ptString, prOptional),
                                   PRM("sortOrder", ppContent, ptString, prOptional)});
  }
  void Index() override {
    const std::string key = "Pagination_BKG";
    auto* pages = dynamic_cast<TKovPagination*>(FSession->GetObjectSetting(key));
    const bool refresh = RequestField("refresh") == "Y";
    if (pages == nullptr) {
      auto made = std::make_unique<TKovPagination>(key, "BKG", kov::core::TStringList());
      pages = made.get();
      FSession->AddObjectSetting(key, std::move(made));
    }
    if (refresh || pages->GetWhereClause().empty()) {
      const std::string field = RequestField("sortField");
      std::vector<RSortField> sort;
      if (!field.empty())
        sort.push_back({field, "", RequestField("sortOrder") == "Desc" ? kov::core::q3oDesc
                                                                       : kov::core::q3oAsc});
      pages->SetSortFieldsList(std::make_shared<const std::vector<RSortField>>(sort));
      pages->SetWhereClause("BKG_ID > 0");
      pages->SetDirty(true);
    }
    const int start = std::stoi("0" + RequestField("startIndex"));
    const int end = std::stoi("0" + RequestField("endIndex"));
    kov::entity::IKOFeedbackRef feedback;
    FResponse->WriteString(pages->GetEntitiesAsJsonString(start, end, feedback));
  }
};

}  // namespace dispatch_test_actions

void RegisterTestPageActions() {
  using namespace dispatch_test_actions;
  AddExtraAction({"/TestNoOp",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse& reply, bool&) {
                    Text(reply, "ok");
                  },
                  {GetNoParamsValidator()}});
  AddExtraAction({"/TestWhoAmI",
                  [](const kov::server::TIWApplicationPtr& app, IKovHttpRequest&,
                     IKovHttpResponse& reply, bool&) { Text(reply, app->AppID()); },
                  {}});
  AddExtraAction({"/TestParams",
                  [](const auto&, IKovHttpRequest& request, IKovHttpResponse& reply, bool&) {
                    Text(reply, "n=" + QueryField(request, "n"));
                  },
                  {GetParamsValidator({PRM("n", ppQuery, ptInteger, prMandatory),
                                       PRM("doc", ppContent, ptxml),
                                       PRM("data", ppContent, ptJson)})}});
  AddExtraAction({"/TestThrow",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse&, bool&) {
                    throw kov::Exception("handler failed on purpose");
                  },
                  {}});
  AddExtraAction({"/TestSlow",
                  [](const auto&, IKovHttpRequest& request, IKovHttpResponse& reply, bool&) {
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(std::stoi("0" + QueryField(request, "ms"))));
                    Text(reply, "slow done");
                  },
                  {GetParamsValidator({PRM("ms", ppQuery, ptInteger)})}});
  static TPoolProbe* const probe = new TPoolProbe;
  AddExtraAction({"/TestPool",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse& reply, bool&) {
                    long index = 0;
                    int now = 0;
                    {
                      TPooledGateway db(*probe->pool);
                      now = ++probe->held;
                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                      --probe->held;
                      index = reinterpret_cast<char*>(db.get()) - probe->gateways;
                    }
                    Text(reply, "gateway=" + std::to_string(index) + " held=" + std::to_string(now));
                  },
                  {}});
  // Fails while it holds a gateway of the same pool: the gateway must come
  // back, or the pool shrinks with every call.
  AddExtraAction({"/TestPoolThrow",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse&, bool&) {
                    TPooledGateway db(*probe->pool);
                    throw kov::Exception("pooled handler failed on purpose");
                  },
                  {}});
  // Its hardening section's logic reads the user's rights (the e2e test
  // writes it).
  AddExtraAction({"/TestRightsLogic",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse& reply, bool&) {
                    Text(reply, "served");
                  },
                  {}});
  AddExtraAction({"/TestUnknownRight",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse& reply, bool&) {
                    Text(reply, "served");
                  },
                  {}});
  // Its hardening section's logic decides (the e2e test writes it).
  AddExtraAction({"/TestEntityLogic",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse& reply, bool&) {
                    Text(reply, "served");
                  },
                  {}});
  AddExtraAction({"/TestRefused",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse& reply, bool&) {
                    Text(reply, "served");
                  },
                  {}});
  AddExtraController("/TestBookings", ToRegistryClass(RestFulControllerClass<TTestBookingsController>()));
  AddExtraController("/TestBookingPages",
                     ToRegistryClass(RestFulControllerClass<TTestBookingPagesController>()));
  AddExtraController("/TestRestThrow",
                     {[] { return std::make_unique<TThrowingController>(); },
                      [] { return std::make_shared<TNoCheckWebRequestValidator>(); }});
}
