#include "shell/install_guard.hpp"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/unique_fd.hpp"
#include "framework/utf8.hpp"
#include "shell/executable_path.hpp"
#include "sidecar/failure.hpp"

namespace mekado::shell {
namespace {

constexpr std::string_view translocation_marker = "/AppTranslocation/";
constexpr std::string_view volume_prefix = "/Volumes/";

// The folder that holds `path`, lexically; nullopt for the root and for an empty path, which have none.
// A bare name's folder is the empty path, as for a relative executable path.
std::optional<std::string_view> parent_of(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string_view{};
  auto parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.ends_with('/')) parent.remove_suffix(1);
  return parent.empty() ? std::string_view("/") : parent;
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !path.ends_with('/')) path.push_back('/');
  return path.append(name);
}

void log_stop() {
  // One write, so a line from another thread cannot cut into it. The path stays out of the log.
  constexpr std::string_view line = "[kurulum] paket yazilamaz bir yerden calisiyor, durduruldu\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string probe_name(pid_t pid) { return ".mekado-write-probe-" + std::to_string(pid); }

bool create_write_probe(const std::string& path) {
  // O_NONBLOCK: a fifo planted at the name would otherwise hold the main thread until a reader came.
  fw::UniqueFd fd(
      ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  fd.reset();
  // A probe that cannot be removed stays behind; the location was writable all the same.
  (void)::unlink(path.c_str());
  return true;
}

BundlePlace classify_bundle(std::string_view bundle_text) {
  if (bundle_text.find(translocation_marker) != std::string_view::npos) return BundlePlace::Translocated;
  if (bundle_text.starts_with(volume_prefix)) return BundlePlace::MountedVolume;
  return BundlePlace::Ordinary;
}

std::optional<std::string> refused_bundle(std::string_view executable, pid_t pid, const WriteProbe& probe) {
  std::optional<std::string_view> bundle = executable;
  for (int level = 0; level < 3 && bundle; ++level) bundle = parent_of(*bundle);
  if (!bundle) return std::nullopt;

  std::string text = fw::lossy_utf8(*bundle);
  switch (classify_bundle(text)) {
    case BundlePlace::Translocated:
      return text;
    case BundlePlace::Ordinary:
      return std::nullopt;
    case BundlePlace::MountedVolume:
      break;
  }

  auto volume_folder = parent_of(*bundle);
  if (!volume_folder) return std::nullopt;
  if (!probe(joined(*volume_folder, probe_name(pid)))) return text;
  return std::nullopt;
}

GuardOutcome check_install_location(fw::App app, const InstallLocation& location) {
  if (!location.executable) return GuardOutcome::Continue;
  auto refused = refused_bundle(*location.executable, location.pid, location.probe);
  if (!refused) return GuardOutcome::Continue;
  log_stop();
  sidecar::show_failure(app, {sidecar::FailureCode::NotInstalled, std::move(*refused)});
  return GuardOutcome::Stop;
}

GuardOutcome check_install_location(fw::App app) {
  return check_install_location(app, {.executable = executable_path(), .pid = ::getpid()});
}

}  // namespace mekado::shell
