/*
 * Tests install_bundle_with, which unpacks an update archive into a hidden work folder, swaps it
 * in for an installed bundle and then runs a touch program on the result. The BundleInstall
 * fixture lays out an old bundle in a temporary "apps" folder and snapshots its listing. Failing
 * cases can then prove that neither the bundle nor its folder changed. The programs the install
 * runs come in InstallPrograms and are replaced here by shell scripts that log their arguments.
 * AdministratorInstall runs the install in a forked child as an unprivileged user, so the plain
 * move is refused and the swap goes through the elevate program.
 */
#include "framework/updater/bundle_install.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/updater/bundle_swap.hpp"
#include "tests/updater/bundle_tree.hpp"
#include "tests/updater/tar_builder.hpp"

namespace mekado::fw::updater {
namespace {

namespace fs = std::filesystem;
using testing::list_tree;
using testing::make_tar_gz;
using testing::names_in;
using testing::read_file;
using testing::TarEntry;
using testing::TarKind;
using testing::TempFolder;
using testing::TreeListing;
using testing::write_file;

// The spawn helper comes in as 04755, and new_listing expects 755 because set-id bits are masked
// on unpacking.
const std::vector<TarEntry> new_bundle = {
    {"Mekado/", TarKind::folder, "", 0755},
    {"Mekado/mekado-desktop", TarKind::file, "new desktop", 0755},
    {"Mekado/mekado-spawn", TarKind::file, "new spawn", 04755},
    {"Mekado/resources/", TarKind::folder, "", 0755},
    {"Mekado/resources/index.html", TarKind::file, "new page", 0644},
};

const TreeListing new_listing = {
    {"mekado-desktop", "755 file new desktop"},
    {"mekado-spawn", "755 file new spawn"},
    {"resources", "755 folder"},
    {"resources/index.html", "644 file new page"},
};

// Splits at newlines without an empty last line. "a\nb\n" gives {"a", "b"}, "a" gives {"a"} and
// empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// An installed bundle "apps/mekado" as packaging lays it out, alone in its folder.
class BundleInstall : public ::testing::Test {
 protected:
  // The old bundle holds a file the new one lacks, plus a symbolic link, so a swap that merged
  // trees instead of replacing them would show in the listing.
  void SetUp() override {
    fs::create_directories(apps);
    write_file(bundle / "mekado-desktop", "old desktop", 0755);
    write_file(bundle / "mekado-spawn", "old spawn", 0755);
    write_file(bundle / "resources/index.html", "old page");
    write_file(bundle / "resources/old-only.css", "old style");
    fs::create_symlink("index.html", bundle / "resources/start");
    ::chmod(bundle.c_str(), 0755);
    before = list_tree(bundle);
  }

  // A stand-in program: records its arguments, one line per call, and exits with `status`.
  fs::path recorder(const std::string& name, const fs::path& log, int status) {
    const auto path = work.path() / "bin" / name;
    // Each call appends its arguments, each followed by "|", then a newline. "touch -c -- X"
    // therefore logs "-c|--|X|".
    write_file(path,
               "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + log.string() + "'\necho >> '" + log.string() +
                   "'\nexit " + std::to_string(status) + "\n",
               0755);
    return path;
  }

  // Checks the bundle's contents and also that no temporary folder was left beside it in apps.
  void expect_bundle_untouched() {
    EXPECT_EQ(list_tree(bundle), before);
    EXPECT_EQ(names_in(apps), std::set<std::string>{"mekado"});
  }

