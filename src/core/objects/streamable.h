#pragma once

// The base of every object the system persists or sends to the application
// server, with the binary form of lists and string lists of such objects.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/sync/critical_object.h"
#include "core/objects/property_table.h"
#include "core/stream/stream.h"
#include "core/text/string_list.h"
#include "platform/callback.h"

namespace kov::platform {
class XmlNode;
}

namespace kov::core {

class TCustomIniFile;
class TStreamableObject;
class TObjStreamer;

// A class reference: the original class name (names are data in streams and
// settings files) and the class's parameterless constructor.
struct TStreamableClass {
  std::string ClassName;
  std::function<std::unique_ptr<TStreamableObject>()> Create;
};
using CFactoryMadeClass = const TStreamableClass*;

// The class reference of T, which names itself with a static StaticClassName().
template <class T>
CFactoryMadeClass StreamableClassOf() {
  static const TStreamableClass cls{
      T::StaticClassName(),
      []() -> std::unique_ptr<TStreamableObject> { return std::make_unique<T>(); }};
  return &cls;
}

// Not thread-safe: one thread at a time. Callers that share one serialise through its Lock/UnLock.
class TStreamableObject : public TCriticalObject, public TPublishedObject {
 public:
  TStreamableObject() = default;
  ~TStreamableObject() override = default;

  static const char* StaticClassName() { return "TStreamableObject"; }
  // The class reference of the object's actual class; every streamable class
  // overrides it (return StreamableClassOf<ThisClass>()).
  virtual CFactoryMadeClass ClassType() const;
  const std::string& ClassName() const { return ClassType()->ClassName; }

  // The version of the class's own binary layout; the base answers 1.
  virtual int32_t GetStructureVersion() const { return 1; }
  // The structure hash: the ELF hash of the object's binary form, started
  // from its structure version (strings in the plain form whatever CP is).
  virtual int32_t GetHashVal(uint32_t CP);
  // The binary form; the base writes and reads nothing.
  virtual void WriteToStream(TStream& AStream);
  virtual void ReadFromStream(TStream& AStream);
  // The INI and XML forms, derived from the published properties
  // (object_ini_form.h, object_xml_form.h). The writers put the class name
  // under "CLASS" first; the readers do not look at it.
  virtual void WriteToIni(const std::string& ASection, TCustomIniFile& AIni);
  virtual void WriteToXml(const platform::XmlNode& AXmlNode);
  virtual void ReadFromIni(const std::string& ASection, TCustomIniFile& AIni);
  virtual void ReadFromXml(const platform::XmlNode& AXmlNode);

  int32_t HashVal(uint32_t CP) { return GetHashVal(CP); }
  int32_t StructureVersion() const { return GetStructureVersion(); }

  int32_t SavedID() const { return fSavedID; }
  void SetSavedID(int32_t value) { fSavedID = value; }
  bool Saved() const { return fSaved; }
  void SetSaved(bool value) { fSaved = value; }

  static const TPropertyTable& ClassProperties();
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  // A new object of class AClass filled from the stream, or from an object
  // store. A failure destroys the half-built object and is passed on.
  static std::unique_ptr<TStreamableObject> Create(CFactoryMadeClass AClass, TStream& AStream);
  static std::unique_ptr<TStreamableObject> Create(CFactoryMadeClass AClass,
                                                   TObjStreamer& ObjStreamer, int32_t ID);

 private:
  int32_t fSavedID = 0;
  bool fSaved = false;
};

// The typed forms of the two constructors.
template <class T>
std::unique_ptr<T> CreateStreamable(TStream& AStream) {
  auto object = std::make_unique<T>();
  object->ReadFromStream(AStream);
  return object;
}

// A query condition for object stores.
struct RPropertyComparison {
  std::string PropertyName;
  std::string ComparisonOperator;
  Variant ComparisonValue;
  bool ComparisonSorted = false;
  bool ComparisonDescending = false;
};

// The abstract object store; the database and application-server layers
// implement it. The base's operations raise EAbstractError, except
// LoadObjects.
class TObjStreamer {
 public:
  virtual ~TObjStreamer() = default;
  virtual int32_t SaveObject(TStreamableObject& AObj, bool ForceNewInstance);
  virtual void LoadObject(int32_t ObjID, TStreamableObject& AObj);
  // LoadObject for each pair in order; "Assertion failure" when the arrays
  // differ in length.
  virtual void LoadObjects(const std::vector<int32_t>& ObjIDS,
                           const std::vector<TStreamableObject*>& IntoObjs);
  virtual void DeleteObject(int32_t ObjID);
  virtual std::vector<int32_t> GetMatchingIDs(const std::string& ClassType,
                                              const std::vector<RPropertyComparison>& PCA,
                                              int32_t MaxRecords);
  virtual std::vector<std::unique_ptr<TStreamableObject>> CreateMatchingObjects(
      const std::string& ClassType, const std::vector<RPropertyComparison>& PCA,
      int32_t MaxRecords);
};

// ---------------------------------------------------------------- lists

// Signed 32-bit count, then each object's WriteToStream in list order.
void ListToStream(TStream& AStream, const std::vector<TStreamableObject*>& AList);
// The same for the objects AIncludeFn accepts; it is asked twice per object
// (once to count, once to write) and must answer the same both times.
void FilteredListToStream(TStream& AStream, const std::vector<TStreamableObject*>& AList,
                          const Callback<bool(TStreamableObject&)>& AIncludeFn);
// Reads the count, then that many objects of ObjectClass, appending them.
// Every object takes at least one byte, so a count larger than the rest of
// the stream is refused before anything is created.
void StreamToList(TStream& AStream, std::vector<std::unique_ptr<TStreamableObject>>& AList,
                  CFactoryMadeClass ObjectClass);

// The object attached to a string-list entry that is streamed with its
// objects. Attach streamable objects through it so the list can find them
// again as TStreamableObject.
TStringListObject AsListObject(std::shared_ptr<TStreamableObject> object);
TStreamableObject* ListObjectAt(const TStringList& AStrings, int32_t index);

// Count (0 for no list), then each string; with the structure version at 73
// or above each string is followed by a flag byte, 1 when the object follows.
// The prefix goes in front of the strings only when objects are written.
void StringsToStream(TStream& AStream, const TStringList* AStrings, bool WriteObjects,
                     const std::string& PrefixString = std::string());
// Reads a string list written by StringsToStream, appending to AStrings; a
// flagged entry gets a new object of ObjectClass (none when ObjectClass is
// null, in which case a flagged entry's object cannot be skipped and raises).
void StreamToStrings(TStream& AStream, TStringList& AStrings, CFactoryMadeClass ObjectClass);

// ---------------------------------------------------------------- files

inline constexpr unsigned char UTF8BOM[3] = {0xEF, 0xBB, 0xBF};

// Writes the text (already UTF-8) to a new file, replacing any existing one,
// with the byte-order mark first when IncludeBOM is set.
void SaveStringToUTF8File(const std::string& AStr, const std::string& AFileName, bool IncludeBOM);

}  // namespace kov::core
