#pragma once

// TEntityJsonSerializer: entities and entity lists as JSON together with
// their dependent lists (the properties registered for the entity's name),
// down to a chosen depth, and such JSON read back into new entities.
// Unlike the reply forms of entity_json.h, each entity is written by its
// own getJsonAsSuperObject, dependents go inside the entity's attribute
// object, text is the plain compact form and there is no envelope.

#include <memory>
#include <string>

#include "core/json/json_fwd.h"
#include "entity/contract/entity_interfaces.h"

namespace kov::entity {

class IEntityJsonSerializer {
 public:
  virtual ~IEntityJsonSerializer() = default;
  // AMaxDepth -1 expands every dependent; otherwise an entity's dependents
  // are expanded only while its depth (0 for what is passed in) is below
  // AMaxDepth, and each unexpanded dependent property is written as null.
  // Without a limit, dependents that lead back to an entity on their own
  // path raise EEntityError rather than recursing without end.
  virtual std::string Serialize(const std::shared_ptr<IKovaniEntityCollection>& AEntitites,
                                int32_t AMaxDepth) = 0;
  virtual std::string Serialize(const IKovaniEntityRef& AEntity, int32_t AMaxDepth) = 0;
  virtual core::Json SerializeToSuperObject(
      const std::shared_ptr<IKovaniEntityCollection>& AEntitites, int32_t AMaxDepth) = 0;
  // An array gives an entity list, an object an entity of the class
  // registered for its first key (a plain table entity for a table code of
  // the schema that no class claims; EEntityNotFound for any other key).
  // Dependents are read under the entity name registered for the entity's
  // class, or else under the table code. Text that is not JSON raises
  // EJsonParseError; a scalar where an entity belongs raises EEntityError.
  virtual IKovaniEntityRef Deserialize(const std::string& AJson) = 0;
};

// Stateless, so one instance may serve any number of threads; the entities
// it reads and makes belong to the calling thread.
class TEntityJsonSerializer : public IEntityJsonSerializer {
 public:
  std::string Serialize(const std::shared_ptr<IKovaniEntityCollection>& AEntitites,
                        int32_t AMaxDepth) override;
  std::string Serialize(const IKovaniEntityRef& AEntity, int32_t AMaxDepth) override;
  core::Json SerializeToSuperObject(const std::shared_ptr<IKovaniEntityCollection>& AEntitites,
                                    int32_t AMaxDepth) override;
  IKovaniEntityRef Deserialize(const std::string& AJson) override;
};

}  // namespace kov::entity
