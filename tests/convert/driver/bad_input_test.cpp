// Broken and hostile inputs through the command line: for each, the row the
// run prints or the one-line error that ends it (naming the template), and the
// exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "convert/text/utf8.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

using test::report;
using test::text_cell;
using test::workbook;

// Writes broken templates and settings files into one temporary folder, runs the command-line
// program there once per table entry and compares exit status, standard output and standard error
// in full. Small builders produce the file contents and others the expected console text, so a
// case is little more than a file name and a message. The cases share the folder, and the
// documents left by the UTF-16 and GBK runs are read back after the loop.
const std::string kSales = "\xE9\x94\x80\xE5\x94\xAE";  // 销售 in UTF-8
const std::string kSalesGbk = "\xCF\xFA\xCA\xDB";         // 销售 in GBK

// A sheet with one text cell; attrs are the cell's attributes.
std::string one_cell(const std::string& text, const std::string& attrs = "r=\"0\" c=\"0\"") {
  // Text and attributes go in unescaped and unconverted, so a caller can plant GBK bytes or a lone
  // 0xE9 inside otherwise sound XML.
  return "<Report name=\"s\"><CellElementList><C " + attrs + "><O>" + text + "</O></C></CellElementList></Report>";
}

// The declaration is just a label: the body is not converted to the encoding it names. GBK text
// has to arrive as GBK bytes, and the UTF-16 template is built as UTF-8 and then converted whole
// by utf16le.
std::string with_declaration(const std::string& encoding, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><WorkBook>" + body + "</WorkBook>";
}

// UTF-16LE with a byte-order mark (the text has no characters beyond the BMP).
std::string utf16le(const std::string& utf8_text) {
  std::string out = "\xFF\xFE";
  // The loop has no step of its own because decode moves i past the character it reads.
  for (std::size_t i = 0; i < utf8_text.size();) {
    char32_t cp = utf8::decode(utf8_text, i);
    // Low byte first, to agree with the mark: 销 is U+9500 and becomes 00 95.
    out.push_back(static_cast<char>(cp & 0xFF));
    out.push_back(static_cast<char>(cp >> 8));
  }
  return out;
}

// The deep chain stands beside a valid report, so depth is the one thing wrong with the template.
// Opening and closing tags match in number, which keeps the XML well-formed at any depth.
std::string nested(int depth) {
  std::string open;
  std::string close;
  for (int i = 0; i < depth; ++i) {
    open += "<X>";
    close += "</X>";
  }
  return workbook(report("s", text_cell(0, 0, "v")) + open + close);
}

// Pads by bytes, which equals columns while names are ASCII, as they are in the table: far gets 31
// spaces plus the separating one.
std::string console_row(bool ok, const std::string& name, const std::string& rest) {
  std::string padded = name;
  if (padded.size() < 34) padded.append(34 - padded.size(), ' ');
  return std::string(ok ? "  ✓ " : "  ✗ ") + padded + " " + rest + "\n";
}

// The one file and one report are fixed in the text, so this suits runs on a single template that
// gives a single row.
std::string totals(int ok, int failed) {
  return "转换完成:成功 " + std::to_string(ok) + " / 失败 " + std::to_string(failed) + "(输入 1 个文件,展开 1 张报表)\n";
}

struct Case {
  const char* name;
  std::vector<std::string> args;  // run in a folder holding the files below
  // 0 also for a run whose template became a failed row; 1 when an error ends the run, and then
  // out is empty and err holds the message.
  int status;
  std::string out;  // the whole standard output
  std::string err;  // the whole standard error
};

