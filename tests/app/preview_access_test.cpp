/*
 * Checks what stands between the preview window and the file system: which names count as preview
 * pages, how file addresses turn into paths and back, which paths resolve to a regular file under
 * the output folder, and which scripts the page policy admits. The folder table is run through
 * file_inside and again, by way of file_uri, through preview_may_load, so the two must agree on
 * every row. The last test compares the index script with a page that render_preview_index really
 * builds.
 */
#include "app/preview_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "convert/preview/index_page.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

using test::TempDir;
using test::write_file;

TEST(PreviewAccess, PreviewPagesByName) {
  // The bare name _preview.html counts as it stands; other names need something before
  // ".preview.html", and further dots in that part do no harm.
  for (const char* name : {"_preview.html", "销售.preview.html", "a.b.preview.html"}) {
    EXPECT_TRUE(is_preview_file_name(name)) << name;
  }
  // ".preview.html" has nothing before its suffix, "x_preview.html" lacks the dot, and the match
  // is case-sensitive and tied to the end of the name.
  for (const char* name : {".preview.html", "a.preview.htm", "a.PREVIEW.HTML", "_preview.html.bak", "x_preview.html",
                           "a.vrg", "a.report.md", ""}) {
    EXPECT_FALSE(is_preview_file_name(name)) << name;
  }
}

TEST(PreviewAccess, FileAddressesToPathsAndBack) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // Scheme and localhost match in either case. Query and fragment go before escapes are decoded,
  // so a%23b.html keeps its # while ?x=1#y disappears. A malformed escape or a decoded NUL refuses
  // the whole address rather than giving a shortened path.
  const std::vector<Case> cases = {
      {"file:///out/a.preview.html", "/out/a.preview.html"},
      {"FILE:///out/a.html", "/out/a.html"},
      {"file://localhost/out/a.html", "/out/a.html"},
      {"file://LocalHost/out/a.html", "/out/a.html"},
      {"file:///out/%E9%94%80%E5%94%AE.preview.html#c-C4", "/out/销售.preview.html"},
      {"file:///out/a%20b.html?x=1#y", "/out/a b.html"},
      {"file:///out/%2e%2e/etc/passwd", "/out/../etc/passwd"},  // left for the folder check to refuse
      {"file:///out/a%23b.html", "/out/a#b.html"},
      {"file://host/out/a.html", std::nullopt},
      {"file:out/a.html", std::nullopt},
      {"file://", std::nullopt},
      {"file:///out/a%00.html", std::nullopt},
      {"file:///out/a%2.html", std::nullopt},
      {"file:///out/a%zz.html", std::nullopt},
      {"file:///out/a%", std::nullopt},
      {"https://example.com/a.html", std::nullopt},
      {"http://localhost/out/a.html", std::nullopt},
      {"about:blank", std::nullopt},
      {"data:text/html,<script>alert(1)</script>", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(file_uri_path(c.uri), c.path);
  }
  for (const std::string path : {"/out/销售 报表#1?%.preview.html", "/a/b_c-d~e.f", "/x/\"<'>&.html"}) {
    SCOPED_TRACE(path);
    std::string uri = file_uri(path);
    // A raw # or ? would cut the path short on the way back, and raw quotes or angle brackets
    // could end an HTML attribute holding the address.
    EXPECT_EQ(uri.find_first_of(" #?\"<>'&"), std::string::npos) << uri;
    EXPECT_EQ(file_uri_path(uri), path);
  }
  // Escaping works on UTF-8 bytes: 销 becomes three upper-case escapes, the space %20, and slashes
  // stay.
  EXPECT_EQ(file_uri("/o/销 a.html"), "file:///o/%E9%94%80%20a.html");
}

