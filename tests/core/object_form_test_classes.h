/*
 * Supplies sample objects whose published properties cover the cases the INI and XML object forms
 * have to tell apart, plus one fully filled instance. A holder owns a nested streamable object, a
 * nested object that is only published, and an array of streamable ones. Each class describes its
 * members in a static property table, which the virtual PublishedProperties returns for an object
 * of unknown type. The two streamable classes must be registered before objects can be created
 * from a stored class name: FilledHolder sees to that itself, while tests that start without it
 * call RegisterFormTestClasses first.
 */
#pragma once

// Small classes with published properties of every kind the object forms
// treat differently, registered once in the process-wide class registry.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/objects/class_registry.h"
#include "core/objects/property_table.h"
#include "core/objects/streamable.h"

namespace kov::core::testing {

// Small streamable class that serves as nested object and as array element. The name it reports is
// the CLASS value in the expected texts, so renaming it breaks them.
class TFormLeaf : public TStreamableObject {
 public:
  static const char* StaticClassName() { return "TFormLeaf"; }
  CFactoryMadeClass ClassType() const override { return StreamableClassOf<TFormLeaf>(); }
  static const TPropertyTable& ClassProperties() {
    // Built on the first call and shared by all instances. The expected texts list the values in
    // the order of these calls: Count, Name, Ratio.
    static const TPropertyTable table =
        TPropertyTableBuilder<TFormLeaf>(&TStreamableObject::ClassProperties())
            .Integer("Count", &TFormLeaf::count, &TFormLeaf::setCount)
            .String("Name", &TFormLeaf::name, &TFormLeaf::setName)
            .Float("Ratio", &TFormLeaf::ratio, &TFormLeaf::setRatio)
            .Build();
    return table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  TFormLeaf() = default;
  TFormLeaf(int32_t c, std::string n, double r) : Count(c), Name(std::move(n)), Ratio(r) {}

  int32_t count() const { return Count; }
  void setCount(int32_t v) { Count = v; }
  const std::string& name() const { return Name; }
  void setName(const std::string& v) { Name = v; }
  double ratio() const { return Ratio; }
  void setRatio(double v) { Ratio = v; }

  // Public, so that tests can set and check values without going through the property table.
  int32_t Count = 0;
  std::string Name;
  double Ratio = 0;
};

// Published properties, but not streamable.
class TFormPlain : public TPublishedObject {
 public:
  static const TPropertyTable& ClassProperties() {
    // There is no parent table here. The expected texts for this class hold just Label, without
    // CLASS or StructureVersion.
    static const TPropertyTable table =
        TPropertyTableBuilder<TFormPlain>(nullptr)
            .String("Label", &TFormPlain::label, &TFormPlain::setLabel)
            .Build();
    return table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  const std::string& label() const { return Label; }
  void setLabel(const std::string& v) { Label = v; }
  std::string Label;
};

// The order must match the names given to the Kind property, since values are converted by plain
// casts: fkTwo is 2 and is stored as 2.
enum TFormKind { fkNone, fkOne, fkTwo };

class TFormHolder : public TStreamableObject {
 public:
  static const char* StaticClassName() { return "TFormHolder"; }
  CFactoryMadeClass ClassType() const override { return StreamableClassOf<TFormHolder>(); }
  static const TPropertyTable& ClassProperties() {
    using H = TFormHolder;
    // The string and number accessors copy values, but the object ones do not: getters lend a raw
    // pointer or a reference while the holder keeps ownership, and setters take a unique_ptr and
    // so replace and destroy the former object. Foreign has no accessors and no member behind it.
    static const TPropertyTable table =
        TPropertyTableBuilder<H>(&TStreamableObject::ClassProperties())
            .Integer(
                "Number", [](const H& h) { return h.Number; },
                [](H& h, int32_t v) { h.Number = v; })
            .Boolean(
                "Flag", [](const H& h) { return h.Flag; }, [](H& h, bool v) { h.Flag = v; })
            .Enumeration(
                "Kind", {"fkNone", "fkOne", "fkTwo"},
                [](const H& h) { return static_cast<int32_t>(h.Kind); },
                [](H& h, int32_t v) { h.Kind = static_cast<TFormKind>(v); })
            .String(
                "Title", [](const H& h) { return h.Title; },
                [](H& h, const std::string& v) { h.Title = v; })
            .Float(
                "Amount", [](const H& h) { return h.Amount; }, [](H& h, double v) { h.Amount = v; })
            .DateTime(
                "When", [](const H& h) { return h.When; }, [](H& h, TDateTime v) { h.When = v; })
            .SetOf(
                "Colours", {"Red", "Green", "Blue"}, [](const H& h) { return h.Colours; },
                [](H& h, uint32_t v) { h.Colours = v; })
            .WideString(
                "Wide", [](const H& h) { return h.Wide; },
                [](H& h, const std::string& v) { h.Wide = v; })
            .Int64(
                "Big", [](const H& h) { return h.Big; }, [](H& h, int64_t v) { h.Big = v; })
            .Object<TFormLeaf>(
                "O", [](const H& h) { return h.O.get(); },
                [](H& h, std::unique_ptr<TFormLeaf> v) { h.O = std::move(v); })
            .Object<TFormPlain>(
                "Plain", [](const H& h) { return h.Plain.get(); },
                [](H& h, std::unique_ptr<TFormPlain> v) { h.Plain = std::move(v); })
            .ObjectArray<TFormLeaf>(
                "A", [](const H& h) -> const auto& { return h.A; },
                [](H& h, std::vector<std::unique_ptr<TFormLeaf>> v) { h.A = std::move(v); })
            .ForeignObject("Foreign")
            .Build();
    return table;
  }
  const TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  // Tests rely on these zero, empty and null defaults, both for writing a blank holder and for
  // seeing what a read has changed.
  int32_t Number = 0;
  bool Flag = false;
  TFormKind Kind = fkNone;
  std::string Title;
  double Amount = 0;
  TDateTime When = 0;
  uint32_t Colours = 0;
  std::string Wide;
  int64_t Big = 0;
  std::unique_ptr<TFormLeaf> O;
  std::unique_ptr<TFormPlain> Plain;
  std::vector<std::unique_ptr<TFormLeaf>> A;
};

// Registers the two streamable classes once.
inline void RegisterFormTestClasses() {
  // The initialiser of a local static runs once, and an inline function has one such static in the
  // whole program, so test files that share this header do not register twice.
  static const bool registered = [] {
    StreamableFactory().RegisterFactoryMadeClass(StreamableClassOf<TFormLeaf>(), "FormLeaf", "");
    StreamableFactory().RegisterFactoryMadeClass(StreamableClassOf<TFormHolder>(), "FormHolder",
                                                 "");
    return true;
  }();
  (void)registered;
}

// A holder with every property set: nested object O, plain object Plain and
// the two-element array A.
inline std::unique_ptr<TFormHolder> FilledHolder() {
  // Needed before any test reads the array back, because its elements are created from their class
  // names.
  RegisterFormTestClasses();
  auto h = std::make_unique<TFormHolder>();
  h->Number = 7;
  h->Flag = true;
  h->Kind = fkTwo;
  h->Title = "Hello";
  h->Amount = 2.5;
  h->When = 41946.5;  // 3 November 2014, noon
  h->Colours = 5;     // Red and Blue
  h->Wide = "w";
  h->Big = 9;
  h->O = std::make_unique<TFormLeaf>(3, "inner", 0.25);
  h->Plain = std::make_unique<TFormPlain>();
  h->Plain->Label = "pl";
  h->A.push_back(std::make_unique<TFormLeaf>(1, "a0", 1.5));
  // The zero ratio is deliberate input: a zero float is still written, as Ratio=0, while a zero
  // integer is left out.
  h->A.push_back(std::make_unique<TFormLeaf>(2, "a1", 0));
  return h;
}

}  // namespace kov::core::testing
