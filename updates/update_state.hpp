#pragma once
// The one shared record of the update flow. Every field has its own lock, held only for a copy or a
// swap, and no code path holds two of them at once.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "framework/guarded.hpp"
#include "framework/tray.hpp"
#include "framework/updater/updater.hpp"

namespace mekado::updates {

struct UpdateState {
  // The offer the check found; once set it stays for the rest of the run.
  fw::Guarded<std::optional<fw::updater::Update>> pending;
  // The engine's data directory, where the marker lives; replaced by every ready engine, never cleared.
  fw::Guarded<std::optional<std::string>> marker_dir;
  // The tray's current update item, so the install can relabel it.
  fw::Guarded<std::optional<fw::MenuItem>> tray_item;
  // The tray's language; empty selects English.
  fw::Guarded<std::string> lang;
  std::atomic<bool> installing{false};

  // Not fields of the flow, kept beside them:
  // the version a system notification announced, so each offer is announced once;
  fw::Guarded<std::optional<std::string>> notified_version;

  // and the order of every write of the marker file against the hand-off's deletion, so the file is
  // never left stale by a writer and a deleter crossing. Taken before, never inside, a field's lock.
  std::mutex marker_file;
};

}  // namespace mekado::updates
