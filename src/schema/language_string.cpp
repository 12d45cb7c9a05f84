#include "schema/language_string.h"

#include "core/thread/thread_state.h"
#include "schema/memberwise_copy.h"
#include "schema/stream_form.h"
#include "schema/text_compare.h"

namespace kov::schema {

namespace {
thread_local int32_t currentLanguageID = 0;
int32_t& LanguageSlot() { return currentLanguageID; }
core::TThreadLocalPart<int32_t, LanguageSlot> languagePart("language");
[[maybe_unused]] const bool languagePartRegistered = core::RegisterThreadStatePart(languagePart);
constexpr int32_t kLanguageListVersion = 8;
}  // namespace

int32_t CurrentLanguageID() { return currentLanguageID; }
void SetCurrentLanguageID(int32_t id) { currentLanguageID = id; }

KOV_COPIED_MEMBERWISE(TLanguageString, 96);
TLanguageString::TLanguageString(const TLanguageString& other) : core::TStreamableObject(other) {
  std::lock_guard lock(other.fTextsLock);
  fIDStringArray = other.fIDStringArray;
}

std::string TLanguageString::GetString() {
  std::lock_guard lock(fTextsLock);
  if (fIDStringArray.empty()) return std::string();
  const int32_t id = CurrentLanguageID();
  for (size_t i = 1; i < fIDStringArray.size(); ++i)
    if (fIDStringArray[i].ID == id) return fIDStringArray[i].IDString;
  return fIDStringArray.front().IDString;
}

void TLanguageString::SetString(int32_t ID, const std::string& IDString) {
  std::lock_guard lock(fTextsLock);
  const int32_t id = CurrentLanguageID();
  for (TIDString& element : fIDStringArray) {
    if (element.ID == id) {
      element.IDString = IDString;
      return;
    }
  }
  fIDStringArray.push_back({ID, IDString});
}

int32_t TLanguageString::GetLangID(const std::string& fromString) {
  std::lock_guard lock(fTextsLock);
  int32_t result = 0;
  for (const TIDString& element : fIDStringArray)
    if (SameText(element.IDString, fromString)) result = element.ID;
  return result;
}

std::vector<TIDString> TLanguageString::Elements() {
  std::lock_guard lock(fTextsLock);
  return fIDStringArray;
}

void TLanguageString::WriteToStream(core::TStream& AStream) {
  FormWriter w(AStream);
  WriteForm(w);
}

void TLanguageString::WriteForm(FormWriter& w) {
  std::lock_guard lock(fTextsLock);
  if (w.V() < kLanguageListVersion) {
    w.Str(fIDStringArray.empty() ? std::string() : fIDStringArray.front().IDString);
    return;
  }
  w.Int(static_cast<int32_t>(fIDStringArray.size()));
  for (const TIDString& element : fIDStringArray) {
    w.Int(element.ID);
    w.Str(element.IDString);
  }
}

void TLanguageString::ReadFromStream(core::TStream& AStream) {
  FormReader r(AStream);
  ReadForm(r);
}

void TLanguageString::ReadForm(FormReader& r) {
  std::vector<TIDString> elements;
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
  if (r.Unshared()) {
    fIDStringArray = std::move(elements);
    return;
  }
  std::lock_guard lock(fTextsLock);
  fIDStringArray = std::move(elements);
}

}  // namespace kov::schema
