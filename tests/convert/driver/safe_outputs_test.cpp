// What a hostile or merely unlucky user can do to a command-line run, one row
// each: the run must lose no document, leave no broken file under a final
// name, and let no template text reach a place where it is unsafe. Every row
// looks at the files on disk, not only at the console.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "convert/text/utf8.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

using test::files_below;

using test::report;
using test::text_cell;
using test::workbook;
using Files = std::vector<std::string>;

const std::string kCjk = "\xE9\x94\x80";  // 销, three bytes
// What a byte that is not UTF-8 turns into wherever a name is shown or stored as text.
const std::string kFffd = "\xEF\xBF\xBD";  // U+FFFD

// With one sheet the output is named after the file alone. A second sheet would add the sheet's
// name, as in t__a_b.
std::string one_sheet(const std::string& text) { return workbook(report("s", text_cell(0, 0, text))); }

// A template whose dataset's connection is not mapped: one finding, so the
// run writes a digest.
std::string unmapped(const std::string& text) {
  // The dataset cell and the text cell below it give two cells, and the connection ERP gives one
  // manual finding. These are the 2 and 1 expected in the summary.
  return workbook(
      "<TableDataMap><TableData name=\"d\" class=\"DBTableData\"><Connection><DatabaseName>ERP</DatabaseName>"
      "</Connection><Query>select a from t</Query></TableData></TableDataMap>" +
      report("s", "<C c=\"0\" r=\"0\"><O t=\"DSColumn\"><Attributes dsName=\"d\" columnName=\"a\"/></O></C>" +
                      text_cell(0, 1, text)));
}

// A template whose document is large: many cells.
std::string large(const std::string& text) {
  // 1,200 cells make the document larger than the 64 KiB file limit of the failure cases, while a
  // one-cell document stays below it.
  std::string cells;
  for (int r = 0; r < 300; ++r) {
    for (int c = 0; c < 4; ++c) cells += text_cell(r, c, text);
  }
  return workbook(report("s", cells));
}

// Bytes a deflate stream cannot shrink.
std::string noise(std::size_t n, unsigned seed) {
  // The seed is fixed, so the same bytes come back on each run and a failure can be repeated.
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& ch : out) ch = static_cast<char>(random());
  return out;
}

// Takes a copy and returns it in byte order, the order in which the expected lists are written.
Files sorted(Files files) {
  std::sort(files.begin(), files.end());
  return files;
}

// The names directly in dir, sorted.
Files names_in(const std::string& dir) {
  // Unlike files_below, this does not go into subfolders and lists them by name, so a stray
  // temporary file beside an archive shows up.
  Files out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return sorted(out);
}

