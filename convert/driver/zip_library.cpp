// libzip, opened by the name its package installs it under.

#include "convert/driver/zip_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace lorvex {

namespace {

// Loads the archive library at run time and fills a table of function pointers from it, all or
// nothing: one symbol that cannot be found throws before the table is returned. The first caller
// does this inside a static's initialisation, concurrent callers wait for it, and later ones get
// the same table.
std::string open_failure(const char* what) {
  const char* why = ::dlerror();
  return std::string("无法载入 ") + LORVEX_LIBZIP_SONAME + (what ? std::string(" 的 ") + what : "") + ":" +
         (why ? why : "未知原因");
}

template <typename Call>
void resolve(void* library, const char* name, Call& call) {
  void* symbol = ::dlsym(library, name);
  if (!symbol) throw std::runtime_error(open_failure(name));
  // Call is deduced from the member passed in, so the compiler cannot tell whether name belongs to
  // it.
  call = reinterpret_cast<Call>(symbol);
}

ZipLibrary open_zip_library() {
  // RTLD_NOW makes an unresolved symbol fail here, where it is reported, not in a later call.
  void* library = ::dlopen(LORVEX_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!library) throw std::runtime_error(open_failure(nullptr));
  ZipLibrary zip;
  resolve(library, "zip_open", zip.open);
  resolve(library, "zip_error_init_with_code", zip.error_init_with_code);
  resolve(library, "zip_error_strerror", zip.error_strerror);
  resolve(library, "zip_error_fini", zip.error_fini);
  resolve(library, "zip_source_file", zip.source_file);
  resolve(library, "zip_source_free", zip.source_free);
  resolve(library, "zip_file_add", zip.file_add);
  resolve(library, "zip_set_file_compression", zip.set_file_compression);
  resolve(library, "zip_strerror", zip.strerror);
  resolve(library, "zip_close", zip.close);
  resolve(library, "zip_discard", zip.discard);
  return zip;
}

}  // namespace

const ZipLibrary& zip_library() {
  // A throw leaves it unset, so the next archive tries again.
  static const ZipLibrary zip = open_zip_library();
  return zip;
}

}  // namespace lorvex
