#pragma once
// Shared record of the update flow. Its fields arrive with the update checker; the record is
// registered from the first start so that its place in the registration order never changes.
namespace mekado::updates {

struct UpdateState {};

}  // namespace mekado::updates
