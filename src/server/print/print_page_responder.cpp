/*
 * Answers requests for print paths by rendering a fresh form for the logged-on session, and keeps
 * the process-wide list of paths and their form classes. DoRequest finds the user session, renders
 * while the print flag is set and then fills the reply. The list is shared between threads, so
 * RegisterPrintForm and PrintForms hold its mutex while they use it.
 */
#include "server/print/print_page_responder.h"

#include <mutex>

#include "core/text/ascii_case.h"
#include "server/logon/user_session.h"
#include "server/web/cleansers.h"
#include "server/web/download_header.h"
#include "server/web/web_request.h"

namespace kov::server {

namespace {

struct FormRegistry {
  std::mutex mutex;
  std::vector<std::pair<std::string, TKovPrintFormClass>> forms;
};

FormRegistry& Registry() {
  static FormRegistry registry;
  return registry;
}

// The session's print flag, set for the length of one render.
class PrintPopupFlag {
 public:
  explicit PrintPopupFlag(TIWUserSession& user) : user_(user) { user_.FIsPrintPopupRequest = true; }
  // Clears the flag rather than restoring its earlier value, so two of these must not overlap for
  // one user.
  ~PrintPopupFlag() { user_.FIsPrintPopupRequest = false; }
  PrintPopupFlag(const PrintPopupFlag&) = delete;
  PrintPopupFlag& operator=(const PrintPopupFlag&) = delete;

 private:
  TIWUserSession& user_;
};

}  // namespace

TKVPPrintPageResponder::TKVPPrintPageResponder(TKovPrintFormClass aFormClass,
                                               std::string downloadExts)
    : mFormClass(std::move(aFormClass)), downloadExts_(std::move(downloadExts)) {}

std::unique_ptr<TKovPrintForm> TKVPPrintPageResponder::CreateFormInstance() const {
  return mFormClass();
}

bool TKVPPrintPageResponder::DoRequest(TKovWebRequest& aRequest, TKovWebReply& aResponse,
                                       const TIWApplicationPtr& aApplication) const {
  // A missing session, one without data and data of another type give null here alike.
  TIWUserSession* user =
      aApplication ? dynamic_cast<TIWUserSession*>(aApplication->Data()) : nullptr;
  if (user == nullptr || !user->IsConnectedToDb()) {
    aResponse.SetContentType("text/plain; charset=utf-8");
    aResponse.WriteString("Invalid user session");
    return true;
  }
  std::unique_ptr<TKovPrintForm> form = CreateFormInstance();
  // Declared outside the block so that the flag is cleared before the reply is filled. If Render
  // throws, the reply has not been touched yet.
  std::string page;
  {
    PrintPopupFlag flag(*user);
    page = form->Render(aRequest, *user, *aApplication);
  }
  aResponse.SetContentType(kHtmlContentType);
  aResponse.SetAllowCaching(false);
  aResponse.WriteString(page);
  MarkDownload(aRequest, aResponse, downloadExts_);
  return true;
}

TKovPrintFormClass RegisterPrintForm(const std::string& path, TKovPrintFormClass formClass) {
  FormRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto it = r.forms.begin(); it != r.forms.end(); ++it)
    if (core::SameText(it->first, path)) {
      // Taken out first, as the lines below overwrite or erase the entry.
      TKovPrintFormClass previous = std::move(it->second);
      if (formClass)
        it->second = std::move(formClass);
      else
        r.forms.erase(it);
      return previous;
    }
  if (formClass) r.forms.emplace_back(path, std::move(formClass));
  return {};
}

std::vector<std::pair<std::string, TKovPrintFormClass>> PrintForms() {
  FormRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // A copy, so the caller can walk it without the lock; later registrations do not show in it.
  return r.forms;
}

}  // namespace kov::server