Files zip_entries(const std::string& zip) {
  // The archive is read by the system's unzip, a reader independent of the code that wrote it. The
  // option -Z1 prints one entry name per line.
  auto listing = test::run_program({"/usr/bin/unzip", "-Z1", zip});
  Files entries;
  // Each round takes the text up to the next line break and moves past it. With no output the list
  // stays empty.
  for (std::size_t p = 0, n; (n = listing.out.find('\n', p)) != std::string::npos; p = n + 1) {
    entries.push_back(listing.out.substr(p, n - p));
  }
  // Sorted, so the cases do not depend on the order in which documents were packed.
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string zip_member(const std::string& zip, const std::string& entry) {
  // The exit status is not looked at, so a missing entry shows up as empty text. unzip treats the
  // entry as a pattern: a name containing *, ? or [ would not be taken literally.
  return test::run_program({"/usr/bin/unzip", "-p", zip, entry}).out;
}

// Well-formed UTF-8 XML 1.0: valid UTF-8, no character XML does not allow,
// and a parser reads the whole document.
void expect_well_formed(const std::string& doc, const std::string& what) {
  EXPECT_TRUE(utf8::is_valid(doc)) << what;
  for (std::size_t i = 0; i < doc.size();) {
    // Kept because decode moves i past the character, and the failure message should give the byte
    // where it began.
    std::size_t at = i;
    char32_t cp = utf8::decode(doc, i);
    // The characters XML 1.0 allows: tab, line feed, carriage return, and from U+0020 on, without
    // U+FFFE and U+FFFF. Surrogates need no test here because valid UTF-8 cannot contain them.
    bool allowed = cp == '\t' || cp == '\n' || cp == '\r' || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
    if (!allowed) {
      ADD_FAILURE() << what << ": U+" << std::hex << static_cast<unsigned>(cp) << " at byte " << std::dec << at;
      // One message per document is enough. A damaged document could otherwise report thousands.
      break;
    }
  }
  pugi::xml_document parsed;
  // This comes after the character checks because the parser accepts control characters that XML
  // forbids.
  EXPECT_TRUE(parsed.load_buffer(doc.data(), doc.size())) << what;
}

std::string console_row(bool ok, const std::string& name, const std::string& rest) {
  // Names are padded to 34 columns by utf8::pad_right. For a failed row the rest is the reason in
  // place of the counts.
  return std::string(ok ? "  ✓ " : "  ✗ ") + utf8::pad_right(name, 34) + " " + rest + "\n";
}
// The space at the end belongs to the row: it stands there even when no tag follows.
const std::string kOneCell = "单元格1    待人工0  降级0 ";

// One run of the program, from its inputs to the files it leaves. The limits are given as a file
// size in bytes, whether exceeding it kills the program, and a time in seconds, with 0 for no
// limit. A program ended by a signal has status -1.
struct Case {
  const char* name;
  std::function<void(const test::TempDir&)> setup;  // the inputs, in the run's working folder
  std::vector<std::string> args;
  test::RunLimits limits;
  int status;
  std::function<void(const test::TempDir&, const test::RunResult&)> check;
};

// Different sources can lead to one output name. The first keeps the name and later ones get _1,
// _2 and so on, for the document and its report alike.
std::vector<Case> collision_cases() {
  return {
      {"A.cpt and A.CPT in one folder write two documents; a file of an earlier run is replaced",
       [](const test::TempDir& d) {
         // Both names lose their extension and become A. The cell texts say which source ended up
         // in which document.
         test::write_file(d / "src/A.cpt", one_sheet("lower"));
         test::write_file(d / "src/A.CPT", one_sheet("upper"));
         // Only names taken during this run count as a collision. Treating this older file as one
         // would push the first document to A_1 on each re-run.
         test::write_file(d / "out/A.vrg", "from an earlier run");
       },
       {"src", "-o", "out"}, {}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         // The two rows are matched as one piece, which also fixes their order. The console shows
         // the numbered name, so the user can find the file.
         EXPECT_NE(r.out.find(console_row(true, "A", kOneCell) + console_row(true, "A_1", kOneCell)), std::string::npos)
             << r.out;
         EXPECT_EQ(files_below(d / "out"), (Files{"A.report.md", "A.vrg", "A_1.report.md", "A_1.vrg", "_run.json", "_summary.md"}));
         EXPECT_NE(test::read_file(d / "out/A.vrg").find("upper"), std::string::npos);  // A.CPT sorts first
         EXPECT_NE(test::read_file(d / "out/A_1.vrg").find("lower"), std::string::npos);
         EXPECT_NE(test::read_file(d / "out/_summary.md").find("| A_1 | 1 | 0 | 0 | ✓ |"), std::string::npos);
       }},
      {"sheets a b, a/b and a:b of one template",
       [](const test::TempDir& d) {
         // The space, the slash and the colon are each replaced by "_", so all three sheets ask
         // for t__a_b.
         test::write_file(d / "t.cpt", workbook(report("a b", text_cell(0, 0, "first")) +
                                                report("a/b", text_cell(0, 0, "second")) +
                                                report("a:b", text_cell(0, 0, "third"))));
       },
       {"t.cpt", "-o", "out"}, {}, 0,
       [](const test::TempDir& d, const test::RunResult&) {
         EXPECT_EQ(files_below(d / "out"), (Files{"_run.json", "_summary.md", "t__a_b.report.md", "t__a_b.vrg", "t__a_b_1.report.md",
                                                  "t__a_b_1.vrg", "t__a_b_2.report.md", "t__a_b_2.vrg"}));
         // Numbers follow sheet order, which keeps the names stable as long as the sheets stay in
         // place.
         EXPECT_NE(test::read_file(d / "out/t__a_b.vrg").find("first"), std::string::npos);
         EXPECT_NE(test::read_file(d / "out/t__a_b_1.vrg").find("second"), std::string::npos);
         EXPECT_NE(test::read_file(d / "out/t__a_b_2.vrg").find("third"), std::string::npos);
         // The report's heading keeps the sheet's real name, a:b. That is how a reader can tell
         // the numbered files apart.
         EXPECT_EQ(test::read_file(d / "out/t__a_b_2.report.md").rfind("# 转换报告:t / a:b\n", 0), 0u);
       }},
      {"rep.cpt with a sheet one, and rep__one.cpt",
       [](const test::TempDir& d) {
         // The second sheet is needed: with only one, the file would be called rep and nothing
         // would collide.
         test::write_file(d / "src/rep.cpt",
                          workbook(report("one", text_cell(0, 0, "sheet")) + report("two", text_cell(0, 0, "v"))));
         // This template's own name equals the name made from rep.cpt and its sheet, so the
         // collision runs across two templates.
         test::write_file(d / "src/rep__one.cpt", one_sheet("template"));
       },
       {"src", "-o", "out"}, {}, 0,
       [](const test::TempDir& d, const test::RunResult&) {
         EXPECT_NE(test::read_file(d / "out/rep__one.vrg").find("sheet"), std::string::npos);
         EXPECT_NE(test::read_file(d / "out/rep__one_1.vrg").find("template"), std::string::npos);
         EXPECT_TRUE(test::file_exists(d / "out/rep__one_1.report.md"));
         EXPECT_TRUE(test::file_exists(d / "out/rep__two.vrg"));
       }},
  };
}

