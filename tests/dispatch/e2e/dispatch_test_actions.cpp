// The page actions and the REST controller that only the test program
// kovaniweb_dispatch_probe serves: a no-op, declared parameters, a handler
// that throws, a slow one that holds its session, one that borrows a
// start-up user's gateway from the portal's pool, one that throws while it
// holds one, one its hardening section refuses, one its hardening section's
// logic decides, two whose logic reads the user's rights, one that shows
// what its thread holds of a request and one that leaves such state behind,
// a controller that throws, the bookings' entity controller and a controller
// paging through the bookings.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "database/thread_state.h"
#include "dispatch/http/request_fields.h"
#include "dispatch/pool/startup_gateway_pool.h"
#include "dispatch/registry/known_actions.h"
#include "dispatch/params/param_validators.h"
#include "dispatch/rest/kov_pagination.h"
#include "dispatch/rest/restful_controller_entity.h"
#include "dispatch/rest/restful_request_validator.h"
#include "entity/command/feedback.h"
#include "gateway/get_db_data.h"
#include "schema/language_string.h"
#include "server/logon/user_session.h"
#include "server/sessions/iw_application.h"
#include "server/web/request_identity.h"
#include "server/web/temp_files.h"

namespace dispatch_test_actions {

using namespace kov::dispatch;

std::string QueryField(IKovHttpRequest& request, const std::string& name) {
  return FieldValue(request.GetQueryFields(), name);
}

void Text(IKovHttpResponse& reply, const std::string& text) {
  reply.SetContentType("text/plain; charset=utf-8");
  reply.WriteString(text);
}

// The start-up users' gateways are numbered in the order first borrowed, so
// that a reply can say which one served it.
struct TPoolProbe {
  std::mutex lock;
  std::map<const void*, int> numbers;
  std::atomic<int> held{0};
  int NumberOf(const void* gateway) {
    std::lock_guard<std::mutex> guard(lock);
    return numbers.emplace(gateway, static_cast<int>(numbers.size())).first->second;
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
                    // The declaration has checked "ms" is a whole number when given.
                    const std::string ms = QueryField(request, "ms");
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(ms.empty() ? 0 : std::stoi(ms)));
                    Text(reply, "slow done");
                  },
                  {GetParamsValidator({PRM("ms", ppQuery, ptInteger)})}});
  static TPoolProbe* const probe = new TPoolProbe;
  // Borrows a start-up user's gateway from the portal's pool, reads its own
  // resource's office through it and holds it a while.
  AddExtraAction({"/TestPool",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse& reply, bool&) {
                    int number = 0;
                    int now = 0;
                    std::string said;
                    {
                      TPooledGateway db(StartupGatewayPool());
                      now = ++probe->held;
                      number = probe->NumberOf(db.get());
                      {
                        const auto current = db.get()->MakeCurrent();
                        const int32_t res = db.get()->GetResID();
                        said = " res=" + std::to_string(res) +
                               " office=" + db.get()->GetResourceText(res, "RES_OFFICE");
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                      --probe->held;
                    }
                    Text(reply, "gateway=" + std::to_string(number) + " held=" +
                                    std::to_string(now) + said);
                  },
                  {}});
  // Fails while it holds a gateway of the same pool: the gateway must come
  // back, or the pool shrinks with every call.
  AddExtraAction({"/TestPoolThrow",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse&, bool&) {
                    TPooledGateway db(StartupGatewayPool());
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
  // What the serving thread holds of a request: its identity, its browser
  // session, the language and the database user; and which thread it is.
  AddExtraAction({"/TestThreadState",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse& reply, bool&) {
                    kov::server::TIWApplication* session = kov::server::CurrentWebSession();
                    Text(reply, "text=" + kov::server::RequestText() +
                                    " guid=" + kov::server::RequestGUIDASString() +
                                    " session=" + (session ? session->AppID() : "none") +
                                    " language=" + std::to_string(kov::schema::CurrentLanguageID()) +
                                    " user=" + std::to_string(kov::database::CurrentUserID()) +
                                    " thread=" + std::to_string(::gettid()));
                  },
                  {}});
  // Puts another identity and language on its thread and leaves them there.
  AddExtraAction({"/TestLeave",
                  [](const auto&, IKovHttpRequest&, IKovHttpResponse& reply, bool&) {
                    kov::server::newRequestGUID("/leaked");
                    kov::schema::SetCurrentLanguageID(77);
                    Text(reply, "left");
                  },
                  {}});

  AddExtraController("/TestBookings", ToRegistryClass(RestFulControllerClass<TTestBookingsController>()));
  AddExtraController("/TestBookingPages",
                     ToRegistryClass(RestFulControllerClass<TTestBookingPagesController>()));
  AddExtraController("/TestRestThrow",
                     {[] { return std::make_unique<TThrowingController>(); },
                      [] { return std::make_shared<TNoCheckWebRequestValidator>(); }});
}
