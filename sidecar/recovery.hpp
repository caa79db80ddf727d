#pragma once
// Shared record of the engine's supervision: the failure waiting for the splash page and the restart
// bookkeeping. Its fields arrive with the supervisor; the record is registered from the first start so
// that its place in the registration order never changes.
namespace mekado::sidecar {

struct Recovery {};

}  // namespace mekado::sidecar