// These runs are cut off by a limit on file size. Each case starts with complete files from an
// earlier run and checks that they survive.
std::vector<Case> write_failure_cases() {
  const std::string earlier_doc = "<report>an earlier, complete document</report>";
  // The text is captured by value because the cases run after this function has returned.
  auto setup = [earlier_doc](const test::TempDir& d) {
    test::write_file(d / "src/a.cpt", one_sheet("small"));
    // Sources are converted in name order, so a.cpt is finished before big.cpt reaches the limit.
    test::write_file(d / "src/big.cpt", large("a cell of the large template"));
    test::write_file(d / "out/big.vrg", earlier_doc);
    test::write_file(d / "out/big.report.md", "an earlier report");
  };
  auto earlier_files_stay = [earlier_doc](const test::TempDir& d) {
    EXPECT_EQ(test::read_file(d / "out/big.vrg"), earlier_doc);
    EXPECT_EQ(test::read_file(d / "out/big.report.md"), "an earlier report");
    // The document completed before the failure must be whole too.
    expect_well_formed(test::read_file(d / "out/a.vrg"), "a.vrg");
  };
  return {
      {"a write that fails (a full disk) leaves the earlier document and no temporary file", setup,
       {"src", "-o", "out"}, {64 * 1024, false, 0}, 1,
       [earlier_files_stay](const test::TempDir& d, const test::RunResult& r) {
         // The system's text for a file over the limit is part of the message. The message names
         // both the template and the output file.
         EXPECT_EQ(r.err, "lorvex-import: 错误:src/big.cpt:无法写入文件 out/big.vrg:File too large\n");
         earlier_files_stay(d);
         // The run ended early, so there is no summary and no record, and no temporary file is
         // left either.
         EXPECT_EQ(files_below(d / "out"), (Files{"a.report.md", "a.vrg", "big.report.md", "big.vrg"}));
       }},
      {"a run killed in the middle of a write leaves the earlier document", setup,
       {"src", "-o", "out"}, {64 * 1024, true, 0}, -1,
       [earlier_files_stay](const test::TempDir& d, const test::RunResult& r) {
         // Here the signal for an oversized file keeps its default action and ends the program,
         // which gets no chance to clean up.
         EXPECT_EQ(r.signal, SIGXFSZ);
         earlier_files_stay(d);
         // A kill leaves at most a hidden temporary file and the lock file, which the next run takes over.
         for (const std::string& f : files_below(d / "out")) {
           // Names are checked one by one and not as a fixed list, since what a kill leaves behind
           // depends on the moment it strikes.
           EXPECT_TRUE(f == "a.report.md" || f == "a.vrg" || f == "big.report.md" || f == "big.vrg" ||
                       f.rfind(".lorvex-", 0) == 0 || f == ".lorvex.lock")
               << f;
         }
       }},
      {"an archive that cannot be written leaves the earlier archive and no temporary file",
       [](const test::TempDir& d) {
         test::write_file(d / "a.cpt", one_sheet("small"));
         // Documents already in the output folder go into the archive as well. Three of 40,000
         // bytes that do not compress make 120,000, above the limit of 100,000, while each one
         // alone is below it.
         for (int i = 0; i < 3; ++i) test::write_file(d / ("out/r" + std::to_string(i) + ".vrg"), noise(40'000, i));
         test::write_file(d / "bundle.zip", "an earlier archive");
       },
       {"a.cpt", "-o", "out", "--zip", "bundle.zip"}, {100'000, false, 0}, 1,
       [](const test::TempDir& d, const test::RunResult& r) {
         // Only the beginning is compared, because the reason that follows is not fixed here.
         EXPECT_EQ(r.err.rfind("lorvex-import: 错误:无法写入 zip bundle.zip:", 0), 0u) << r.err;
         EXPECT_EQ(test::read_file(d / "bundle.zip"), "an earlier archive");
         // A temporary archive would lie beside bundle.zip, so the working folder itself is
         // listed.
         EXPECT_EQ(names_in(d.path()), (Files{"a.cpt", "bundle.zip", "out"}));
       }},
      {"an empty archive that cannot be written leaves the earlier archive",
       [](const test::TempDir& d) {
         // With no templates the archive has no entries, but an empty zip still needs an end
         // record of 22 bytes, more than the limit of 16.
         fs::create_directories(d / "src");
         test::write_file(d / "bundle.zip", "an earlier archive");
       },
       // The error line is cut short by the same limit; the files are what counts here.
       {"src", "-o", "out", "--zip", "bundle.zip"}, {16, false, 0}, 1,
       [](const test::TempDir& d, const test::RunResult&) {
         EXPECT_EQ(test::read_file(d / "bundle.zip"), "an earlier archive");
         EXPECT_EQ(names_in(d.path()), (Files{"bundle.zip", "out", "src"}));
       }},
  };
}

std::vector<Case> name_and_text_cases() {
  // 251 bytes: the file name with ".cpt" is as long as a name can be; the
  // preview page's name would not fit, and the cut falls inside a character.
  const std::string stem = "a" + [] {
    // 83 characters of three bytes and the leading "a" give 250 bytes. The y or z added later
    // makes 251, and the extension brings the name to 255.
    std::string s;
    for (int i = 0; i < 83; ++i) s += kCjk;
    return s;
  }();
  // The ending ".preview.html" has 13 bytes: 241 + 13 = 254 fits, while one more character would
  // give 257.
  const std::string cut = stem.substr(0, 1 + 80 * 3);           // 241 bytes: base + ".preview.html" fits in 255
  // With "_1" the longer cut would reach 241 + 2 + 13 = 256, one too many. One character less
  // gives 238 + 2 + 13 = 253.
  const std::string cut_numbered = stem.substr(0, 1 + 79 * 3);  // room for "_1" as well
  const std::string latin1 = "caf\xE9";                          // not UTF-8
  return {
      {"255-byte names are shortened on a character boundary, also when they collide, with previews",
       [stem](const test::TempDir& d) {
         // The two names differ only in their last letter, which the cut removes, so shortening is
         // what makes them collide.
         test::write_file(d / ("src/" + stem + "y.cpt"), one_sheet("y"));
         test::write_file(d / ("src/" + stem + "z.cpt"), one_sheet("z"));
       },
       {"src", "-o", "out", "--preview"}, {}, 0,
       [cut, cut_numbered](const test::TempDir& d, const test::RunResult& r) {
         // The document, report and preview of one template share the same shortened base,
         // although only the preview's name needs it.
         EXPECT_EQ(files_below(d / "out"),
                   sorted({"_preview.html", "_run.json", "_summary.md", cut + ".preview.html", cut + ".report.md",
                           cut + ".vrg", cut_numbered + "_1.preview.html", cut_numbered + "_1.report.md",
                           cut_numbered + "_1.vrg"}));
         // The brackets are those of the CDATA section around the cell text, so a single letter
         // can be searched for without false matches.
         EXPECT_NE(test::read_file(d / ("out/" + cut + ".vrg")).find("[y]"), std::string::npos);
         EXPECT_NE(test::read_file(d / ("out/" + cut_numbered + "_1.vrg")).find("[z]"), std::string::npos);
         EXPECT_NE(r.out.find(console_row(true, cut_numbered + "_1", kOneCell)), std::string::npos) << r.out;
       }},
      {"control characters, a setting with markup and a file name that is not UTF-8, with --zip",
       [latin1](const test::TempDir& d) {
         // The literal is split because \x0B followed directly by b would be read as one longer
         // hexadecimal escape.
         test::write_file(d / ("src/" + latin1 + ".cpt"), unmapped("a\x0B" "b"));
         // Control characters as characters and as character references, in
         // cell text, a sheet name, a dataset name and a parameter default.
         test::write_file(d / "src/ctl.cpt",
                          workbook("<TableDataMap><TableData name=\"d&#x1F;s\" class=\"DBTableData\"><Parameters>"
                                   "<Parameter><Attributes name=\"p\"/><O>x&#x0B;y</O></Parameter></Parameters>"
                                   "<Query>select a from t where b = ${p}</Query></TableData></TableDataMap>" +
                                   report("o\x01ne", text_cell(0, 0, "1\x1F]]\x0B>2") +
                                                        "<C c=\"1\" r=\"0\"><O t=\"DSColumn\"><Attributes "
                                                        "dsName=\"d&#x1F;s\" columnName=\"a\"/></O></C>") +
                                   report("two", text_cell(0, 0, "\x0C"))));
         // The quotation mark, "<" and "&" would each break an attribute if written as they are.
         test::write_file(d / "cfg.json", R"({"default_font_family": "\"<&"})");
         // This byte differs from the one in the template's name, but both are shown as U+FFFD.
         // The two documents then meet under one archive entry name.
         test::write_file(d / "out/caf\xE8.vrg", "<report>an earlier document</report>");
       },
       {"src", "-o", "out", "-c", "cfg.json", "--zip", "bundle.zip"}, {}, 0,
       [latin1](const test::TempDir& d, const test::RunResult& r) {
         EXPECT_EQ(r.err, "");
         const std::string shown = "caf" + kFffd;
         // Files on disk keep their real names.
         EXPECT_EQ(files_below(d / "out"),
                   (Files{"_issues.csv", "_issues.txt", "_run.json", "_summary.md", "caf\xE8.vrg", latin1 + ".report.md",
                          latin1 + ".vrg", "ctl__o_ne.report.md", "ctl__o_ne.vrg", "ctl__two.report.md",
                          "ctl__two.vrg"}));
         for (const char* doc : {"ctl__o_ne.vrg", "ctl__two.vrg"}) {
           expect_well_formed(test::read_file(d / "out/" + doc), doc);
         }
         std::string doc = test::read_file(d / ("out/" + latin1 + ".vrg"));
         expect_well_formed(doc, "the document of the template named caf\\xE9");
         // The document must be valid UTF-8, so the template's name appears in it with the
         // replacement character.
         EXPECT_NE(doc.find("reportName=\"" + shown + "\""), std::string::npos);
         EXPECT_NE(doc.find("<fonts xmlns=\"\" name=\"&quot;&lt;&amp;\" />"), std::string::npos);
         // A control character in cell text is left out without a substitute, so a and b close up.
         EXPECT_NE(doc.find("<![CDATA[ab]]>"), std::string::npos);
         std::string ctl = test::read_file(d / "out/ctl__o_ne.vrg");
         // In the report name the control character is simply dropped, while the file name has "_"
         // in its place: ctl_one in the file ctl__o_ne.vrg.
         EXPECT_NE(ctl.find("reportName=\"ctl_one\""), std::string::npos);
         // The dataset's name and the cell's reference to it are cleaned the same way. If they
         // differed, the cell would point to a dataset that does not exist.
         EXPECT_NE(ctl.find("<dataset xmlns=\"\" id=\"ds_1\" name=\"ds\" type=\"sql\">"), std::string::npos);
         EXPECT_NE(ctl.find("<datasetContent dataset=\"ds\" field=\"a\""), std::string::npos);
         EXPECT_NE(ctl.find("name=\"p\" datatype=\"String\" defaultValue=\"xy\""), std::string::npos);
         // Leaving the characters out joins "]]" and ">": still split over two sections.
         EXPECT_NE(ctl.find("<![CDATA[1]]]]><![CDATA[>2]]>"), std::string::npos);
         EXPECT_EQ(test::read_file(d / ("out/" + latin1 + ".report.md")).rfind("# 转换报告:" + shown + "\n", 0), 0u);
         EXPECT_NE(test::read_file(d / "out/_summary.md").find("| " + shown + " | 2 | 1 | 0 | ✓ |"), std::string::npos);
         // The line break before the name anchors the match to the start of a CSV row.
         EXPECT_NE(test::read_file(d / "out/_issues.csv").find("\r\n" + shown + ",待人工,连接:ERP,"), std::string::npos);
         for (const char* f : {"_summary.md", "_issues.csv", "_issues.txt"}) {
           EXPECT_TRUE(utf8::is_valid(test::read_file(d / "out/" + f))) << f;
         }
         // Both names that are not UTF-8 become the same entry name; neither document is lost.
         Files entries = zip_entries(d / "bundle.zip");
         EXPECT_EQ(entries, (Files{shown + ".vrg", shown + "_1.vrg", "ctl__o_ne.vrg", "ctl__two.vrg"}));
         // Which of the two gets the plain name is left open, so both entries are read together
         // and each text is looked for.
         std::string both = zip_member(d / "bundle.zip", shown + ".vrg") + zip_member(d / "bundle.zip", shown + "_1.vrg");
         EXPECT_NE(both.find("an earlier document"), std::string::npos);
         EXPECT_NE(both.find("reportName=\"" + shown + "\""), std::string::npos);
       }},
      {"digest fields a spreadsheet would take for formulas",
       [](const test::TempDir& d) {
         // Control characters leave file names as "_", so these come from folder names.
         for (const char* name : {"=HYPERLINK(x)", "+1", "-1", "@SUM(1)", "\tt/t", "\rr/r"}) {
           // The names with a slash create a folder that starts with a tab or a carriage return,
           // and that folder becomes part of the report's name.
           test::write_file(d / ("src/" + std::string(name) + ".cpt"), unmapped("v"));
         }
       },
       {"src", "-o", "out"}, {}, 0,
       [](const test::TempDir& d, const test::RunResult&) {
         std::string csv = test::read_file(d / "out/_issues.csv");
         Files starts;
         // Starts after the header line and takes each row's text up to its level, which leaves
         // the name field and its comma. A lone carriage return inside a name does not end a row,
         // since rows end with CR LF.
         for (std::size_t p = csv.find("\r\n") + 2, n; (n = csv.find("待人工", p)) != std::string::npos;
              p = csv.find("\r\n", n) + 2) {
           starts.push_back(csv.substr(p, n - p));
         }
         // Each field gets a leading apostrophe, which makes a spreadsheet take it as text. The
         // one with a carriage return is also put in quotation marks, with the apostrophe inside
         // them.
         EXPECT_EQ(starts, (Files{"'\tt/t,", "\"'\rr/r\",", "'+1,", "'-1,", "'=HYPERLINK(x),", "'@SUM(1),"}));
       }},
      {"zip entry names carry no backslash and no colon",
       [](const test::TempDir& d) {
         test::write_file(d / "a.cpt", one_sheet("v"));
         // On this platform a backslash is an ordinary character, so this is one folder name.
         // Elsewhere an extracting program could read it as a path leading upwards.
         test::write_file(d / "out/..\\..\\evil/x.vrg", "backslashes");
         // Replacing the colon turns C: into C_, which is also the folder on the next line.
         // Renaming can therefore cause a collision and must number the entries too.
         test::write_file(d / "out/C:/z.vrg", "colon");
         test::write_file(d / "out/C_/z.vrg", "underscore");
       },
       {"a.cpt", "-o", "out", "--zip", "bundle.zip"}, {}, 0,
       [](const test::TempDir& d, const test::RunResult&) {
         EXPECT_EQ(zip_entries(d / "bundle.zip"), (Files{".._.._evil/x.vrg", "C_/z.vrg", "C_/z_1.vrg", "a.vrg"}));
         std::string both = zip_member(d / "bundle.zip", "C_/z.vrg") + zip_member(d / "bundle.zip", "C_/z_1.vrg");
         // Either document may get the number. What counts is that both are present and neither is
         // repeated.
         EXPECT_TRUE(both == "colonunderscore" || both == "underscorecolon") << both;
         EXPECT_EQ(zip_member(d / "bundle.zip", ".._.._evil/x.vrg"), "backslashes");
       }},
  };
}

std::vector<Case> input_cases() {
  // A template that fails while being converted, between two good ones.
  auto bad_in_the_middle = [](const test::TempDir& d) {
    test::write_file(d / "src/a.cpt", one_sheet("v"));
    // The column "x" is not a number. The XML itself is well formed, so the failure comes during
    // conversion and not while parsing.
    test::write_file(d / "src/m.cpt", workbook(report("s", "<C c=\"x\" r=\"0\"><O>v</O></C>")));
    test::write_file(d / "src/z.cpt", unmapped("v"));
  };
  return {
      {"a FIFO and a dangling symbolic link are failed rows; the run does not wait",
       [](const test::TempDir& d) {
         test::write_file(d / "src/a.cpt", one_sheet("v"));
         test::write_file(d / "src/z.cpt", one_sheet("v"));
         // Opening a pipe that has no writer blocks the reader. The 60-second limit keeps a
         // regression from hanging the test.
         ASSERT_EQ(mkfifo((d / "src/x.cpt").c_str(), 0600), 0);
         fs::create_symlink("nowhere.cpt", d / "src/d.cpt");
       },
       {"src", "-o", "out"}, {0, false, 60}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         // The whole output is compared. Both odd inputs are recognised before they are read, so
         // they count as failed rows and the run goes on without --keep-going.
         EXPECT_EQ(r.out, "转换完成:成功 2 / 失败 2(输入 4 个文件,展开 4 张报表)\n" + console_row(true, "a", kOneCell) +
                              console_row(false, "d.cpt", "符号链接指向的文件不存在") +
                              console_row(false, "x.cpt", "不是普通文件(命名管道)") + console_row(true, "z", kOneCell));
         EXPECT_EQ(files_below(d / "out"), (Files{"_run.json", "_summary.md", "a.report.md", "a.vrg", "z.report.md", "z.vrg"}));
       }},
      {"--keep-going: the bad template in the middle is a failed row and the run reaches its end",
       bad_in_the_middle,
       {"src", "-o", "out", "-k"}, {}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         EXPECT_EQ(r.err, "");
         // The row gives the template's file name and the reason, including the value that could
         // not be read.
         EXPECT_NE(r.out.find(console_row(false, "m.cpt", "转换异常:单元格属性 c 不是整数:'x'")), std::string::npos) << r.out;
         EXPECT_EQ(files_below(d / "out"),
                   (Files{"_issues.csv", "_issues.txt", "_run.json", "_summary.md", "a.report.md", "a.vrg", "z.report.md", "z.vrg"}));
         EXPECT_NE(test::read_file(d / "out/_summary.md").find("成功 2 / 失败 1\n"), std::string::npos);
       }},
      {"without --keep-going the same run ends at the bad template and names it",
       bad_in_the_middle,
       {"src", "-o", "out"}, {}, 1,
       [](const test::TempDir& d, const test::RunResult& r) {
         // The same reason now goes to the error output, with the template's path in front of it.
         EXPECT_EQ(r.err, "lorvex-import: 错误:src/m.cpt:单元格属性 c 不是整数:'x'\n");
         // The result table is printed at the end of a run, which this one does not reach.
         EXPECT_EQ(r.out, "");
         // What was written before the failure stays. The template after it is not converted, and
         // no summary or record is written.
         EXPECT_EQ(files_below(d / "out"), (Files{"a.report.md", "a.vrg"}));
       }},
  };
}

