// Shared fixtures of the tests: temporary folders, small template documents and
// reading files back.
#pragma once

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "convert/text/xml_view.h"

namespace lorvex::test {

// A fresh folder, removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Every file below dir (not its folders), relative to it, sorted.
std::vector<std::string> files_below(const std::string& dir);
// A socket file at path, with nothing listening on it.
void make_socket(const std::string& path);

// A workbook document: the given inner XML inside <WorkBook>.
std::string workbook(const std::string& inner);
// A Report element named name holding the given cell elements.
std::string report(const std::string& name, const std::string& cells, const std::string& extra = "");
// A C cell element with plain text content.
std::string text_cell(int r, int c, const std::string& text, const std::string& attrs = "");

// A small XML document parsed from text, with its element table; root() is
// its document element. ok() is false when the text is not well-formed.
class XmlSnippet {
 public:
  explicit XmlSnippet(const std::string& xml, unsigned options = pugi::parse_default);
  bool ok() const { return ok_; }
  xml::Node root() const { return tree_->root(); }
  // The first element with this local name, anywhere in the document.
  xml::Node find(std::string_view local) const { return xml::first_descendant(root(), local, true); }

 private:
  pugi::xml_document doc_;
  bool ok_ = false;
  std::unique_ptr<xml::Tree> tree_;
};

// Runs a program with arguments (no shell involved in them) in a working folder.
struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};
// Limits of the program's process. With max_file_bytes, a write that would make
// a file larger fails (EFBIG, as on a full disk), or, with killed_by_limit, ends
// the process with SIGXFSZ in the middle of the write, as a kill would.
struct RunLimits {
  std::size_t max_file_bytes = 0;
  bool killed_by_limit = false;
  unsigned timeout_seconds = 0;  // then SIGALRM ends a program that hangs
};
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd = "", const RunLimits& limits = {});

// The corpus of real third-party templates beside the project, or "" when absent.
std::string corpus_dir();

}  // namespace lorvex::test
