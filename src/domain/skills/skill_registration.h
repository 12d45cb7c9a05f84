#pragma once

// Makes the skill structure and its entities known to the entity
// framework's registries, and reads whether the structure may be cached.

namespace kov::domain {

// Start-up only, called by RegisterDomainEntities.
void RegisterSkillEntities();

}  // namespace kov::domain
