#pragma once
// The core types still in development, which the service does not load yet (they are not in
// the built-in variant table): the simulator's tools that run a core in-process (coresim)
// install them so frames of those types can be tried end to end.
namespace nuvix::sim {

// Installs the core types in development (9) with RegisterVariant, each only where FindVariant has no
// table for it yet (a built-in or an earlier registration is kept).
void RegisterDevelopmentCores();

}  // namespace nuvix::sim