// Only regular files inside the folder, whatever the path says on its way
// there: ".." segments and symbolic links count where they lead.
TEST(PreviewAccess, OnlyFilesInsideTheOutputFolder) {
  TempDir tmp;
  write_file(tmp / "out/sub/a.preview.html", "a");
  write_file(tmp / "out/_preview.html", "i");
  write_file(tmp / "outside/b.preview.html", "b");
  // Shares the leading text "out" with the root, so comparing prefixes without a separator would
  // wrongly accept it.
  write_file(tmp / "out-x/c.html", "c");
  fs::create_symlink(tmp / "outside/b.preview.html", tmp / "out/escape.preview.html");
  fs::create_symlink(tmp / "out/_preview.html", tmp / "outside/in.html");
  fs::create_symlink(tmp / "out", tmp / "out-link");
  const std::string root = tmp / "out";
  // Expected paths are built on the canonical root, because the temporary folder may itself lie
  // behind a link.
  const std::string real = fs::canonical(root).string();

  struct Case {
    std::string path;
    std::optional<std::string> inside;
  };
  const std::vector<Case> cases = {
      {tmp / "out/sub/a.preview.html", real + "/sub/a.preview.html"},
      {tmp / "out/sub/../_preview.html", real + "/_preview.html"},
      {tmp / "out-link/_preview.html", real + "/_preview.html"},
      {tmp / "outside/in.html", real + "/_preview.html"},
      {tmp / "out/escape.preview.html", std::nullopt},
      {tmp / "out/../outside/b.preview.html", std::nullopt},
      {tmp / "out-x/c.html", std::nullopt},
      {tmp / "out/sub", std::nullopt},
      {tmp / "out", std::nullopt},
      {tmp / "out/missing.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_inside(c.path, root), c.inside);
    // The added fragment must not change the verdict.
    EXPECT_EQ(preview_may_load(file_uri(c.path) + "#x", root), c.inside.has_value());
  }
  // An unusable root refuses even an existing file; an empty one must not act as a prefix of
  // everything.
  EXPECT_FALSE(file_inside(tmp / "out/_preview.html", tmp / "missing"));
  EXPECT_FALSE(file_inside(tmp / "out/_preview.html", ""));
  EXPECT_FALSE(preview_may_load("https://example.com/_preview.html", root));
  // The path lies inside the folder, yet the foreign host alone refuses it.
  EXPECT_FALSE(preview_may_load("file://elsewhere" + real + "/_preview.html", root));
}

// The script the window's policy lets run is the one every index carries,
// whatever its rows hold; and nothing else may run or be fetched.
TEST(PreviewAccess, ThePolicyAllowsTheIndexScriptAndNothingElse) {
  const std::string script(preview_index_script());
  // Stops here if the script is empty or another one, since the comparison below would then prove
  // little.
  ASSERT_NE(script.find("getElementById('reports')"), std::string::npos) << script;
  IndexEntry hostile;
  hostile.name = "</script><script>alert(1)</script>";
  hostile.status = IndexEntry::Status::failed;
  hostile.error = "<script>alert(2)</script>";
  const std::string page = render_preview_index({hostile});
  std::size_t first = page.find("<script>");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(page.find("<script>", first + 1), std::string::npos) << "a second script element";
  // 8 skips "<script>" and 9 is the length of "</script>". The match is exact because a policy
  // hash covers every byte between the tags.
  EXPECT_EQ(page.substr(first + 8, script.size() + 9), script + "</script>");

  EXPECT_EQ(preview_content_policy({"QUJD", "REVG"}),
            "default-src 'none'; style-src 'unsafe-inline'; img-src data:; script-src 'sha256-QUJD' 'sha256-REVG'; "
            "form-action 'none'; base-uri 'none'");
  // Without hashes the directive has to read 'none'.
  EXPECT_EQ(preview_content_policy({}),
            "default-src 'none'; style-src 'unsafe-inline'; img-src data:; script-src 'none'; "
            "form-action 'none'; base-uri 'none'");
}

}  // namespace
}  // namespace lorvex
