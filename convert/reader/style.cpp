// Cell styles of the workbook's style list.

#include "convert/reader/style.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "convert/reader/class_name.h"
#include "convert/reader/numbers.h"
#include "convert/text/utf8.h"

namespace lorvex {

namespace {

// An optional leading "-" and ASCII digits, nothing else. Values beyond the
// 64-bit range saturate: the size clamps downstream anyway.
std::optional<int64_t> minus_digits(std::string_view s) {
  std::size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  bool neg = i == 1;
  if (i == s.size()) return std::nullopt;
  uint64_t v = 0;
  bool big = false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    if (!big) {
      // Checked before the step: v * 10 could wrap past 2^64 and look small.
      constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
      uint64_t digit = static_cast<uint64_t>(s[i] - '0');
      if (v > (kMax - digit) / 10) {
        big = true;
      } else {
        v = v * 10 + digit;
      }
    }
  }
  if (big) return neg ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}


// The colour text a colour-holding element carries: the first FineColor at or
// below it decides when there is one (its colour may be missing); otherwise the
// element's own `attr_name` attribute, the form older designers write.
// `found` is false when neither form is present, so the caller keeps what it had.
struct ColourSource {
  bool found = false;
  OptText color;
};

ColourSource colour_of(xml::Node el, const char* attr_name) {
  if (xml::Node fine = xml::first_descendant(el, "FineColor", true)) return {true, xml::attr(fine, "color")};
  if (auto a = xml::attr(el, attr_name)) return {true, a};
  return {};
}

std::string last_class_segment(xml::Node el) { return simple_class_name(xml::attr_view(el, "class")); }

void read_format(xml::Node fmt, Style& out) {
  std::string seg = last_class_segment(fmt);
  std::string pattern = utf8::trim(xml::whole_text(fmt));
  const char* type = nullptr;
  if (utf8::contains(seg, "DateFormat")) {
    type = "date";
  } else if (utf8::contains(seg, "Percent") || (!pattern.empty() && utf8::contains(pattern, "%"))) {
    type = "percent";
  } else if (utf8::contains(seg, "Decimal") || utf8::contains(seg, "Number")) {
    type = "number";
  }
  if (!type) return;
  out.fmt_type = type;
  out.fmt_pattern = std::move(pattern);
}

void read_font(xml::Node font, Style& out) {
  out.fontFamily = xml::attr(font, "name");
  if (auto style = xml::attr(font, "style")) {
    if (auto bits = low_style_bits(*style)) {
      out.bold = (*bits & 1u) != 0;
      out.italic = (*bits & 2u) != 0;
    }
  }
  if (auto size = xml::attr(font, "size")) {
    if (auto n = minus_digits(*size)) out.fontSize = *n;
  }
  // Older templates carry the text colour as an attribute; a FineColor child,
  // where present, is the newer form and wins.
  if (auto fg = xml::attr(font, "foreground")) out.foreColor = fg;
  for (xml::Node fg : xml::children(font, "foreground")) {
    if (xml::Node fine = xml::first_descendant(fg, "FineColor", true)) out.foreColor = xml::attr(fine, "color");
  }
}

void read_border(xml::Node border, Style& out) {
  for (xml::Node side : xml::child_elements(border)) {
    std::string_view tag = xml::local_name(side);
    const char* key = tag == "Top" ? "top" : tag == "Bottom" ? "bottom" : tag == "Left" ? "left" : tag == "Right" ? "right" : nullptr;
    if (!key) continue;
    BorderSide entry;
    if (auto st = xml::attr(side, "style")) entry.style = *st;
    entry.color = colour_of(side, "color").color;
    out.borders.set(key, std::move(entry));
  }
}

}  // namespace

Style parse_style(xml::Node st) {
  Style out;
  if (auto code = xml::attr(st, "horizontal_alignment")) out.halign = halign_of_code(*code);
  for (xml::Node child : xml::child_elements(st)) {
    std::string_view tag = xml::local_name(child);
    if (tag == "Format") {
      read_format(child, out);
    } else if (tag == "FRFont") {
      read_font(child, out);
    } else if (tag == "Background") {
      if (xml::attr_view(child, "name") != "ColorBackground") continue;
      ColourSource src = colour_of(child, "color");
      if (src.found) out.backgroundColor = std::move(src.color);
    } else if (tag == "Border") {
      read_border(child, out);
    }
  }
  return out;
}

}  // namespace lorvex
