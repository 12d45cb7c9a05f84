#pragma once

// The start-up registrations of the entity framework: the verbs "Update",
// "Append", "Delete" and "Updatable" of TTableEntity, the need entity
// classes and the feature entities (MRU, FLT, NTB, NTN) by table code. Every program that stores entities calls it at
// start-up; a registration already made is not made again.

namespace kov::entity {

// The table entity's verbs, the need and feature entity classes by table
// code, the notebook validators and the repository command classes.
void RegisterEntityFramework();

}  // namespace kov::entity
