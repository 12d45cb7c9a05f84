#include "server/pages/one_shot_page.h"

#include <string>
#include <utility>

#include "server/pages/page_routes.h"
#include "server/sessions/iw_application.h"
#include "web/frame.h"
#include "web/page_context.h"

namespace kov::server {
namespace {

class TOneShotPage : public TKovPrintForm {
 public:
  TOneShotPage(TKovPageFormFactory factory, web::AfterRenderHook afterRender)
      : factory_(std::move(factory)), afterRender_(std::move(afterRender)) {}

  std::string Render(TKovWebRequest& request, TIWUserSession& user,
                     TIWApplication& session) override {
    form_ = factory_(request, user, session);
    web::PageContext page;
    // Its form posts nowhere it could be taken: this form is never the
    // session's active form, and its track id (no form's number) makes the
    // page route refuse what its page posts.
    const web::PagePost post{kPagePath, session.AppID(), session.AppID()};
    return web::RenderPage(*form_, page, post, nullptr, afterRender_);
  }

 private:
  TKovPageFormFactory factory_;
  web::AfterRenderHook afterRender_;
  std::unique_ptr<web::Form> form_;  // freed with this page
};

}  // namespace

TKovPrintFormClass OneShotPageForm(TKovPageFormFactory factory, web::AfterRenderHook afterRender) {
  return [factory = std::move(factory), afterRender = std::move(afterRender)] {
    return std::make_unique<TOneShotPage>(factory, afterRender);
  };
}

}  // namespace kov::server
