// marker_writer DIR: writes an "available" marker for version 1.4.0 into DIR the way the shell does, then
// says "went on" on standard output, since a marker that cannot be written must not stop the caller.
#include <cstdio>

#include "updates/update_marker.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  mekado::updates::UpdateState state;
  state.marker_dir.set(argv[1]);
  mekado::fw::updater::Update update;
  update.version = "1.4.0";
  state.pending.set(std::move(update));
  mekado::updates::write_update_marker(state, mekado::updates::MarkerState::Available);
  std::puts("went on");
  return 0;
}