  TempFolder work;
  fs::path apps = work.path() / "apps";
  fs::path bundle = apps / "mekado";
  TreeListing before;
};

// After the swap touch is called as "-c -- <bundle>", the bundle keeps mode 0755 and no work
// folder remains in apps.
TEST_F(BundleInstall, AGoodArchiveReplacesTheBundleLeavesNothingBesideItAndTouchesIt) {
  const auto touch_log = work.path() / "touch.log";
  const InstallPrograms programs{.touch = recorder("touch", touch_log, 0)};

  ASSERT_TRUE(install_bundle_with(make_tar_gz(new_bundle), bundle.string(), programs));

  EXPECT_EQ(list_tree(bundle), new_listing);
  EXPECT_EQ(fs::status(bundle).permissions(), fs::perms(0755));
  EXPECT_EQ(names_in(apps), std::set<std::string>{"mekado"});
  EXPECT_EQ(read_file(touch_log), "-c|--|" + bundle.string() + "|\n");
}

// A touch program that does not exist and one that exits 1 both still give a successful install.
TEST_F(BundleInstall, AFailingTouchDoesNotFailTheInstall) {
  for (const std::string& touch :
       {(work.path() / "missing-touch").string(), recorder("touch", work.path() / "touch.log", 1).string()}) {
    ASSERT_TRUE(install_bundle_with(make_tar_gz(new_bundle), bundle.string(), {.touch = touch})) << touch;
    EXPECT_EQ(list_tree(bundle), new_listing);
  }
}

// Each hostile archive is refused with a message naming the entry and the reason, and the old
// bundle is unchanged. The work folder holds nothing beyond apps, so no unpacked tree survives
// either. Refused cases include absolute and ".." paths, entries placed through symbolic links or
// under files, paths given twice, link targets that leave the bundle, hard links to anything but
// an earlier file, and special files.
TEST_F(BundleInstall, HostileArchivesAreRefusedAndTheBundleStaysAsItWas) {
  const struct {
    std::string what;
    std::vector<TarEntry> entries;
    std::string error;
  } cases[] = {
      {"absolute path",
       {{"/tmp/mekado-escape", TarKind::file, "x"}},
       "Refused the archive entry \"/tmp/mekado-escape\": absolute path"},
      {"dot-dot",
       {{"Mekado/../../escape", TarKind::file, "x"}},
       "Refused the archive entry \"Mekado/../../escape\": \"..\" in the path"},
      {"file through a link to the bundle itself",
       {{"Mekado/a", TarKind::symlink, "."}, {"Mekado/a/x", TarKind::file, "x"}},
       "Refused the archive entry \"Mekado/a/x\": placed through the symbolic link \"a\""},
      {"file through a link to a folder",
       {{"Mekado/inner/", TarKind::folder, "", 0755},
        {"Mekado/link", TarKind::symlink, "inner"},
        {"Mekado/link/x", TarKind::file, "x"}},
       "Refused the archive entry \"Mekado/link/x\": placed through the symbolic link \"link\""},
      {"link to an absolute path",
       {{"Mekado/link", TarKind::symlink, "/tmp"}, {"Mekado/link/x", TarKind::file, "x"}},
       "Refused the archive entry \"Mekado/link\": symbolic link to the absolute path \"/tmp\""},
      {"relative link out of the bundle",
       {{"Mekado/lib/l", TarKind::symlink, "../../outside"}},
       "Refused the archive entry \"Mekado/lib/l\": symbolic link to \"../../outside\", which leads out of "
       "the "
       "bundle"},
      {"link climbing through another link",
       {{"Mekado/s", TarKind::symlink, "."}, {"Mekado/d/t", TarKind::symlink, "../s/.."}},
       "Refused the archive entry \"Mekado/d/t\": symbolic link to \"../s/..\", which goes up again after a "
       "folder name"},
      {"folder replaced by a link",
       {{"Mekado/d/x", TarKind::file, "x"}, {"Mekado/d", TarKind::symlink, "."}},
       "Refused the archive entry \"Mekado/d\": the path appears twice in the archive"},
      {"file under a file",
       {{"Mekado/f", TarKind::file, "f"}, {"Mekado/f/x", TarKind::file, "x"}},
       "Refused the archive entry \"Mekado/f/x\": placed under the file \"f\""},
      {"hard link out with dot-dot",
       {{"Mekado/h", TarKind::hardlink, "Mekado/../../outside"}},
       "Refused the archive entry \"Mekado/h\": hard link to \"Mekado/../../outside\": \"..\" in the path"},
      {"hard link to an absolute path",
       {{"Mekado/h", TarKind::hardlink, "/etc/passwd"}},
       "Refused the archive entry \"Mekado/h\": hard link to \"/etc/passwd\": absolute path"},
      {"hard link to a missing entry",
       {{"Mekado/h", TarKind::hardlink, "Mekado/missing"}},
       "Refused the archive entry \"Mekado/h\": hard link to \"missing\", which is not an earlier file of "
       "the "
       "archive"},
      // A hard link carries a relative link's target to another folder, where it may point elsewhere.
      {"hard link to a link",
       {{"Mekado/a/l", TarKind::symlink, "../x"}, {"Mekado/h", TarKind::hardlink, "Mekado/a/l"}},
       "Refused the archive entry \"Mekado/h\": hard link to \"a/l\", which is not an earlier file of the "
       "archive"},
      {"FIFO",
       {{"Mekado/mekado-desktop", TarKind::file, "x"}, {"Mekado/pipe", TarKind::fifo}},
       "Refused the archive entry \"Mekado/pipe\": a FIFO"},
      {"character device",
       {{"Mekado/null", TarKind::char_device}},
       "Refused the archive entry \"Mekado/null\": a character device"},
      {"block device",
       {{"Mekado/loop", TarKind::block_device}},
       "Refused the archive entry \"Mekado/loop\": a block device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // "true" stands in for touch so that step does nothing here.
    const auto status = install_bundle_with(make_tar_gz(c.entries), bundle.string(), {.touch = "true"});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.error);
    expect_bundle_untouched();
    EXPECT_EQ(names_in(work.path()), std::set<std::string>{"apps"});
  }
}

// Half of a valid archive and plain text both fail with the read-error prefix, before any move.
TEST_F(BundleInstall, ArchivesThatCannotBeReadAreRefused) {
  auto truncated = make_tar_gz(new_bundle);
  truncated.resize(truncated.size() / 2);
  const std::string plain = "not an archive at all";
  for (const auto& bytes : {truncated, std::vector<unsigned char>(plain.begin(), plain.end())}) {
    const auto status = install_bundle_with(bytes, bundle.string(), {.touch = "true"});
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().starts_with("Cannot read the update archive: ")) << status.error();
    expect_bundle_untouched();
  }
}

TEST_F(BundleInstall, AMissingBundleIsAnError) {
  const auto status =
      install_bundle_with(make_tar_gz(new_bundle), (apps / "gone").string(), {.touch = "true"});
  ASSERT_FALSE(status);
  // The error ends with the system's message for the missing path.
  EXPECT_EQ(status.error(),
            "Cannot find the app bundle \"" + (apps / "gone").string() + "\": No such file or directory");
  expect_bundle_untouched();
}

TEST_F(BundleInstall, WhenTheNewBundleCannotBeMovedIntoPlaceTheOldOneIsPutBack) {
  // The unpacked tree vanishes between the two moves, so the second rename fails for real.
  const InstallPrograms programs{.touch = "true", .between_moves = [&] {
                                   EXPECT_EQ(names_in(apps).count("mekado"), 0u);
                                   for (const auto& name : names_in(apps)) {
                                     if (name.starts_with(".mekado.update-")) fs::remove_all(apps / name);
                                   }
                                 }};

  const auto status = install_bundle_with(make_tar_gz(new_bundle), bundle.string(), programs);

  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Failed to move the new app into place: No such file or directory");
  expect_bundle_untouched();
}

// The administrator path needs a move refused for lack of permission, which root never sees: the install
// then runs in a child process as the user nobody. The stand-in pkexec records each call, refuses the call
// numbered `refused_call`, and runs the others with the right to write to the bundle's folder.
class AdministratorInstall : public BundleInstall {
 protected:
  void SetUp() override {
    BundleInstall::SetUp();
    fs::create_directories(temporary);
    const auto script = work.path() / "bin/pkexec";
    write_file(script,
               "#!/bin/sh\n"
               "printf '%s|' \"$@\" >> '" +
                   log.string() +
                   "'\n"
                   "echo >> '" +
                   log.string() +
                   "'\n"
                   "[ \"$(wc -l < '" +
                   log.string() +
                   "')\" -eq \"$REFUSED_CALL\" ] && exit 126\n"
                   "chmod u+w '" +
                   apps.string() +
                   "'\n"
                   "\"$@\"\n"
                   "status=$?\n"
                   "chmod u-w '" +
                   apps.string() +
                   "'\n"
                   "exit $status\n",
               0755);
    // Under root the work tree is handed to nobody, and lchown changes symbolic links themselves
    // rather than their targets.
    if (::geteuid() == 0) {
      ::chmod(work.path().c_str(), 0755);
      for (const auto& entry : fs::recursive_directory_iterator(work.path())) {
        ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
      }
      ASSERT_EQ(::lchown(work.path().c_str(), nobody, nobody), 0);
    }
  }

