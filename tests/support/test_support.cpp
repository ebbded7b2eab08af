// Shared fixtures of the tests.

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace lorvex::test {

// Builds the tests' fixtures: temporary folders, file reading and writing, small XML documents and
// child processes. The XML builders nest as text, so text_cell output goes into report and report
// output into workbook, and the result can be written to a TempDir or parsed by XmlSnippet.
// run_program sends the child's output to files in a TempDir of its own and reads them back with
// read_file. In XmlSnippet the member order matters: doc_ is parsed before tree_ is built from its
// root element, and it outlives tree_.
XmlSnippet::XmlSnippet(const std::string& xml, unsigned options)
    : ok_(doc_.load_string(xml.c_str(), options)), tree_(std::make_unique<xml::Tree>(doc_.document_element())) {}


TempDir::TempDir() {
  // mkdtemp overwrites the six X characters in place, so it needs this writable buffer.
  std::string tmpl = (fs::temp_directory_path() / "lorvex-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A folder that a test made read-only could not be emptied, so the owner's rights are restored
  // first. Errors go to ec because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// A file that cannot be opened reads as "", just like an empty one; file_exists tells them apart.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return fs::exists(path); }

std::string workbook(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WorkBook xmlVersion=\"20170720\">\n" + inner + "\n</WorkBook>\n";
}

std::string report(const std::string& name, const std::string& cells, const std::string& extra) {
  return "<Report class=\"com.fr.report.worksheet.WorkSheet\" name=\"" + name + "\">\n" + extra +
         "<CellElementList>\n" + cells + "</CellElementList>\n</Report>\n";
}

// The row comes first in the arguments but second in the output: text_cell(2, 0, "a") starts with
// <C c="0" r="2">. CDATA spares the caller escaping < and &, but text containing "]]>" would end
// it early.
std::string text_cell(int r, int c, const std::string& text, const std::string& attrs) {
  return "<C c=\"" + std::to_string(c) + "\" r=\"" + std::to_string(r) + "\"" + (attrs.empty() ? "" : " " + attrs) +
         "><O><![CDATA[" + text + "]]></O></C>\n";
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd, const RunLimits& limits) {
  TempDir io;
  std::string out_path = io / "out";
  std::string err_path = io / "err";
  RunResult r;
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    // The folder changes before execv, so a relative argv[0] is looked up in cwd.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (limits.max_file_bytes > 0) {
      // The console output stays far below any limit a test sets.
      signal(SIGXFSZ, limits.killed_by_limit ? SIG_DFL : SIG_IGN);
      rlimit limit{limits.max_file_bytes, limits.max_file_bytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    // A pending alarm survives execv, so it also counts for the started program.
    if (limits.timeout_seconds > 0) alarm(limits.timeout_seconds);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached when execv fails. _exit skips the destructors and exit handlers that the child
    // inherited from the test process.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

std::string corpus_dir() {
  std::error_code ec;
  return fs::is_directory(LORVEX_CORPUS_DIR, ec) ? std::string(LORVEX_CORPUS_DIR) : std::string();
}

std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory()) out.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

void make_socket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its closing zero byte, hence strictly less.
  ASSERT_LT(path.size(), sizeof addr.sun_path) << path;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  close(sock);
}

}  // namespace lorvex::test
