#pragma once

#include <functional>
#include <memory>

#include "server/print/print_page_responder.h"
#include "web/page_render.h"

namespace kov::web {
class Form;
}  // namespace kov::web

namespace kov::server {

// Makes the page layer's form of a one-shot page for a request of a
// session logged on to the application server.
using TKovPageFormFactory = std::function<std::unique_ptr<web::Form>(
    TKovWebRequest& request, TIWUserSession& user, TIWApplication& session)>;

// The form class of a one-shot path (RegisterPrintForm) whose page is a
// form of the page layer: each request makes a new form, renders it once as
// a whole page (with `afterRender` last, when given) and frees it with the
// responder's form. The form is never the session's active form: it takes
// no post-backs.
TKovPrintFormClass OneShotPageForm(TKovPageFormFactory factory, web::AfterRenderHook afterRender = {});

}  // namespace kov::server
