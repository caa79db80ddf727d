#include "updates/update_marker.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "framework/unique_fd.hpp"

namespace mekado::updates {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<std::size_t>(wrote);
  }
  return {};
}

// A new file beside the marker, created exclusively with the mode a plain create would give it, so the
// engine can read the result as before.
std::error_code create_temporary(const fs::path& dir, fs::path& path, fw::UniqueFd& fd) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    path = dir / ("." + std::string(marker_file_name) + "." + suffix);
    const int opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (opened >= 0) {
      fd = fw::UniqueFd(opened);
      return {};
    }
    if (errno != EEXIST) return last_error();
  }
  return std::make_error_code(std::errc::file_exists);
}

// The file is replaced by a rename, so a reader sees the old object or the new one, never a torn write,
// and a symbolic link planted at the name is replaced rather than followed.
std::error_code replace_marker(const fs::path& dir, const std::string& text) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return error;
  fs::path temporary;
  fw::UniqueFd fd;
  if (auto created = create_temporary(dir, temporary, fd); created) return created;
  error = write_all(fd.get(), text);
  if (!error && ::close(fd.release()) != 0) error = last_error();
  if (!error && ::rename(temporary.c_str(), (dir / marker_file_name).c_str()) != 0) error = last_error();
  if (error) ::unlink(temporary.c_str());
  return error;
}

// Called with `marker_file` held.
void write_locked(UpdateState& updates, MarkerState state) {
  auto dir = updates.marker_dir.get();
  if (!dir) return;
  std::string version;
  {
    auto pending = updates.pending.get();
    if (!pending) return;
    version = pending->version;
  }
  if (auto error = replace_marker(*dir, marker_json(state, version)); error) {
    std::fprintf(stderr, "[updater] isaret dosyasi yazilamadi: %s\n", error.message().c_str());
  }
}

}  // namespace

std::string_view marker_state_text(MarkerState state) {
  switch (state) {
    case MarkerState::Available:
      return "available";
    case MarkerState::Installing:
      return "installing";
    case MarkerState::Failed:
      return "failed";
  }
  return "available";
}

std::string marker_json(MarkerState state, const std::string& version) {
  nlohmann::ordered_json object;
  object["state"] = marker_state_text(state);
  object["version"] = version;
  return object.dump();
}

void write_update_marker(UpdateState& updates, MarkerState state) {
  std::lock_guard lock(updates.marker_file);
  write_locked(updates, state);
}

void refresh_marker_for_engine(UpdateState& updates, const std::string& data_dir) {
  std::lock_guard lock(updates.marker_file);
  if (updates.pending.get()) return write_locked(updates, MarkerState::Available);
  std::error_code ignored;
  fs::remove(fs::path(data_dir) / marker_file_name, ignored);
}

}  // namespace mekado::updates
