// The catalogue's stream form (formats.md): attributes, classes, field
// types, level groups, and from version 128 the sets and a details block.
// Members added over time travel only from their stream structure version
// on. The details block is length-prefixed and last, so a reader that does
// not know it stops before it, and a reader that does skips what a later
// writer may append to it.

#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "database/attributes/attribute_core.h"

namespace kov::database {

namespace {

// Security properties, attribute info, field rules and sets travel from
// this version on; an attribute's top-level flag from kCatalogueTopLevelVersion.
constexpr int32_t kCatalogueRulesVersion = 128;
constexpr int32_t kCatalogueTopLevelVersion = 48;

// The fewest bytes one entry of each kind takes in the stream: a count
// larger than the bytes left could hold is refused before anything is
// sized from it.
constexpr int64_t kStreamIntBytes = 4;
constexpr int64_t kStreamMinString = 4;

int32_t ReadCatalogueCount(platform::TStream& stream, int64_t minEntryBytes, const char* what) {
  const int32_t count = core::ReadIntFromStream(stream);
  const int64_t left = stream.Size() - stream.Position();
  if (count < 0 || static_cast<int64_t>(count) * minEntryBytes > left)
    throw EAttributeCatalogueError("Malformed attribute catalogue stream: " + std::string(what) +
                                   " count " + std::to_string(count) + " with " +
                                   std::to_string(left) + " bytes left");
  return count;
}

void WriteCatalogueCount(size_t count, platform::TStream& stream) {
  core::writeIntToStream(static_cast<int32_t>(count), stream);
}

// The members the blocks before leave out, in the order of those blocks:
// each attribute's achievement flag, each field's type name, order, units
// and group, each group's flags and each level's ID, next value, level,
// short info and info.
void WriteDetails(const std::vector<RAttr>& attrs, const std::vector<RAttrClass>& classes,
                  const std::vector<RLevelGroup>& groups, platform::TStream& stream) {
  for (const RAttr& attr : attrs) core::writeBoolToStream(attr.IsAchievement, stream);
  for (const RAttrClass& attrClass : classes)
    for (const RAttrField& field : attrClass.fields) {
      core::writeStringToStream(field.TypeName, stream);
      core::writeIntToStream(field.Order, stream);
      core::writeStringToStream(field.Units, stream);
      core::writeStringToStream(field.Group, stream);
    }
  for (const RLevelGroup& group : groups) {
    core::writeBoolToStream(group.UseDD, stream);
    core::writeBoolToStream(group.MultiPick, stream);
    core::writeBoolToStream(group.HasInfoBit, stream);
    for (const RLevel& level : group.Levels) {
      core::writeIntToStream(level.ID, stream);
      core::writeIntToStream(level.NextValue, stream);
      core::writeIntToStream(level.Level, stream);
      core::writeStringToStream(level.ShortInfo, stream);
      core::writeStringToStream(level.Info, stream);
    }
  }
}

void ReadDetails(std::vector<RAttr>& attrs, std::vector<RAttrClass>& classes,
                 std::vector<RLevelGroup>& groups, platform::TStream& stream) {
  for (RAttr& attr : attrs) attr.IsAchievement = core::ReadBoolFromStream(stream);
  for (RAttrClass& attrClass : classes)
    for (RAttrField& field : attrClass.fields) {
      field.TypeName = core::ReadStringFromStream(stream);
      field.Order = core::ReadIntFromStream(stream);
      field.Units = core::ReadStringFromStream(stream);
      field.Group = core::ReadStringFromStream(stream);
    }
  for (RLevelGroup& group : groups) {
    group.UseDD = core::ReadBoolFromStream(stream);
    group.MultiPick = core::ReadBoolFromStream(stream);
    group.HasInfoBit = core::ReadBoolFromStream(stream);
    for (RLevel& level : group.Levels) {
      level.ID = core::ReadIntFromStream(stream);
      level.NextValue = core::ReadIntFromStream(stream);
      level.Level = core::ReadIntFromStream(stream);
      level.ShortInfo = core::ReadStringFromStream(stream);
      level.Info = core::ReadStringFromStream(stream);
    }
  }
}

// The details block: its byte length, then its members. A stream that ends
// before it (an older writer's) leaves the details empty.
void WriteDetailsBlock(const std::vector<RAttr>& attrs, const std::vector<RAttrClass>& classes,
                       const std::vector<RLevelGroup>& groups, platform::TStream& stream) {
  // The members are written in place (strings take the stream's own
  // encoding), read back, and written again after their length: some
  // streams end where the last write ends, so the length cannot be patched.
  const int64_t start = stream.Position();
  WriteDetails(attrs, classes, groups, stream);
  std::vector<uint8_t> members(static_cast<size_t>(stream.Position() - start));
  stream.SetPosition(start);
  stream.ReadBuffer(members.data(), static_cast<int64_t>(members.size()));
  stream.SetPosition(start);
  core::writeIntToStream(static_cast<int32_t>(members.size()), stream);
  stream.WriteBuffer(members.data(), static_cast<int64_t>(members.size()));
}

void ReadDetailsBlock(std::vector<RAttr>& attrs, std::vector<RAttrClass>& classes,
                      std::vector<RLevelGroup>& groups, platform::TStream& stream) {
  if (stream.Remaining() == 0) return;
  const int32_t length = core::ReadIntFromStream(stream);
  const int64_t start = stream.Position();
  if (length < 0 || length > stream.Remaining())
    throw EAttributeCatalogueError("Malformed attribute catalogue stream: details length " +
                                   std::to_string(length) + " with " +
                                   std::to_string(stream.Remaining()) + " bytes left");
  ReadDetails(attrs, classes, groups, stream);
  if (stream.Position() - start > length)
    throw EAttributeCatalogueError(
        "Malformed attribute catalogue stream: the details overrun their length " +
        std::to_string(length));
  stream.SetPosition(start + length);
}

}  // namespace

void TAttributeCollectionCore::WriteToStream(platform::TStream& AStream) const {
  const int32_t V = core::StructureVersionOf(AStream);
  WriteCatalogueCount(fAttr.size(), AStream);
  for (const RAttr& attr : fAttr) {
    core::writeIntToStream(attr.ID, AStream);
    core::writeIntToStream(attr.AttrClass, AStream);
    WriteCatalogueCount(attr.ChildNodes.size(), AStream);
    for (int32_t child : attr.ChildNodes) core::writeIntToStream(child, AStream);
    core::writeStringToStream(attr.Description, AStream);
    if (V >= kCatalogueTopLevelVersion) core::writeBoolToStream(attr.TopLevel, AStream);
    if (V >= kCatalogueRulesVersion) {
      core::writeStringToStream(attr.Info, AStream);
      WriteCatalogueCount(attr.SecurityProperties.size(), AStream);
      for (const RAttrSecurityProperties& property : attr.SecurityProperties) {
        core::writeStringToStream(property.Key, AStream);
        WriteCatalogueCount(property.Values.size(), AStream);
        for (const std::string& value : property.Values) core::writeStringToStream(value, AStream);
      }
    }
  }
  WriteCatalogueCount(fAttrClasses.size(), AStream);
  for (const RAttrClass& attrClass : fAttrClasses) {
    core::writeStringToStream(attrClass.Name, AStream);
    core::writeIntToStream(attrClass.ID, AStream);
    WriteCatalogueCount(attrClass.fields.size(), AStream);
    for (const RAttrField& field : attrClass.fields) {
      core::writeIntToStream(field.ID, AStream);
      core::writeIntToStream(field.LevelsGroup, AStream);
      core::writeStringToStream(field.Name, AStream);
      core::writeIntToStream(field.FieldType, AStream);
      if (V >= kCatalogueRulesVersion) {
        core::writeStringToStream(field.EditRule, AStream);
        core::writeStringToStream(field.RequestRule, AStream);
        core::writeBoolToStream(field.IsInterest, AStream);
      }
    }
  }
  WriteCatalogueCount(fFieldTypes.size(), AStream);
  for (const RAttrFieldType& type : fFieldTypes) {
    core::writeStringToStream(type.TypeName, AStream);
    core::writeStringToStream(type.Table, AStream);
    core::writeByteToStream(static_cast<uint8_t>(type.FieldType), AStream);
    core::writeIntToStream(type.ID, AStream);
  }
  WriteCatalogueCount(fLevelGroups.size(), AStream);
  for (const RLevelGroup& group : fLevelGroups) {
    core::writeStringToStream(group.Description, AStream);
    core::writeIntToStream(group.ID, AStream);
    WriteCatalogueCount(group.Levels.size(), AStream);
    for (const RLevel& level : group.Levels) {
      core::writeIntToStream(level.Value, AStream);
      core::writeStringToStream(level.Description, AStream);
    }
  }
  if (V >= kCatalogueRulesVersion) {
    WriteCatalogueCount(fAttrSets.size(), AStream);
    for (const RAttributeSet& set : fAttrSets) {
      core::writeIntToStream(set.ID, AStream);
      core::writeStringToStream(set.Name, AStream);
      core::writeStringToStream(set.Table, AStream);
      core::writeIntToStream(set.RequestSetID, AStream);
    }
    WriteDetailsBlock(fAttr, fAttrClasses, fLevelGroups, AStream);
  }
}

void TAttributeCollectionCore::ReadfromStream(platform::TStream& AStream) {
  const int32_t V = core::StructureVersionOf(AStream);
  // Read into new lists and take them only when the whole stream was read,
  // so that a malformed stream leaves the core as it was.
  std::vector<RAttr> attrs(static_cast<size_t>(ReadCatalogueCount(AStream, 3 * kStreamIntBytes + kStreamMinString,
                                                         "attribute")));
  for (RAttr& attr : attrs) {
    attr.ID = core::ReadIntFromStream(AStream);
    attr.AttrClass = core::ReadIntFromStream(AStream);
    attr.ChildNodes.resize(static_cast<size_t>(ReadCatalogueCount(AStream, kStreamIntBytes, "child")));
    for (int32_t& child : attr.ChildNodes) child = core::ReadIntFromStream(AStream);
    attr.Description = core::ReadStringFromStream(AStream);
    if (V >= kCatalogueTopLevelVersion) attr.TopLevel = core::ReadBoolFromStream(AStream);
    if (V >= kCatalogueRulesVersion) {
      attr.Info = core::ReadStringFromStream(AStream);
      attr.SecurityProperties.resize(static_cast<size_t>(
          ReadCatalogueCount(AStream, kStreamMinString + kStreamIntBytes, "security property")));
      for (RAttrSecurityProperties& property : attr.SecurityProperties) {
        property.Key = core::ReadStringFromStream(AStream);
        property.Values.resize(static_cast<size_t>(ReadCatalogueCount(AStream, kStreamMinString, "value")));
        for (std::string& value : property.Values) value = core::ReadStringFromStream(AStream);
      }
    }
  }
  std::vector<RAttrClass> classes(
      static_cast<size_t>(ReadCatalogueCount(AStream, kStreamMinString + 2 * kStreamIntBytes, "class")));
  for (RAttrClass& attrClass : classes) {
    attrClass.Name = core::ReadStringFromStream(AStream);
    attrClass.ID = core::ReadIntFromStream(AStream);
    attrClass.fields.resize(
        static_cast<size_t>(ReadCatalogueCount(AStream, 3 * kStreamIntBytes + kStreamMinString, "field")));
    for (RAttrField& field : attrClass.fields) {
      field.ID = core::ReadIntFromStream(AStream);
      field.LevelsGroup = core::ReadIntFromStream(AStream);
      field.Name = core::ReadStringFromStream(AStream);
      field.FieldType = core::ReadIntFromStream(AStream);
      if (V >= kCatalogueRulesVersion) {
        field.EditRule = core::ReadStringFromStream(AStream);
        field.RequestRule = core::ReadStringFromStream(AStream);
        field.Rules = field.EditRule;
        field.IsInterest = core::ReadBoolFromStream(AStream);
      }
    }
  }
  std::vector<RAttrFieldType> types(
      static_cast<size_t>(ReadCatalogueCount(AStream, 2 * kStreamMinString + 1 + kStreamIntBytes, "field type")));
  for (RAttrFieldType& type : types) {
    type.TypeName = core::ReadStringFromStream(AStream);
    type.Table = core::ReadStringFromStream(AStream);
    type.FieldType = static_cast<core::TFieldType>(core::ReadByteFromStream(AStream));
    type.ID = core::ReadIntFromStream(AStream);
  }
  std::vector<RLevelGroup> groups(
      static_cast<size_t>(ReadCatalogueCount(AStream, kStreamMinString + 2 * kStreamIntBytes, "level group")));
  for (RLevelGroup& group : groups) {
    group.Description = core::ReadStringFromStream(AStream);
    group.ID = core::ReadIntFromStream(AStream);
    group.Levels.resize(static_cast<size_t>(ReadCatalogueCount(AStream, kStreamIntBytes + kStreamMinString, "level")));
    for (RLevel& level : group.Levels) {
      level.Value = core::ReadIntFromStream(AStream);
      level.Description = core::ReadStringFromStream(AStream);
    }
  }
  const bool withSets = V >= kCatalogueRulesVersion;
  std::vector<RAttributeSet> sets;
  if (withSets) {
    sets.resize(static_cast<size_t>(ReadCatalogueCount(AStream, 2 * kStreamIntBytes + 2 * kStreamMinString, "set")));
    for (RAttributeSet& set : sets) {
      set.ID = core::ReadIntFromStream(AStream);
      set.Name = core::ReadStringFromStream(AStream);
      set.Table = core::ReadStringFromStream(AStream);
      set.RequestSetID = core::ReadIntFromStream(AStream);
    }
    ReadDetailsBlock(attrs, classes, groups, AStream);
  }
  fAttr = std::move(attrs);
  fAttrClasses = std::move(classes);
  fFieldTypes = std::move(types);
  fLevelGroups = std::move(groups);
  // Below version 128 the sets keep what they held.
  if (withSets) fAttrSets = std::move(sets);
  platform::MutexLock guard(fCS);
  fTopLevelArray.clear();
  fTopNodesCalculated = false;
}

}  // namespace kov::database
