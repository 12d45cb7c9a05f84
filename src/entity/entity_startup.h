#pragma once

// The start-up registrations of the entity framework: the verbs "Update",
// "Append", "Delete" and "Updatable" of TTableEntity and the need entity
// classes by table code. Every program that stores entities calls it at
// start-up; a registration already made is not made again.

namespace kov::entity {

// The table entity's verbs, the need entity classes by table code and the
// repository command classes.
void RegisterEntityFramework();

}  // namespace kov::entity
