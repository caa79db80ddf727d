/*
 * Tests unpack_archive on gzip-compressed tar archives built in memory by make_tar_gz. The
 * unpacked tree is checked through list_tree, which reports each path as its mode, its kind and
 * its content or link target. The cases cover dropping the leading folder, masking mode bits,
 * keeping links, refusing a destination that already exists or an empty archive, and removing a
 * fresh destination after a failure.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/updater/bundle_install.hpp"
#include "tests/updater/bundle_tree.hpp"
#include "tests/updater/tar_builder.hpp"

namespace mekado::fw::updater {
namespace {

using testing::list_tree;
using testing::make_tar_gz;
using testing::TarEntry;
using testing::TarKind;
using testing::TempFolder;
using testing::TreeListing;

// Set-id and sticky bits are dropped while permission bits stay: 04755 becomes 755, 06750 becomes
// 750, 03775 becomes 775 and 01644 becomes 644. Symbolic links keep their targets, including one
// that climbs to the bundle's top. The hard link shares its file's inode, and a leading "./" is
// accepted.
TEST(UnpackArchive, DropsTheLeadingFolderMasksSetIdBitsAndKeepsExecutableBitsAndLinksInside) {
  TempFolder work;
  const auto destination = work.path() / "out";
  const auto archive = make_tar_gz({
      {"Mekado/", TarKind::folder, "", 0755},
      {"Mekado/mekado-desktop", TarKind::file, "binary", 04755},
      {"Mekado/mekado-spawn", TarKind::file, "helper", 06750},
      {"Mekado/resources/", TarKind::folder, "", 03775},
      {"Mekado/resources/index.html", TarKind::file, "<p>", 01644},
      {"Mekado/resources/current", TarKind::symlink, "index.html", 0777},
      {"Mekado/resources/up", TarKind::symlink, "../mekado-desktop", 0777},
      {"Mekado/resources/same", TarKind::hardlink, "Mekado/resources/index.html"},
      // Written before their folder's own entry, which then only sets its mode.
      {"./Mekado/lib/deep/x.so", TarKind::file, "so", 0644},
      {"Mekado/lib/", TarKind::folder, "", 0700},
  });

  ASSERT_TRUE(unpack_archive(archive, destination.string()));

  // "lib/deep" has no entry of its own and is created as 755. "lib" gets 700 from its entry, which
  // comes after its contents.
  const TreeListing expected = {
      {"mekado-desktop", "755 file binary"},
      {"mekado-spawn", "750 file helper"},
      {"resources", "775 folder"},
      {"resources/index.html", "644 file <p>"},
      {"resources/current", "777 link index.html"},
      {"resources/up", "777 link ../mekado-desktop"},
      {"resources/same", "644 file <p>"},
      {"lib", "700 folder"},
      {"lib/deep", "755 folder"},
      {"lib/deep/x.so", "644 file so"},
  };
  EXPECT_EQ(list_tree(destination), expected);
  // A count of 2 shows "same" was linked to index.html, not copied.
  EXPECT_EQ(std::filesystem::hard_link_count(destination / "resources/same"), 2u);
}

// A destination that already exists is refused, and its contents are left alone. When unpacking
// into a fresh destination fails, here at the FIFO "Mekado/b", that destination is removed
// entirely.
TEST(UnpackArchive, RefusesADestinationThatExistsAndRemovesItsOwnOnFailure) {
  TempFolder work;
  const auto good = make_tar_gz({{"Mekado/a", TarKind::file, "a"}});
  const auto bad = make_tar_gz({{"Mekado/a", TarKind::file, "a"}, {"Mekado/b", TarKind::fifo}});

  std::filesystem::create_directory(work.path() / "taken");
  testing::write_file(work.path() / "taken/keep", "keep");
  auto status = unpack_archive(good, (work.path() / "taken").string());
  ASSERT_FALSE(status);
  EXPECT_EQ(testing::read_file(work.path() / "taken/keep"), "keep");

  status = unpack_archive(bad, (work.path() / "fresh").string());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Refused the archive entry \"Mekado/b\": a FIFO");
  EXPECT_FALSE(std::filesystem::exists(work.path() / "fresh"));
}

// An archive with no entries and one holding only the leading folder both count as empty, and no
// destination is left behind.
TEST(UnpackArchive, RefusesAnArchiveWithNothingBesideItsLeadingFolder) {
  TempFolder work;
  for (const auto& entries : {std::vector<TarEntry>{}, std::vector<TarEntry>{{"Mekado/", TarKind::folder}}}) {
    const auto status = unpack_archive(make_tar_gz(entries), (work.path() / "out").string());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "The update archive is empty");
    EXPECT_FALSE(std::filesystem::exists(work.path() / "out"));
  }
}

}  // namespace
}  // namespace mekado::fw::updater
