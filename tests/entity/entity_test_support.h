#pragma once

// Entity classes, listeners and log capture shared by the entity tests.

#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "entity/command/validation_registry.h"
#include "entity/entity_log.h"
#include "entity/impl/entity_impl.h"
#include "platform/exception.h"
#include "security/script_evaluator.h"

namespace kov::entity::testing {

// The security logic language, registered once for the process as start-up
// does.
inline void EnsureSecurityLogic() {
  static const bool once = [] {
    security::RegisterSecurityLogic();
    return true;
  }();
  (void)once;
}

// Collects the entity framework's log lines while it lives.
class LogCapture {
 public:
  LogCapture()
      : previous_(SetEntityLogSink([this](TEntityLogLevel level, const std::string& text) {
          lines.push_back({level, text});
        })) {}
  ~LogCapture() { SetEntityLogSink(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  int Count(TEntityLogLevel level, const std::string& text) const {
    int n = 0;
    for (const auto& line : lines) n += line.level == level && line.text == text;
    return n;
  }

  struct Line {
    TEntityLogLevel level;
    std::string text;
  };
  std::vector<Line> lines;

 private:
  TEntityLogSink previous_;
};

// Counts the notifications it hears; throws when asked to.
class CountingListener : public IKOEntityChangeListener {
 public:
  void handleModelChanged(const IKovaniEntityRef& entity) override {
    ++calls;
    last = entity;
    if (fail) throw Exception("listener failed");
  }
  int calls = 0;
  bool fail = false;
  IKovaniEntityRef last;
};

enum class TTestColour { Red, Green, Blue };

// A plain entity with published properties of every kind the framework
// reads: a string, a date-time, an enumeration and a link to another entity.
class TTestEntity : public TEntityImpl {
  KOV_ENTITY_CLASS(TTestEntity)
 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& value) { name_ = value; }
  core::TDateTime Start() const { return start_; }
  void SetStart(core::TDateTime value) { start_ = value; }
  TTestColour Colour() const { return colour_; }
  void SetColour(int32_t value) { colour_ = static_cast<TTestColour>(value); }
  std::shared_ptr<IKovaniEntity> Partner() const { return partner_; }
  void SetPartner(std::shared_ptr<IKovaniEntity> value) { partner_ = std::move(value); }
  std::shared_ptr<core::IInterface> Foreign() const { return foreign_; }
  void SetForeign(std::shared_ptr<core::IInterface> value) { foreign_ = std::move(value); }

 private:
  std::string name_;
  core::TDateTime start_ = 0;
  TTestColour colour_ = TTestColour::Red;
  std::shared_ptr<IKovaniEntity> partner_;
  std::shared_ptr<core::IInterface> foreign_;
};

inline const TEntityClass& TTestEntity::StaticClass() {
  static const TEntityClass cls = TEntityClass::Of<TTestEntity>(
      "TTestEntity", TEntityImpl::StaticClass(), [](core::TPropertyTableBuilder<TTestEntity>& p) {
        p.String("Name", &TTestEntity::Name, &TTestEntity::SetName);
        p.DateTime("Start", &TTestEntity::Start, &TTestEntity::SetStart);
        p.Enumeration("Colour", {"clRed", "clGreen", "clBlue"}, &TTestEntity::Colour,
                      &TTestEntity::SetColour);
        p.Interface<IKovaniEntity>("Partner", "IKovaniEntity", &TTestEntity::Partner,
                                            &TTestEntity::SetPartner);
        p.Interface<core::IInterface>("Foreign", "IInterface", &TTestEntity::Foreign,
                                               &TTestEntity::SetForeign);
      });
  return cls;
}

// A subclass that adds nothing, for the class-chain walks.
class TTestChild : public TTestEntity {
  KOV_ENTITY_CLASS(TTestChild)
};

inline const TEntityClass& TTestChild::StaticClass() {
  static const TEntityClass cls =
      TEntityClass::Of<TTestChild>("TTestChild", TTestEntity::StaticClass());
  return cls;
}

// A validator that raises while its switch is on, with a text that tells
// of internals the user must not read: a check that fails only at a later
// point of a run, or while the run is undone.
class TSwitchedValidator : public TBaseValidator {
 public:
  static constexpr const char* kError = "no such table: SECRET_AUDIT";
  explicit TSwitchedValidator(const bool& on) : TBaseValidator("TSwitchedValidator"), on_(on) {}
  CModelValidationOutcome validate(const IKovaniEntityRef&, const IKOCommandRef&, CModelPhase,
                                   const IModelBatchValidationEnablerRef&) override {
    if (on_) throw Exception(kError);
    return CVO_Ok;
  }

 private:
  const bool& on_;
};

}  // namespace kov::entity::testing
