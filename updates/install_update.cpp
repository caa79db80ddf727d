#include "updates/install_update.hpp"

namespace mekado::updates {

// Nothing installs yet: an offer can be shown but not taken.
void install_update(fw::App app) { (void)app; }

}  // namespace mekado::updates
