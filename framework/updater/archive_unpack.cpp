#include "framework/updater/archive_unpack.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include "framework/updater/archive_entry_rules.hpp"
#include "framework/updater/bundle_install.hpp"
#include "framework/updater/tree_removal.hpp"

namespace mekado::fw::updater {
namespace {

struct ReaderDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriterDeleter {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ReaderDeleter>;
using DiskWriter = std::unique_ptr<archive, WriterDeleter>;

// Owner and group are never restored: the files belong to whoever installs. The disk writer resolves
// relative names against the process's working directory, which a library running beside other threads
// must not change; so every entry is given the absolute path inside the (canonical) folder, and our own
// checks refuse absolute names in the archive, the job ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS would
// otherwise do (it would refuse our own absolute paths too). No ARCHIVE_EXTRACT_NO_OVERWRITE: the folder is
// new and the entry table already refuses a second entry at one path, and without it a folder's entry that
// comes after the folder's contents still sets the folder's mode.
constexpr int extract_flags = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                              ARCHIVE_EXTRACT_SECURE_NODOTDOT;

std::string refused(std::string_view name, std::string_view reason) {
  return "Refused the archive entry \"" + std::string(name) + "\": " + std::string(reason);
}

std::string archive_error(archive* handle) {
  const char* text = archive_error_string(handle);
  return text != nullptr ? text : "unknown error";
}

std::string_view special_file_kind(mode_t type) {
  switch (type) {
    case AE_IFCHR:
      return "a character device";
    case AE_IFBLK:
      return "a block device";
    case AE_IFIFO:
      return "a FIFO";
    case AE_IFSOCK:
      return "a socket";
    default:
      return "an entry of an unknown type";
  }
}

Status copy_data(archive* reader, archive* writer) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int read = archive_read_data_block(reader, &block, &size, &offset);
    if (read == ARCHIVE_EOF) return {};
    if (read < ARCHIVE_WARN) return fail(archive_error(reader));
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
      return fail(archive_error(writer));
  }
}

}  // namespace

Status unpack_into(std::span<const unsigned char> bytes, const std::string& folder) {
  std::error_code error;
  const auto root = std::filesystem::canonical(folder, error);
  if (error) return fail("Cannot open the folder \"" + folder + "\": " + error.message());

  ArchiveReader reader(archive_read_new());
  DiskWriter writer(archive_write_disk_new());
  if (!reader || !writer) return fail("Cannot unpack the update: out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_write_disk_set_options(writer.get(), extract_flags);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return fail("Cannot read the update archive: " + archive_error(reader.get()));
  }

  EntryTable table;
  bool unpacked_any = false;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next < ARCHIVE_WARN) return fail("Cannot read the update archive: " + archive_error(reader.get()));
    const char* raw_name = archive_entry_pathname(entry);
    if (raw_name == nullptr) return fail("Cannot read the update archive: an entry has no usable name");
    const std::string name = raw_name;

    auto path = bundle_relative_path(name);
    if (!path) return fail(refused(name, path.error()));
    if (!*path) continue;

    EntryKind kind = EntryKind::file;
    if (const char* link = archive_entry_hardlink(entry); link != nullptr) {
      auto target = bundle_relative_path(link);
      if (!target)
        return fail(refused(name, "hard link to \"" + std::string(link) + "\": " + target.error()));
      if (!*target) return fail(refused(name, "hard link to the leading folder"));
      if (auto known = table.check_hardlink_target(**target); !known)
        return fail(refused(name, known.error()));
      archive_entry_set_hardlink(entry, (root / **target).c_str());
    } else {
      switch (const mode_t type = archive_entry_filetype(entry)) {
        case AE_IFREG:
          break;
        case AE_IFDIR:
          kind = EntryKind::directory;
          break;
        case AE_IFLNK: {
          const char* target = archive_entry_symlink(entry);
          if (auto inside = check_symlink_target(**path, target != nullptr ? target : ""); !inside) {
            return fail(refused(name, inside.error()));
          }
          kind = EntryKind::symlink;
          break;
        }
        default:
          return fail(refused(name, special_file_kind(type)));
      }
    }
    if (auto placed = table.add(**path, kind); !placed) return fail(refused(name, placed.error()));

    archive_entry_set_pathname(entry, (root / **path).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return fail(refused(name, archive_error(writer.get())));
    }
    if (archive_entry_size(entry) > 0 && kind == EntryKind::file) {
      if (auto copied = copy_data(reader.get(), writer.get()); !copied) {
        return fail("Cannot unpack the archive entry \"" + name + "\": " + copied.error());
      }
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return fail("Cannot unpack the archive entry \"" + name + "\": " + archive_error(writer.get()));
    }
    unpacked_any = true;
  }
  // An empty bundle would replace the application, this updater included, with nothing to start.
  if (!unpacked_any) return fail("The update archive is empty");
  // Folder permissions and times are set last, so that a read-only folder could still be filled.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return fail("Cannot finish unpacking the update: " + archive_error(writer.get()));
  }
  return {};
}

Status unpack_archive(std::span<const unsigned char> archive, const std::string& destination) {
  if (::mkdir(destination.c_str(), 0700) != 0) {
    return fail("Cannot create the folder \"" + destination + "\": " + std::strerror(errno));
  }
  TemporaryTree unpacked(destination);
  if (auto status = unpack_into(archive, destination); !status) return status;
  unpacked.release();
  return {};
}

}  // namespace mekado::fw::updater
