#pragma once

// The start-up registrations of the entity framework: the verbs "Update",
// "Append", "Delete" and "Updatable" of TTableEntity. Start-up only; calling
// it again registers nothing more.

namespace kov::entity {

// The table entity's verbs, the need entity classes by table code and the
// repository command classes.
void RegisterEntityFramework();

}  // namespace kov::entity
