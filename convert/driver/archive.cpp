// The import archive.

#include "convert/driver/archive.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string_view>

#include "convert/driver/atomic_file.h"
#include "convert/driver/folder_walk.h"
#include "convert/driver/zip_library.h"
#include "convert/text/utf8.h"

namespace fs = std::filesystem;

namespace lorvex {

std::vector<std::string> list_vrg_documents(const std::string& root) {
  std::vector<std::string> out;
  walk_files(root, [&out](const WalkedFile& file) {
    if (utf8::ends_with(file.name, ".vrg") && file.is_regular_file()) {  // a FIFO would block the run
      out.push_back(file.rel.empty() ? file.name : file.rel + "/" + file.name);
    }
  });
  return out;
}

std::string zip_entry_name(const std::string& rel) {
  std::string name = utf8::sanitize(rel);
  std::replace(name.begin(), name.end(), '\\', '_');
  std::replace(name.begin(), name.end(), ':', '_');
  return name;
}

void write_vrg_archive(const std::string& root, const std::string& zip_path) {
  write_vrg_archive(root, zip_path, list_vrg_documents(root));
}

void write_vrg_archive(const std::string& root, const std::string& zip_path, const std::vector<std::string>& entries) {
  if (entries.empty()) {
    // libzip removes an archive that ends up without entries; write the bare
    // end-of-central-directory record, which is a valid empty zip.
    static const char kEmptyZip[22] = {'P', 'K', 5, 6};
    write_file_atomically(zip_path, std::string_view(kEmptyZip, sizeof kEmptyZip));
    return;
  }
  // libzip writes the archive into a temporary file of its own beside the
  // path it opens and renames it over that path only when complete; opened
  // beside a hidden temporary file of ours, under a name that extends it,
  // neither of the two can be taken for the archive, the lock on ours tells
  // another run's sweep that both are in use, and a run that is killed leaves
  // only names a later run removes. A stream (a device, a FIFO) gets the
  // archive once it is complete; it is made in the output folder meanwhile.
  const ZipLibrary& zip = zip_library();
  AtomicFile archive(zip_path, root);
  int err = 0;
  zip_t* za = zip.open(archive.outside_writer_path().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) {
    zip_error_t ze;
    zip.error_init_with_code(&ze, err);
    std::string msg = zip.error_strerror(&ze);
    zip.error_fini(&ze);
    throw std::runtime_error("无法创建 zip " + zip_path + ":" + msg);
  }
  std::set<std::string> used;
  for (const std::string& rel : entries) {
    std::string full = (fs::path(root) / rel).string();
    // Two documents whose names differ only where the entry names were made
    // safe would otherwise share an entry, and one would be lost.
    std::string entry = zip_entry_name(rel);
    std::string stem = entry.substr(0, entry.size() - 4);
    for (int64_t k = 1; used.count(entry); ++k) entry = stem + "_" + std::to_string(k) + ".vrg";
    used.insert(entry);
    zip_source_t* src = zip.source_file(za, full.c_str(), 0, -1);
    zip_int64_t idx = src ? zip.file_add(za, entry.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      if (src) zip.source_free(src);
      std::string msg = zip.strerror(za);
      zip.discard(za);
      throw std::runtime_error("无法把 " + full + " 加入 zip:" + msg);
    }
    zip.set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0);
  }
  if (zip.close(za) != 0) {
    std::string msg = zip.strerror(za);
    zip.discard(za);
    throw std::runtime_error("无法写入 zip " + zip_path + ":" + msg);
  }
  archive.commit();
}

}  // namespace lorvex
