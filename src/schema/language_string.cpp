/*
 * Keeps a text's translations in an immutable list and picks one by a language ID held per thread.
 * Readers look at the list through Held under the object's mutex, while SetString and ReadForm
 * prepare a complete new list and then swap the pointer. The stream calls wrap a form writer or
 * reader around the stream and hand over to the form calls, where the version decides between the
 * full list and a single text.
 */
#include "schema/language_string.h"

#include <algorithm>

#include "core/thread/thread_state.h"
#include "schema/memberwise_copy.h"
#include "schema/stream_form.h"
#include "schema/text_compare.h"

namespace kov::schema {

namespace {
thread_local int32_t currentLanguageID = 0;
// A thread_local has a different address on each thread, so the template takes this function,
// which yields the calling thread's variable.
int32_t& LanguageSlot() { return currentLanguageID; }
core::TThreadLocalPart<int32_t, LanguageSlot> languagePart("language");
[[maybe_unused]] const bool languagePartRegistered = core::RegisterThreadStatePart(languagePart);
constexpr int32_t kLanguageListVersion = 8;
}  // namespace

int32_t CurrentLanguageID() { return currentLanguageID; }
void SetCurrentLanguageID(int32_t id) { currentLanguageID = id; }

KOV_COPIED_MEMBERWISE(TLanguageString, 88);
TLanguageString::TLanguageString(const TLanguageString& other) : core::TStreamableObject(other) {
  // Only the source is locked: no other thread can reach the object being built.
  std::lock_guard lock(other.fTextsLock);
  fIDStringArray = other.fIDStringArray;
}

// Requires fTextsLock held for as long as the reference is used, since swapping the pointer may
// free the list. The static empty list spares callers a null test.
const TLanguageString::Texts& TLanguageString::Held() const {
  static const Texts none;
  return fIDStringArray ? *fIDStringArray : none;
}

std::string TLanguageString::GetString() {
  std::lock_guard lock(fTextsLock);
  const Texts& texts = Held();
  if (texts.empty()) return std::string();
  const int32_t id = CurrentLanguageID();
  // Starts at 1 because the first element is the fallback: if it alone matches, the return below
  // gives it anyway.
  for (size_t i = 1; i < texts.size(); ++i)
    if (texts[i].ID == id) return texts[i].IDString;
  return texts.front().IDString;
}

void TLanguageString::SetString(int32_t ID, const std::string& IDString) {
  std::lock_guard lock(fTextsLock);
  // Copies may share the list: the change goes into a list of this text's
  // own.
  auto texts = std::make_shared<Texts>(Held());
  const int32_t id = CurrentLanguageID();
  auto element =
      std::find_if(texts->begin(), texts->end(), [id](const TIDString& e) { return e.ID == id; });
  if (element != texts->end())
    element->IDString = IDString;
  else
    texts->push_back({ID, IDString});
  fIDStringArray = std::move(texts);
}

int32_t TLanguageString::GetLangID(const std::string& fromString) {
  std::lock_guard lock(fTextsLock);
  int32_t result = 0;
  for (const TIDString& element : Held())
    if (SameText(element.IDString, fromString)) result = element.ID;
  return result;
}

std::vector<TIDString> TLanguageString::Elements() {
  std::lock_guard lock(fTextsLock);
  return Held();
}

void TLanguageString::WriteToStream(core::TStream& AStream) {
  FormWriter w(AStream);
  WriteForm(w);
}

void TLanguageString::WriteForm(FormWriter& w) {
  std::lock_guard lock(fTextsLock);
  const Texts& texts = Held();
  if (w.V() < kLanguageListVersion) {
    w.Str(texts.empty() ? std::string() : texts.front().IDString);
    return;
  }
  w.Int(static_cast<int32_t>(texts.size()));
  for (const TIDString& element : texts) {
    w.Int(element.ID);
    w.Str(element.IDString);
  }
}

void TLanguageString::ReadFromStream(core::TStream& AStream) {
  FormReader r(AStream);
  ReadForm(r);
}

void TLanguageString::ReadForm(FormReader& r) {
  // Filled apart from the held list, so a read that raises half way leaves the former texts in
  // place.
  Texts elements;
  if (r.V() < kLanguageListVersion) {
    elements.push_back({0, r.Str()});
  } else {
    const int32_t count = r.Count(4 + r.StrSize(), "language texts");
    elements.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      TIDString element;
      element.ID = r.Int();
      element.IDString = r.Str();
      elements.push_back(std::move(element));
    }
  }
  std::shared_ptr<const Texts> held =
      elements.empty() ? nullptr : std::make_shared<const Texts>(std::move(elements));
  if (r.Unshared()) {
    fIDStringArray = std::move(held);
    return;
  }
  std::lock_guard lock(fTextsLock);
  fIDStringArray = std::move(held);
}

}  // namespace kov::schema
