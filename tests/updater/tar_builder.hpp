/*
 * Builds a gzip-compressed pax tar archive in memory from a list of entries, so tests can hand an
 * extractor links, special files or odd paths without touching disk. Each TarEntry gives a path, a
 * kind, a mode and text, and make_tar_gz turns each one into a libarchive header plus, for regular
 * files, their data. A libarchive failure while opening, writing a header or closing aborts the
 * process instead of returning a partial archive.
 */
#pragma once
// Builds gzip-compressed tar archives in memory, hostile ones included, with libarchive's writer.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <sys/sysmacros.h>

namespace mekado::testing {

enum class TarKind { file, folder, symlink, hardlink, fifo, char_device, block_device };

struct TarEntry {
  std::string path;
  TarKind kind = TarKind::file;
  std::string text;  // a file's contents, a link's target
  unsigned mode = 0644;
};

inline std::vector<unsigned char> make_tar_gz(const std::vector<TarEntry>& entries) {
  struct WriterDeleter {
    void operator()(archive* handle) const { archive_write_free(handle); }
  };
  struct EntryDeleter {
    void operator()(archive_entry* handle) const { archive_entry_free(handle); }
  };
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  // The output goes into a fixed 8 MiB buffer. libarchive reports the compressed size through
  // used, and the buffer is cut to that size before it is returned.
  std::vector<unsigned char> buffer(std::size_t{8} << 20);
  std::size_t used = 0;
  if (archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    std::abort();
  for (const auto& wanted : entries) {
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), wanted.path.c_str());
    archive_entry_set_perm(entry.get(), wanted.mode);
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (wanted.kind) {
      case TarKind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(wanted.text.size()));
        break;
      case TarKind::folder:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case TarKind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), wanted.text.c_str());
        break;
      case TarKind::hardlink:
        // A hard link is typed as a regular file and carries its target in text. It never gets
        // data, because data is written only for TarKind::file.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), wanted.text.c_str());
        break;
      case TarKind::fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        break;
      case TarKind::char_device:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
      case TarKind::block_device:
        archive_entry_set_filetype(entry.get(), AE_IFBLK);
        archive_entry_set_rdev(entry.get(), makedev(7, 0));
        break;
    }
    // Only results worse than ARCHIVE_WARN abort, so headers that libarchive merely warns about
    // still go into the archive.
    if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN) std::abort();
    if (wanted.kind == TarKind::file && !wanted.text.empty()) {
      archive_write_data(writer.get(), wanted.text.data(), wanted.text.size());
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) std::abort();
  buffer.resize(used);
  return buffer;
}

}  // namespace mekado::testing