test::RunResult run(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {LORVEX_IMPORT_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_program(argv, cwd);
}

TEST(BadInput, EveryBrokenInputEndsWithItsRowOrMessage) {
  test::TempDir dir;
  const std::string good = workbook(one_cell("v"));
  // garbage.cpt states its length, 16, because its bytes contain zeros and a plain literal would
  // end at the first one. truncated.cpt stops after "<O", in the middle of a start tag.
  const std::map<std::string, std::string> files = {
      {"empty.cpt", ""},
      {"garbage.cpt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"truncated.cpt", good.substr(0, good.find("<O>") + 2)},
      {"malformed.cpt", "<WorkBook><Report></WorkBook>"},
      {"klingon.cpt", with_declaration("x-klingon", one_cell("v"))},
      {"undeclared.cpt", "<WorkBook>" + one_cell("caf\xE9") + "</WorkBook>"},
      {"utf16.cpt", utf16le(with_declaration("UTF-16", one_cell(kSales)))},
      {"gbk.cpt", with_declaration("GBK", one_cell(kSalesGbk))},
      {"coordinate.cpt", workbook("<Report><CellElementList><C r=\"2.5\" c=\"0\"><O>v</O></C></CellElementList></Report>")},
      {"bounds.cpt", workbook(one_cell("v") +
                              "<ReportParameterAttr><Widget class=\"com.fr.form.ui.container.WAbsoluteLayout$BoundsWidget\">"
                              "<InnerWidget class=\"com.fr.form.ui.TextEditor\"><WidgetName name=\"p\"/></InnerWidget>"
                              "<BoundsAttr x=\"12px\" y=\"0\" width=\"80\" height=\"21\"/></Widget></ReportParameterAttr>")},
      {"nocontent.cpt", workbook("<Report name=\"s\"><CellElementList><C r=\"0\" c=\"0\"/></CellElementList></Report>")},
      {"wide.cpt", workbook(one_cell("v", "r=\"0\" c=\"0\" cs=\"1000000000\""))},
      {"far.cpt", workbook(one_cell("v", "r=\"2000000000\" c=\"0\""))},
      {"deep.cpt", nested(100'000)},
      {"bad.json", "{oops"},
      {"list.json", "[1, 2]"},
      {"deep.json", "{\"cell_padding\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}"},
      {"untrimmed.json", "{\"trim_empty\": false}"},
      {"blocker", "a file where a folder should be"},
  };
  for (const auto& [name, bytes] : files) test::write_file(dir / name, bytes);
  std::filesystem::create_symlink("loop.cpt", dir / "loop.cpt");  // unreadable, even for root

  // The name is passed as the console prints it: with .cpt when the XML could not be parsed,
  // without it when the template was read but had no content.
  auto failed_row = [](const std::string& name, const std::string& error) {
    return totals(0, 1) + console_row(false, name, error);
  };
  auto error = [](const std::string& msg) { return "lorvex-import: 错误:" + msg + "\n"; };
  const std::string xml = "XML 解析失败:";
  // Positions in the messages follow from the builders: in undeclared.cpt 65 bytes stand before
  // the stray 0xE9 (10 for WorkBook, 17 + 17 + 15 + 3 for the tags down to O, 3 for caf), hence
  // column 66. Rows count from 0, so the cell at r=2000000000 needs 2000000001 rows; that breaks
  // the grid limit when trim_empty is off, while the default settings convert the same file as one
  // cell.
  const std::vector<Case> cases = {
      {"empty file", {"empty.cpt"}, 0, failed_row("empty.cpt", xml + "No document element found: line 1, column 1"), ""},
      {"binary garbage", {"garbage.cpt"}, 0, failed_row("garbage.cpt", xml + "invalid UTF-8 byte sequence: line 1, column 1"), ""},
      {"truncated template", {"truncated.cpt"}, 0, failed_row("truncated.cpt", xml + "Error parsing start element tag: line 3, column 51"), ""},
      {"not well-formed", {"malformed.cpt"}, 0, failed_row("malformed.cpt", xml + "Start-end tags mismatch: line 1, column 21"), ""},
      {"unknown encoding", {"klingon.cpt"}, 0, failed_row("klingon.cpt", xml + "unknown encoding \"x-klingon\": line 1, column 1"), ""},
      {"undeclared encoding", {"undeclared.cpt"}, 0, failed_row("undeclared.cpt", xml + "invalid UTF-8 byte sequence: line 1, column 66"), ""},
      {"UTF-16 template", {"utf16.cpt", "-o", "o16"}, 0, totals(1, 0) + console_row(true, "utf16", "单元格1    待人工0  降级0 "), ""},
      {"GBK template", {"gbk.cpt", "-o", "ogbk"}, 0, totals(1, 0) + console_row(true, "gbk", "单元格1    待人工0  降级0 "), ""},
      {"non-integer coordinate", {"coordinate.cpt"}, 1, "", error("coordinate.cpt:单元格属性 r 不是整数:'2.5'")},
      {"non-numeric BoundsAttr", {"bounds.cpt"}, 1, "", error("bounds.cpt:BoundsAttr 属性 x 不是数字:'12px'")},
      {"missing input", {"missing.cpt"}, 1, "", error("missing.cpt:无法读取文件:No such file or directory")},
      {"unreadable input", {"loop.cpt"}, 1, "", error("loop.cpt:无法读取文件:Too many levels of symbolic links")},
      {"output folder", {"far.cpt", "-o", "blocker/out"}, 1, "", error("无法创建输出目录 blocker/out:Not a directory")},
      {"settings not JSON", {"far.cpt", "-c", "bad.json"}, 1, "",
       error("配置文件 bad.json 不是有效的 JSON:[json.exception.parse_error.101] parse error at line 1, column 2: "
             "syntax error while parsing object key - invalid literal; last read: '{o'; expected string literal")},
      {"settings not an object", {"far.cpt", "-c", "list.json"}, 1, "", error("配置文件 list.json 的顶层不是 JSON 对象")},
      {"settings nested too deep", {"far.cpt", "-c", "deep.json"}, 1, "", error("配置文件 deep.json 嵌套超过 64 层")},
      {"no content", {"nocontent.cpt"}, 0, failed_row("nocontent", "无内容 sheet"), ""},
      {"oversized grid", {"wide.cpt"}, 1, "", error("wide.cpt:网格过大:1 行 × 1000000000 列,超过上限 10000000 个位置")},
      {"a far cell alone, trimmed", {"far.cpt", "-o", "ofar"}, 0, totals(1, 0) + console_row(true, "far", "单元格1    待人工0  降级0 "), ""},
      {"the far cell untrimmed", {"far.cpt", "-c", "untrimmed.json"}, 1, "",
       error("far.cpt:网格过大:2000000001 行 × 1 列,超过上限 10000000 个位置")},
      {"elements nested too deep", {"deep.cpt"}, 1, "", error("deep.cpt:模板元素嵌套超过 256 层,无法转换")},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    test::RunResult r = run(tc.args, dir.path());
    EXPECT_EQ(r.status, tc.status);
    EXPECT_EQ(r.out, tc.out);
    EXPECT_EQ(r.err, tc.err);
  }
  // Both encodings reach the document as the same text.
  for (const char* doc : {"o16/utf16.vrg", "ogbk/gbk.vrg"}) {
    // kSales is UTF-8, so the GBK bytes CF FA CA DB and the UTF-16 units must both have been
    // converted on the way.
    EXPECT_NE(test::read_file(dir / doc).find("<![CDATA[" + kSales + "]]>"), std::string::npos) << doc;
  }
}

// A file without read permission; root reads it anyway, so the case only runs
// for other users (the symbolic-link loop above covers root).
TEST(BadInput, FileWithoutReadPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
  test::TempDir dir;
  test::write_file(dir / "locked.cpt", workbook(one_cell("v")));
  // Permissions go after the content is written, since mode 0 would refuse the write as well.
  chmod((dir / "locked.cpt").c_str(), 0);
  test::RunResult r = run({"locked.cpt"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lorvex-import: 错误:locked.cpt:无法读取文件:Permission denied\n");
}

}  // namespace
}  // namespace lorvex
