/*
 * Keeps each thread's request GUID and text, makes the random ids of requests and sessions, and
 * checks upload names against a list of extensions. The identity is one thread-local record that a
 * scope replaces and later restores. The list is one for the process, so it is read and replaced
 * under a mutex.
 */
#include "server/web/request_identity.h"

#include <memory>
#include <mutex>

#include "core/thread/thread_state.h"
#include "platform/exception.h"

namespace kov::server {

namespace {

struct RequestState {
  platform::GuidBytes guid{};
  std::string text;
  bool operator==(const RequestState&) const = default;
};

// Returns a reference, so the registered thread-state part and the functions below work on the
// same record.
RequestState& ThreadRequest() {
  thread_local RequestState state;
  return state;
}

core::TThreadLocalPart<RequestState, &ThreadRequest> requestPart("request identity");
[[maybe_unused]] const bool requestPartRegistered = core::RegisterThreadStatePart(requestPart);

}  // namespace

platform::GuidBytes CreateSecureGUID() {
  platform::GuidBytes guid{};
  // The system's GUID generator of the original is itself random; here both
  // come from the same source, and a failing source fails the request.
  if (!platform::CryptoRandomBytes(guid.data(), guid.size()))
    throw Exception("The cryptographic random generator failed");
  return guid;
}

std::string GuidHexText(const platform::GuidBytes& guid) {
  std::string text = platform::GuidToString(guid);
  std::string hex;
  hex.reserve(32);
  for (char c : text)
    if (c != '{' && c != '}' && c != '-') hex += c;
  return hex;
}

void newRequestGUID(std::string_view requestText) {
  RequestState& state = ThreadRequest();
  // A failing generator throws here, before either field changes, so the thread keeps its former
  // GUID and text together.
  state.guid = CreateSecureGUID();
  state.text = std::string(requestText);
}

// The old text is moved out of the thread's record before requestText is copied in, so requestText
// must not be a view of RequestText(). Nested scopes have to end in reverse order.
TRequestIdentityScope::TRequestIdentityScope(const platform::GuidBytes& guid,
                                             std::string_view requestText)
    : previousGuid_(ThreadRequest().guid), previousText_(std::move(ThreadRequest().text)) {
  ThreadRequest() = {guid, std::string(requestText)};
}

TRequestIdentityScope::~TRequestIdentityScope() {
  ThreadRequest() = {previousGuid_, std::move(previousText_)};
}

std::string RequestGUIDASString() { return GuidHexText(ThreadRequest().guid); }

const std::string& RequestText() { return ThreadRequest().text; }

namespace {

struct TAllowedFileTypes {
  std::mutex lock;
  std::shared_ptr<const std::string> list =
      std::make_shared<const std::string>(kDefaultAllowedFileTypes);
};

TAllowedFileTypes& AllowedFileTypes() {
  // Allocated once and not deleted, so the list stays usable while other statics are destroyed at
  // exit.
  static TAllowedFileTypes* const types = new TAllowedFileTypes;
  return *types;
}

}  // namespace

void SetAllowedFileTypes(const std::string& list) {
  // Built before the lock is taken, so the lock covers only a pointer swap; a reader holding the
  // old list keeps it alive.
  auto next = std::make_shared<const std::string>(list);
  std::lock_guard<std::mutex> guard(AllowedFileTypes().lock);
  AllowedFileTypes().list = std::move(next);
}

std::string GetAllowedFileTypes() {
  std::lock_guard<std::mutex> guard(AllowedFileTypes().lock);
  return *AllowedFileTypes().list;
}

bool AllowedFile(std::string_view fileName) {
  std::shared_ptr<const std::string> allowed;
  {
    std::lock_guard<std::mutex> guard(AllowedFileTypes().lock);
    allowed = AllowedFileTypes().list;
  }
  const std::string_view kAllowed = *allowed;
  const size_t dot = fileName.rfind('.');
  // The bar separates list entries, so an extension that contains one is refused before it can
  // become part of the key.
  if (dot == std::string_view::npos || fileName.find('|', dot) != std::string_view::npos)
    return false;
  // "Report.PDF" becomes "|.pdf|". The bars on both sides make the match exact: "|.doc|" is not
  // found inside "|.docx|".
  std::string key = "|";
  for (char c : fileName.substr(dot))
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  key += '|';
  // A name ending in a dot gives "|.|", three characters, and is refused whatever the list holds.
  return key.size() > 3 && kAllowed.find(key) != std::string_view::npos;
}

std::string NewSessionID() {
  return GuidHexText(CreateSecureGUID()) + GuidHexText(CreateSecureGUID());
}

}  // namespace kov::server