  // The install's error text, empty on success.
  std::string install_as_user(int refused_call) {
    const auto result_file = work.path() / "result";
    // As root the child drops supplementary groups, then gid, then uid, because changing uid first
    // would remove the right to change the others; exit 2 marks a failed drop. It then makes apps
    // read-only and points TMPDIR at temporary so unpacking happens there. The error text reaches
    // the parent through result_file.
    const pid_t child = ::fork();
    if (child == 0) {
      if (::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
        ::_exit(2);
      }
      ::chmod(apps.c_str(), 0555);
      ::setenv("TMPDIR", temporary.c_str(), 1);
      ::setenv("REFUSED_CALL", std::to_string(refused_call).c_str(), 1);
      const auto status =
          install_bundle_with(make_tar_gz(new_bundle), bundle.string(),
                              {.elevate = (work.path() / "bin/pkexec").string(), .touch = "true"});
      write_file(result_file, status ? "" : status.error());
      ::_exit(0);
    }
    // After the child ends, the parent makes apps writable again for the checks that follow.
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    ::chmod(apps.c_str(), 0755);
    // The child must have reached its _exit(0); otherwise the result file may be missing or stale.
    EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
    return read_file(result_file);
  }

  // The recorded calls, each split into its arguments.
  std::vector<std::vector<std::string>> calls() {
    std::vector<std::vector<std::string>> split;
    for (const auto& line : lines_of(read_file(log))) {
      auto& args = split.emplace_back();
      // Each argument is the text before a "|". "mv|-T|" gives {"mv", "-T"}, and any text after
      // the last bar is dropped.
      for (std::size_t start = 0, bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
        args.push_back(line.substr(start, bar - start));
      }
    }
    return split;
  }

