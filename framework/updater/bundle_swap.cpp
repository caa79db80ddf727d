#include "framework/updater/bundle_swap.hpp"

#include <cerrno>
#include <cstring>
#include <expected>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "framework/updater/archive_unpack.hpp"
#include "framework/updater/program_run.hpp"
#include "framework/updater/tree_removal.hpp"

namespace mekado::fw::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view move_failed = "Failed to move the new app into place";

bool lacks_permission(int error) { return error == EACCES || error == EPERM; }

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// mkdtemp on `prefix` + "XXXXXX"; the errno on failure.
std::expected<std::string, int> make_temporary_folder(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno);
  return pattern;
}

// A sibling name nobody made yet, for the privileged move when we may not create anything beside the bundle.
std::string fresh_sibling_name(const std::string& prefix) {
  static constexpr std::string_view letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
  for (;;) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += letters[pick(device)];
    struct stat existing {};
    if (::lstat(name.c_str(), &existing) != 0) return name;
  }
}

Status run_elevated(const InstallPrograms& programs, std::vector<std::string> command) {
  const auto step = programs.elevate + " " + command.front();
  command.insert(command.begin(), programs.elevate);
  auto exit_status = run_program(command);
  if (!exit_status) return fail(exit_status.error());
  if (*exit_status != 0) return fail(step + " exited with status " + std::to_string(*exit_status));
  return {};
}

// The same swap as root, one privileged command per step, so that each can be undone on its own. A refused
// prompt or a failed step is the one sentence users know from this path; only an old bundle that could
// not be put back is worth more words, since the app is then missing from its place.
Status swap_as_administrator(const InstallPrograms& programs, const std::string& bundle,
                             const std::string& unpacked, const std::string& old_place) {
  if (auto aside = run_elevated(programs, {"mv", "-T", "--", bundle, old_place}); !aside) {
    return fail(std::string(move_failed));
  }
  if (programs.between_moves) programs.between_moves();
  if (auto placed = run_elevated(programs, {"mv", "-T", "--", unpacked, bundle}); !placed) {
    if (auto back = run_elevated(programs, {"mv", "-T", "--", old_place, bundle}); !back) {
      return fail(std::string(move_failed) + "; the previous app stays at " + in_quotes(old_place));
    }
    return fail(std::string(move_failed));
  }
  (void)run_elevated(programs, {"rm", "-rf", "--", old_place});
  return {};
}

struct BundleLocation {
  std::string path;
  std::string name;
  std::string sibling_prefix;  // "<parent>/.<name>"
  mode_t permissions = 0;
};

Result<BundleLocation> locate_bundle(const std::string& bundle_path) {
  std::error_code error;
  fs::path location = fs::absolute(bundle_path, error).lexically_normal();
  if (error) return fail("Cannot find the app bundle " + in_quotes(bundle_path) + ": " + error.message());
  if (!location.has_filename()) location = location.parent_path();
  if (location == location.root_path())
    return fail("Cannot replace " + in_quotes(bundle_path) + ": not an app bundle");
  struct stat current {};
  if (::stat(location.c_str(), &current) != 0) {
    return fail("Cannot find the app bundle " + in_quotes(location.string()) + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(current.st_mode))
    return fail("The app bundle " + in_quotes(location.string()) + " is not a folder");
  const auto name = location.filename().string();
  return BundleLocation{.path = location.string(),
                        .name = name,
                        .sibling_prefix = (location.parent_path() / ("." + name)).string(),
                        .permissions = current.st_mode & 0777};
}

// Beside the bundle, so that both moves are renames within one file system and each is atomic. Where we may
// not create anything there, the user's temporary folder, and the privileged move carries the tree across.
Result<std::string> make_unpack_folder(const BundleLocation& bundle) {
  auto made = make_temporary_folder(bundle.sibling_prefix + ".update-");
  if (!made && lacks_permission(made.error())) {
    std::error_code error;
    const auto temporary = fs::temp_directory_path(error);
    if (!error) made = make_temporary_folder((temporary / ("." + bundle.name + ".update-")).string());
  }
  if (!made)
    return fail("Cannot create a folder for the update: " + std::string(std::strerror(made.error())));
  return *made;
}

// Moves the bundle aside and the unpacked tree into its place; on failure the bundle is where it was.
Status swap_in(const InstallPrograms& programs, const BundleLocation& bundle, const std::string& unpacked) {
  auto old_place = make_temporary_folder(bundle.sibling_prefix + ".old-");
  int refusal = 0;
  if (!old_place) {
    if (!lacks_permission(old_place.error())) {
      return fail("Cannot move the current app aside: " + std::string(std::strerror(old_place.error())));
    }
    refusal = old_place.error();
  } else if (::rename(bundle.path.c_str(), old_place->c_str()) != 0) {
    // rename replaces the empty folder mkdtemp made, so the old bundle gets a name nobody else holds.
    refusal = errno;
    if (!lacks_permission(refusal)) {
      ::rmdir(old_place->c_str());
      return fail("Cannot move the current app aside: " + std::string(std::strerror(refusal)));
    }
  }

  if (refusal != 0) {
    const auto old_path = old_place ? *old_place : fresh_sibling_name(bundle.sibling_prefix + ".old-");
    auto swapped = swap_as_administrator(programs, bundle.path, unpacked, old_path);
    if (!swapped && old_place) ::rmdir(old_place->c_str());
    return swapped;
  }

  if (programs.between_moves) programs.between_moves();
  if (::rename(unpacked.c_str(), bundle.path.c_str()) != 0) {
    const int placing = errno;
    if (::rename(old_place->c_str(), bundle.path.c_str()) != 0) {
      return fail(std::string(move_failed) + ": " + std::strerror(placing) + "; the previous app stays at " +
                  in_quotes(*old_place));
    }
    return fail(std::string(move_failed) + ": " + std::strerror(placing));
  }
  remove_tree(*old_place);
  return {};
}

}  // namespace

Status install_bundle_with(std::span<const unsigned char> archive, const std::string& bundle_path,
                           const InstallPrograms& programs) {
  auto bundle = locate_bundle(bundle_path);
  if (!bundle) return fail(bundle.error());
  auto folder = make_unpack_folder(*bundle);
  if (!folder) return fail(folder.error());
  TemporaryTree unpacked(*folder);
  if (auto status = unpack_into(archive, unpacked.path()); !status) return status;
  // mkdtemp made the folder private; the new bundle is as open as the one it replaces.
  if (::chmod(unpacked.path().c_str(), bundle->permissions) != 0) {
    return fail("Cannot set the permissions of the new app: " + std::string(std::strerror(errno)));
  }
  if (auto status = swap_in(programs, *bundle, unpacked.path()); !status) return status;
  unpacked.release();

  // The desktop notices a replaced bundle by its modification time; nothing depends on this succeeding.
  (void)run_program({programs.touch, "-c", "--", bundle->path});
  return {};
}

}  // namespace mekado::fw::updater
