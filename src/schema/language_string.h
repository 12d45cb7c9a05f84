#pragma once

// A text held in several languages, as the schema's field descriptions are.
// The first element is the default text; a thread reads the element of its
// own current language when one is there.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/objects/streamable.h"

namespace kov::schema {

class FormReader;
class FormWriter;

// The calling thread's language ID; 0 unless set on that thread.
int32_t CurrentLanguageID();
void SetCurrentLanguageID(int32_t id);

struct TIDString {
  int32_t ID = 0;
  std::string IDString;
};

// Thread-safe. Every call holds the texts' own lock, so one object serves
// the sessions of all threads, each in its own language. That lock is a
// plain mutex held in place, not the object base's lock (which is made at
// its first use): every column's description is locked as its owner's
// form is written, and a lock made then cost an allocation and a release
// per column. The base's Lock() does not guard the texts.
//
// The texts themselves are never changed once held: a change holds a new
// list in their place. So a copy shares its source's list instead of
// copying each text (a logon copies every column of a kept schema), and
// neither sees the other's later changes.
class TLanguageString : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TLanguageString"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TLanguageString>();
  }

  TLanguageString() = default;
  // A copy holds the same texts under a lock of its own.
  TLanguageString(const TLanguageString& other);
  TLanguageString& operator=(const TLanguageString&) = delete;

  // The first element's text, or that of the first later element in the
  // calling thread's language; empty without elements.
  std::string GetString();
  // Replaces the text of the first element in the calling thread's language,
  // or appends (ID, IDString) when there is none.
  void SetString(int32_t ID, const std::string& IDString);
  // The ID of the last element whose text equals fromString ignoring case;
  // 0 when none does.
  int32_t GetLangID(const std::string& fromString);
  std::vector<TIDString> Elements();

  // From version 8: count, then per element ID and text; before it, the
  // first text alone (read back as the element (0, text)).
  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;
  // The same forms through a form writer or reader of the owner's; an
  // unshared read takes no lock.
  void WriteForm(FormWriter& w);
  void ReadForm(FormReader& r);

 private:
  using Texts = std::vector<TIDString>;
  // The elements, or null for none.
  const Texts& Held() const;

  mutable std::mutex fTextsLock;
  std::shared_ptr<const Texts> fIDStringArray;  // guarded by fTextsLock
};

}  // namespace kov::schema