  // Used as both uid and gid for the user nobody.
  static constexpr uid_t nobody = 65534;
  fs::path temporary = work.path() / "tmp";
  fs::path log = work.path() / "pkexec.log";
};

// No call is refused, so three elevated calls happen. The old bundle moves into apps as
// ".mekado.old-…", the tree unpacked under TMPDIR moves into place, and the old copy is removed.
// The temporary folder ends up empty.
TEST_F(AdministratorInstall, ARefusedMoveSwapsAsAdministratorUnpackingInTheUsersTemporaryFolder) {
  EXPECT_EQ(install_as_user(0), "");

  const auto recorded = calls();
  ASSERT_EQ(recorded.size(), 3u);
  ASSERT_EQ(recorded[0].size(), 5u);
  ASSERT_EQ(recorded[1].size(), 5u);
  const auto old_place = recorded[0][4];
  const auto unpacked = recorded[1][3];
  EXPECT_TRUE(old_place.starts_with((apps / ".mekado.old-").string())) << old_place;
  EXPECT_TRUE(unpacked.starts_with((temporary / ".mekado.update-").string())) << unpacked;
  EXPECT_EQ(recorded[0], (std::vector<std::string>{"mv", "-T", "--", bundle.string(), old_place}));
  EXPECT_EQ(recorded[1], (std::vector<std::string>{"mv", "-T", "--", unpacked, bundle.string()}));
  EXPECT_EQ(recorded[2], (std::vector<std::string>{"rm", "-rf", "--", old_place}));
  EXPECT_EQ(list_tree(bundle), new_listing);
  EXPECT_EQ(names_in(apps), std::set<std::string>{"mekado"});
  EXPECT_TRUE(names_in(temporary).empty());
}

// The first elevated move is refused, so only that call is logged and the bundle stays where it
// was.
TEST_F(AdministratorInstall, ARefusedPromptFailsAndLeavesTheBundle) {
  const auto error = install_as_user(1);

  EXPECT_EQ(error, "Failed to move the new app into place");
  EXPECT_EQ(calls().size(), 1u);
  expect_bundle_untouched();
  EXPECT_TRUE(names_in(temporary).empty());
}

// The placement is refused, so the third call moves the old bundle back from where the first call
// put it.
TEST_F(AdministratorInstall, AFailedPrivilegedPlacementMovesTheOldBundleBack) {
  const auto error = install_as_user(2);

  EXPECT_EQ(error, "Failed to move the new app into place");
  const auto recorded = calls();
  ASSERT_EQ(recorded.size(), 3u);
  ASSERT_EQ(recorded[0].size(), 5u);
  EXPECT_EQ(recorded[2], (std::vector<std::string>{"mv", "-T", "--", recorded[0][4], bundle.string()}));
  expect_bundle_untouched();
  EXPECT_TRUE(names_in(temporary).empty());
}

}  // namespace
}  // namespace mekado::fw::updater
