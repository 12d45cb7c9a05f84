#pragma once

// Named query parameters: the parameter collection of the SQL object, the
// query object and the value rules of the schema. Each parameter has a name,
// a field type (whose ordinal travels in the stream forms), a direction, a
// size for string parameters and a value.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/field_type.h"
#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "platform/exception.h"

namespace kov::core {

// Raised by the parameter collection, for example for a name it does not hold.
class EDatabaseError : public Exception {
 public:
  KOV_ERROR_NAME("EDatabaseError")
  using Exception::Exception;
};

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
 public:
  TParam() = default;
  TParam(std::string name, TFieldType dataType, TParamType paramType)
      : name_(std::move(name)), nameKey_(NameKeyOf(name_)), dataType_(dataType),
        paramType_(paramType) {}
  // With the name's key already known (NameKeyOf(name), or the key of a
  // parameter of that name), so that it is not computed again.
  TParam(std::string name, int32_t nameKey, TFieldType dataType, TParamType paramType)
      : name_(std::move(name)), nameKey_(nameKey), dataType_(dataType), paramType_(paramType) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string name) {
    name_ = std::move(name);
    nameKey_ = NameKeyOf(name_);
  }
  // A hash of the name that names equal ignoring case share, so that a
  // look-up compares whole names only where the keys agree.
  int32_t NameKey() const { return nameKey_; }
  static int32_t NameKeyOf(const std::string& name);
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType value) { dataType_ = value; }
  TParamType ParamType() const { return paramType_; }
  void SetParamType(TParamType value) { paramType_ = value; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t value) { size_ = value; }

  // A fresh parameter holds the empty value (varEmpty) and counts as null.
  const Variant& Value() const { return value_; }
  // Keeps the field type; a parameter whose type is still unknown takes the
  // type that matches the value's kind.
  void SetValue(const Variant& value);
  bool IsNull() const { return value_.IsEmpty() || value_.IsNull(); }
  void Clear() { value_ = Variant(); }

  // The typed setters set the field type along with the value.
  void SetAsInteger(int32_t value);
  void SetAsString(const std::string& value);
  void SetAsWideString(const std::string& value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDate(TDateTime value);
  void SetAsDateTime(TDateTime value);

  // Name, type, direction, size and value of another parameter.
  void Assign(const TParam& source) { *this = source; }

 private:
  std::string name_;
  int32_t nameKey_ = 0;  // NameKeyOf(""), 0
  TFieldType dataType_ = ftUnknown;
  TParamType paramType_ = ptUnknown;
  int32_t size_ = 0;
  Variant value_;
};

// An ordered collection of parameters. Names are looked up ignoring case;
// the collection itself does not refuse a second parameter of a name.
class TParams {
 public:
  TParams() = default;
  TParams(const TParams& other);
  TParams& operator=(const TParams& other);
  TParams(TParams&&) noexcept = default;
  TParams& operator=(TParams&&) noexcept = default;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // EListError "List index out of bounds (n)" outside 0..Count-1.
  TParam& Items(int32_t index);
  const TParam& Items(int32_t index) const;
  TParam& operator[](int32_t index) { return Items(index); }
  const TParam& operator[](int32_t index) const { return Items(index); }

  // Appends a new parameter; the reference stays valid until it is removed.
  TParam& CreateParam(TFieldType fldType, const std::string& paramName, TParamType paramType);
  // The same for a name whose key the caller holds: NameKeyOf(paramName) or
  // the NameKey() of a parameter of that name.
  TParam& CreateParam(TFieldType fldType, const std::string& paramName, int32_t nameKey,
                      TParamType paramType);
  // The first parameter of that name, or null.
  TParam* FindParam(const std::string& value);
  const TParam* FindParam(const std::string& value) const;
  // As FindParam, but EDatabaseError "Parameter '<name>' not found" when
  // there is none.
  TParam& ParamByName(const std::string& value);
  const TParam& ParamByName(const std::string& value) const;

  void Clear() { items_.clear(); }
  // Replaces the content by copies of the source's parameters.
  void Assign(const TParams& source) { *this = source; }

 private:
  // Held by pointer so that references handed out survive later additions.
  std::vector<std::unique_ptr<TParam>> items_;
};

}  // namespace kov::core