// Settings that are not what the converter reads end the run before anything
// is written, with one line naming the key and what it expects.
std::vector<Case> settings_cases() {
  // Each pair is a settings text and the message it must produce. The limits named in the messages
  // are inclusive: 401 is refused for a largest value of 400. The font_size_min row sets one key
  // alone and fails against the other's default, 28.
  const std::pair<const char*, const char*> errors[] = {
      {R"({"connection_map": {"ERP": {"nam": "x"}}})", R"(connection_map 的「ERP」应为文本或 {"name": 文本},实际为 {"nam":"x"})"},
      {R"({"connection_map": ["ERP"]})", R"(connection_map 应为对象(源连接名 → 数据源名),实际为 ["ERP"])"},
      {R"({"font_name_map": {"arial": 1}})", R"(font_name_map 的「arial」应为文本,实际为 1)"},
      {R"({"trim_empty": "no"})", R"(trim_empty 应为布尔值 true 或 false,实际为 "no")"},
      {R"({"cell_padding": -1})", R"(cell_padding 应为不小于 0 且不大于 100 的数,实际为 -1)"},
      {R"({"cell_padding": 1e300})", R"(cell_padding 应为不小于 0 且不大于 100 的数,实际为 1e+300)"},
      {R"({"length_divisor": 0})", R"(length_divisor 应为不小于 1 且不大于 1000000000 的数,实际为 0)"},
      {R"({"length_divisor": 1e-300})", R"(length_divisor 应为不小于 1 且不大于 1000000000 的数,实际为 1e-300)"},
      {R"({"font_size_divisor": "8"})", R"(font_size_divisor 应为不小于 0.01 且不大于 10000 的数,实际为 "8")"},
      {R"({"font_size_max": 401})", R"(font_size_max 应为不小于 1 且不大于 400 的数,实际为 401)"},
      {R"({"max_grid_positions": -5})", R"(max_grid_positions 应为不小于 1 的整数,实际为 -5)"},
      {R"({"max_grid_positions": 0.5})", R"(max_grid_positions 应为不小于 1 的整数,实际为 0.5)"},
      {R"({"font_size_min": 30})", R"(font_size_min 应不大于 font_size_max,实际为 30 与 28)"},
      {R"({"default_font_family": null})", R"(default_font_family 应为文本,实际为 null)"},
  };
  std::vector<Case> cases;
  for (const auto& [json, message] : errors) {
    cases.push_back({"a settings error",
                     [json = std::string(json)](const test::TempDir& d) {
                       // The template is a good one, so the settings are the sole reason for the
                       // run to fail.
                       test::write_file(d / "t.cpt", one_sheet("v"));
                       test::write_file(d / "cfg.json", json);
                     },
                     {"t.cpt", "-o", "out", "-c", "cfg.json"}, {}, 1,
                     [message = std::string(message)](const test::TempDir& d, const test::RunResult& r) {
                       // The complete error output is compared, so a second line or a stack of
                       // follow-up errors would fail the case.
                       EXPECT_EQ(r.err, "lorvex-import: 错误:配置文件 cfg.json:" + message + "\n");
                       EXPECT_EQ(r.out, "");
                       // The settings are read before the output folder is created.
                       EXPECT_FALSE(test::file_exists(d / "out"));
                     }});
  }
  cases.push_back({"an unknown key is a warning and the run goes on",
                   [](const test::TempDir& d) {
                     test::write_file(d / "t.cpt", one_sheet("v"));
                     // The key is misspelled on purpose. It is reported by name because it would
                     // otherwise go unnoticed that the setting has no effect.
                     test::write_file(d / "cfg.json", R"({"tirm_empty": false})");
                   },
                   {"t.cpt", "-o", "out", "-c", "cfg.json"}, {}, 0,
                   [](const test::TempDir& d, const test::RunResult& r) {
                     EXPECT_EQ(r.err, "lorvex-import: 警告:配置文件 cfg.json 中的设置项 tirm_empty 未知,不起作用\n");
                     EXPECT_TRUE(test::file_exists(d / "out/t.vrg"));
                   }});
  cases.push_back({"a settings file that does not exist gives the defaults and says so",
                   [](const test::TempDir& d) { test::write_file(d / "t.cpt", one_sheet("v")); },
                   {"t.cpt", "-o", "out", "-c", "none.json"}, {}, 0,
                   [](const test::TempDir& d, const test::RunResult& r) {
                     // A missing settings file is milder than a faulty one: a warning, and the run
                     // continues with status 0.
                     EXPECT_EQ(r.err, "lorvex-import: 警告:配置文件 none.json 不存在,使用默认设置\n");
                     // The padding of 2 is the default value, which shows that the defaults really
                     // were used.
                     EXPECT_NE(test::read_file(d / "out/t.vrg").find("leftPadding=\"2\""), std::string::npos);
                   }});
  return cases;
}

// Runs each case in turn: set up the inputs, start the program, compare its status, then look at
// the files.
TEST(SafeOutputs, EveryCaseThroughTheCommandLine) {
  std::vector<Case> cases;
  for (auto part : {collision_cases, write_failure_cases, name_and_text_cases, input_cases, settings_cases}) {
    // The temporary list lives until the inner loop ends, so its cases can be moved out and not
    // copied.
    for (Case& c : part()) cases.push_back(std::move(c));
  }
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    test::TempDir dir;
    // The inputs are written by the test itself, before the limits apply. They may therefore be
    // larger than the program is allowed to write.
    tc.setup(dir);
    std::vector<std::string> argv = {LORVEX_IMPORT_BIN};
    argv.insert(argv.end(), tc.args.begin(), tc.args.end());
    test::RunResult r = test::run_program(argv, dir.path(), tc.limits);
    // A wrong status does not stop the case. The file checks still run and show what the program
    // left behind.
    EXPECT_EQ(r.status, tc.status) << r.err;
    tc.check(dir, r);
  }
}

}  // namespace
}  // namespace lorvex
