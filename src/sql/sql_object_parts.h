#pragma once

// The SQL object as the parts of the query link's commands 6 and 7
// (protocol/commands/query_link_codec.h) that the SQL layer reads and
// writes: the whole object in its stream form, or its parameter values.
// A part made of a const object only writes it (the portal's side); the
// servant's reads into its own.

#include <stdexcept>

#include "protocol/command_stream.h"
#include "protocol/commands/query_link_codec.h"
#include "sql/sql_object.h"

namespace kov::sql {

// What both parts hold: the object they write, and the one they read into
// when they were made of an object they may change.
class TSQLPartBase : public protocol::TStreamPart {
 public:
  explicit TSQLPartBase(const Tq3SQL& object) : source_(object) {}
  explicit TSQLPartBase(Tq3SQL& object) : source_(object), target_(&object) {}

 protected:
  Tq3SQL& Target() const {
    if (target_ == nullptr) throw std::logic_error("An SQL object sent is not read into");
    return *target_;
  }
  const Tq3SQL& source_;

 private:
  Tq3SQL* target_ = nullptr;
};

// The object of command 6. Reading fills it.
class TSQLObjectPart : public TSQLPartBase {
 public:
  using TSQLPartBase::TSQLPartBase;
  void WritePart(protocol::TCommandStream& stream) const override {
    source_.WriteToStream(stream);
  }
  void ReadPart(protocol::TCommandStream& stream) override { Target().ReadFromStream(stream); }
};

// The parameter values of command 7, read into the object's parameters.
class TSQLParameterValuesPart : public TSQLPartBase {
 public:
  using TSQLPartBase::TSQLPartBase;
  void WritePart(protocol::TCommandStream& stream) const override {
    source_.WriteParameterValuesToStream(stream);
  }
  void ReadPart(protocol::TCommandStream& stream) override {
    Target().ReadParameterValuesFromStream(stream);
  }
};

}  // namespace kov::sql
