// Parsing template bytes into a pugixml document, honouring the document's encoding declaration.

#include "convert/reader/xml_source.h"

#include <iconv.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "convert/reader/errors.h"
#include "convert/text/regex.h"
#include "convert/text/utf8.h"

namespace lorvex {

namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

// pugixml keeps a document in pages of about 32 KB. Taken from the heap, a page
// that the reader gives back in the middle of a large sheet (xml::release)
// would stay with the process and the sheet's records could not use it; mapped
// on its own, it goes back to the system at once. Mapping costs a system call
// per page, so only a large template's pages are mapped; small blocks, and
// every block of a small template, stay on the heap.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);
constexpr std::size_t kOwnMappingFrom = 16 * 1024;
constexpr std::size_t kLargeTemplate = 1024 * 1024;

struct BlockHeader {
  std::size_t total;
  bool mapped;
};
static_assert(sizeof(BlockHeader) <= kBlockHeader);

// Set while this thread parses a large template.
thread_local bool parsing_large_template = false;

struct LargeTemplateScope {
  explicit LargeTemplateScope(std::size_t bytes) : previous(parsing_large_template) {
    parsing_large_template = is_large_template(bytes);
  }
  ~LargeTemplateScope() { parsing_large_template = previous; }
  bool previous;
};

void* allocate_xml_memory(std::size_t size) {
  const std::size_t total = size + kBlockHeader;
  const bool mapped = parsing_large_template && total >= kOwnMappingFrom;
  void* base = nullptr;
  if (mapped) {
    base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
  } else {
    base = std::malloc(total);
    if (!base) return nullptr;
  }
  *static_cast<BlockHeader*>(base) = BlockHeader{total, mapped};
  return static_cast<char*>(base) + kBlockHeader;
}

void deallocate_xml_memory(void* block) {
  if (!block) return;
  char* base = static_cast<char*>(block) - kBlockHeader;
  const BlockHeader header = *reinterpret_cast<BlockHeader*>(base);
  if (header.mapped) {
    ::munmap(base, header.total);
  } else {
    std::free(base);
  }
}

// Installed before main, so every document of the process, on every thread,
// is allocated and freed by the same pair.
[[maybe_unused]] const bool kXmlMemoryInstalled = [] {
  pugi::set_memory_management_functions(allocate_xml_memory, deallocate_xml_memory);
  return true;
}();

// "line L, column C" of a byte offset in UTF-8 text; the column counts characters.
std::string where(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t col = utf8::length(text.substr(line_start, offset - line_start)) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

enum class Family { utf8, wide, latin1, other };

bool starts_with_bytes(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Strings pugixml builds from UTF-16/32 can carry code points that are not valid
// in UTF-8 (lone surrogates, values past U+10FFFF); replace them so every text
// the converter sees is valid.
void sanitize_tree(pugi::xml_node root) {
  for (pugi::xml_node n = root; n;) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      if (!utf8::is_valid(n.value())) n.set_value(utf8::sanitize(n.value()).c_str());
    }
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      if (!utf8::is_valid(a.value())) a.set_value(utf8::sanitize(a.value()).c_str());
    }
    if (n.type() == pugi::node_element && !utf8::is_valid(n.name())) {
      n.set_name(utf8::sanitize(n.name()).c_str());
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
}

std::string convert_with_iconv(const std::string& bytes, const std::string& encoding) {
  iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw XmlParseError("unknown encoding \"" + encoding + "\": line 1, column 1");
  }
  std::string out;
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t done = 0;
  while (in_left > 0) {
    char* dst = out.data() + done;
    std::size_t out_left = out.size() - done;
    std::size_t rc = iconv(cd, &in, &in_left, &dst, &out_left);
    done = out.size() - out_left;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    std::size_t bad = bytes.size() - in_left;
    iconv_close(cd);
    out.resize(done);
    throw XmlParseError("cannot decode byte " + std::to_string(bad) + " as " + encoding + ": " +
                        where(out, out.size()));
  }
  iconv_close(cd);
  out.resize(done);
  return out;
}

// The encoding named by an XML declaration at the start of 8-bit text, lower-cased.
std::string declared_encoding(std::string_view s) {
  if (!starts_with_bytes(s, "<?xml")) return "";
  std::size_t end = s.find("?>");
  if (end == std::string_view::npos || end > 1024) return "";
  std::string decl(s.substr(0, end));
  if (!utf8::is_valid(decl)) return "";
  static const Regex enc(R"(\sencoding\s*=\s*["']([A-Za-z][A-Za-z0-9._:-]*)["'])");
  auto m = enc.search(decl);
  return m ? utf8::ascii_lower(m->str(1)) : "";
}

void load(pugi::xml_document& doc, const std::string& text, pugi::xml_encoding encoding, bool utf8_text) {
  pugi::xml_parse_result res = doc.load_buffer(text.data(), text.size(), kParseOptions, encoding);
  if (!res) {
    std::string pos = utf8_text ? where(text, static_cast<std::size_t>(res.offset))
                                : "offset " + std::to_string(res.offset);
    throw XmlParseError(std::string(res.description()) + ": " + pos);
  }
}

}  // namespace

bool is_large_template(std::size_t bytes) { return bytes >= kLargeTemplate; }

void parse_xml_bytes(std::string bytes, pugi::xml_document& doc) {
  const LargeTemplateScope scope(bytes.size());
  std::string_view s = bytes;
  if (starts_with_bytes(s, "\xEF\xBB\xBF")) {
    bytes.erase(0, 3);
    s = bytes;
  } else if (starts_with_bytes(s, std::string_view("\xFE\xFF", 2)) || starts_with_bytes(s, std::string_view("\xFF\xFE", 2)) ||
             starts_with_bytes(s, std::string_view("\0\0\xFE\xFF", 4)) ||
             starts_with_bytes(s, std::string_view("\0\0\0<", 4)) || starts_with_bytes(s, std::string_view("<\0\0\0", 4)) ||
             starts_with_bytes(s, std::string_view("\0<\0?", 4)) || starts_with_bytes(s, std::string_view("<\0?\0", 4))) {
    load(doc, bytes, pugi::encoding_auto, false);
    sanitize_tree(doc);
    return;
  } else {
    std::string enc = declared_encoding(s);
    if (enc == "iso-8859-1" || enc == "latin1" || enc == "latin-1" || enc == "iso8859-1" || enc == "l1") {
      load(doc, bytes, pugi::encoding_latin1, false);
      return;
    }
    if (!enc.empty() && enc != "utf-8" && enc != "utf8" && enc != "us-ascii" && enc != "ascii" &&
        enc.rfind("utf-16", 0) != 0 && enc.rfind("utf-32", 0) != 0) {
      bytes = convert_with_iconv(bytes, enc);
    }
  }
  std::size_t bad = utf8::first_invalid(bytes);
  if (bad != std::string::npos) {
    throw XmlParseError("invalid UTF-8 byte sequence: " + where(bytes, bad));
  }
  load(doc, bytes, pugi::encoding_utf8, true);
}

}  // namespace lorvex
