#pragma once

// The one walk over an object's published properties that the forms of
// objects write and read through (the INI and XML forms; a JSON form joins
// them the same way). The walk decides, for each property kind, what is
// stored: integers and enumerations by ordinal, 0 meaning none; floats;
// texts, the empty text meaning none; nested objects; arrays of objects,
// written only when not empty; every other kind as "Who Knows" on writing
// and untouched on reading. A form only says how its medium keeps each of
// these.

#include <cstdint>
#include <string>
#include <vector>

#include "core/objects/property_table.h"

namespace kov::core {

class TStreamableObject;

// What a form does with each property of an object being written.
// Not thread-safe: one walk at a time.
class IPropertyFormWriter {
 public:
  virtual ~IPropertyFormWriter() = default;
  // An integer or enumeration; an ordinal of 0 is none (remove the value).
  virtual void Ordinal(const std::string& name, int64_t ordinal) = 0;
  virtual void Float(const std::string& name, double value) = 0;
  // A text; the empty text is none (remove the value).
  virtual void Text(const std::string& name, const std::string& text) = 0;
  // A nested object that exists: object is its published form, or null for
  // an object without published properties.
  virtual void Object(const std::string& name, TPublishedObject* object) = 0;
  // An array of objects with at least one element.
  virtual void ObjectArray(const std::string& name,
                           const std::vector<TPublishedObject*>& elements) = 0;
  // A kind the forms cannot carry.
  virtual void Unknown(const std::string& name) = 0;
};

// What a form answers for each property of an object being read; a value
// the medium does not hold, or cannot read as a number, reads as 0 or the
// empty text.
// Not thread-safe: one walk at a time.
class IPropertyFormReader {
 public:
  virtual ~IPropertyFormReader() = default;
  virtual int32_t Integer(const std::string& name) = 0;
  virtual double Float(const std::string& name) = 0;
  virtual std::string Text(const std::string& name) = 0;
  // Fills the existing nested object from the medium when the medium holds
  // the property; otherwise leaves it as it is.
  virtual void Object(const std::string& name, TStreamableObject& object) = 0;
  // The stored size of an object array (0 when none), then each element j
  // below it, made by its stored class (null when it cannot be).
  virtual int64_t ArraySize(const std::string& name) = 0;
  virtual TObjectRef ArrayElement(const std::string& name, size_t j) = 0;
};

void WritePublishedProperties(const TPublishedObject& object, IPropertyFormWriter& form);
// Object arrays are rebuilt (RebuildObjectArray: a size beyond any stored
// array raises); arrays of other elements are emptied.
void ReadPublishedProperties(TPublishedObject& object, IPropertyFormReader& form);

}  // namespace kov::core
