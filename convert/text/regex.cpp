// The one wrapper around PCRE2 (8-bit, UTF + UCP, JIT).
#define PCRE2_CODE_UNIT_WIDTH 8
#include "convert/text/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <stdexcept>

namespace lorvex {

namespace {

// Passing either limit makes pcre2_match return a negative code other than "no match", which run
// turns into RegexLimitError.
constexpr uint32_t kMatchLimit = 50'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;

// Per-thread matching resources: a JIT stack larger than PCRE2's default, a
// match context carrying it and the limits, and match data reused by every
// match of the thread (grown when a pattern has more groups).
struct ThreadContext {
  pcre2_match_context* mctx = nullptr;
  pcre2_jit_stack* stack = nullptr;
  pcre2_match_data* data = nullptr;
  uint32_t data_pairs = 0;
  ThreadContext() {
    mctx = pcre2_match_context_create(nullptr);
    // The stack starts at 64 KiB and may grow to 16 MiB. With a null callback, the assign call
    // below takes its last argument as the stack itself.
    stack = pcre2_jit_stack_create(64 * 1024, 16 * 1024 * 1024, nullptr);
    if (mctx && stack) pcre2_jit_stack_assign(mctx, nullptr, stack);
    if (mctx) {
      pcre2_set_match_limit(mctx, kMatchLimit);
      pcre2_set_depth_limit(mctx, kDepthLimit);
    }
  }
  ~ThreadContext() {
    if (data) pcre2_match_data_free(data);
    if (stack) pcre2_jit_stack_free(stack);
    if (mctx) pcre2_match_context_free(mctx);
  }
  // Returns a block with room for at least the given pairs. The floor of 16 lets patterns with up
  // to 15 groups share one block without a new allocation. The next match on the thread overwrites
  // it and a larger request frees it, so no pointer into it may be kept from one match to the
  // next.
  pcre2_match_data* match_data(std::size_t pairs) {
    if (!data || data_pairs < pairs) {
      if (data) pcre2_match_data_free(data);
      data_pairs = static_cast<uint32_t>(std::max<std::size_t>(pairs, 16));
      data = pcre2_match_data_create(data_pairs, nullptr);
      if (!data) throw std::bad_alloc();
    }
    return data;
  }
};

ThreadContext& thread_context() {
  // A JIT stack and a match data block cannot serve two matches at once, so each thread gets its
  // own, built on first use and freed when the thread ends.
  thread_local ThreadContext ctx;
  return ctx;
}

}  // namespace

// The offsets are copied but subject_ stays a view, so the text must outlive the match. Inline
// slots past 2 * pairs are left unset; an empty heap_ is what sends ov() to the inline array.
Match::Match(std::string_view subject, const std::size_t* offsets, std::size_t pairs)
    : subject_(subject), pairs_(pairs) {
  if (pairs <= kInlinePairs) {
    std::copy(offsets, offsets + 2 * pairs, inline_);
  } else {
    heap_.assign(offsets, offsets + 2 * pairs);
  }
}

std::string_view Match::str(std::size_t i) const {
  if (!matched(i)) return {};
  return subject_.substr(ov(2 * i), ov(2 * i + 1) - ov(2 * i));
}

// The range check must come first, since ov() has none of its own. For an unset group start() and
// end() return npos, so ask here before using them.
bool Match::matched(std::size_t i) const { return i < pairs_ && ov(2 * i) != std::string_view::npos; }

Regex::Regex(std::string_view pattern, uint32_t flags) : pattern_(pattern) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (flags & icase) options |= PCRE2_CASELESS;
  if (flags & dotall) options |= PCRE2_DOTALL;
  if (flags & multiline) options |= PCRE2_MULTILINE;
  int err = 0;
  PCRE2_SIZE erroff = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options, &err, &erroff, nullptr);
  // A throw here leaks nothing: there is no compiled code yet, and the destructor does not run for
  // a half-built object.
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    throw std::logic_error("bad pattern /" + pattern_ + "/ at " + std::to_string(erroff) + ": " +
                           reinterpret_cast<const char*>(buf));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when unavailable
  code_ = code;
  uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  // Pair 0 is the whole match, so /(a)(b)/ has 2 captures and 3 pairs.
  pairs_ = captures + 1;
}

Regex::~Regex() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

// The searching methods all end up here. The whole subject is passed along with start, so a
// lookbehind sees the text before start, and ^ without multiline still means the beginning of the
// text. A start equal to the size is allowed, because an empty match can sit at the end.
std::optional<Match> Regex::run(std::string_view s, std::size_t start, uint32_t options) const {
  if (start > s.size()) return std::nullopt;
  auto* code = static_cast<pcre2_code*>(code_);
  ThreadContext& ctx = thread_context();
  pcre2_match_data* md = ctx.match_data(pairs_);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), start,
                       options | PCRE2_NO_UTF_CHECK, md, ctx.mctx);
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, sizeof buf);
    throw RegexLimitError(std::string("文本过于复杂,无法可靠改写(正则匹配失败:") +
                          reinterpret_cast<const char*>(buf) + ")");
  }
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  std::vector<std::size_t> spill;
  std::size_t inline_offsets[2 * 16];
  std::size_t* offsets = inline_offsets;
  if (pairs_ > 16) {
    spill.resize(2 * pairs_);
    offsets = spill.data();
  }
  // Groups beyond the last one that took part are unset as well.
  const std::size_t set = static_cast<std::size_t>(rc);
  // rc is one more than the highest group that took part: /(a)|(b)/ on "a" gives rc 2 with pairs_
  // 3, so slots 4 and 5 (group 2) become npos.
  for (std::size_t i = 0; i < 2 * pairs_; ++i) {
    offsets[i] = (i / 2 >= set || ov[i] == PCRE2_UNSET) ? std::string_view::npos : static_cast<std::size_t>(ov[i]);
  }
  // The result no longer depends on the thread's shared match data, so a callback may run other
  // patterns between two matches.
  return Match(s, offsets, pairs_);
}

std::optional<Match> Regex::search(std::string_view s, std::size_t start) const { return run(s, start, 0); }

std::optional<Match> Regex::match_at(std::string_view s, std::size_t pos) const {
  return run(s, pos, PCRE2_ANCHORED);
}

bool Regex::full_match(std::string_view s) const {
  // Anchoring the end makes PCRE2 backtrack until a match reaches it: /a|ab/ accepts "ab",
  // although a plain search would stop at "a".
  auto m = run(s, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
  return m.has_value();
}

namespace {

// Byte length of the character starting at i (at least 1).
std::size_t char_len(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // The clamp keeps the position from passing the end of the text.
  return std::min(n, s.size() - i);
}

}  // namespace

void Regex::for_each_match(std::string_view s, std::size_t max_count,
                           const std::function<void(Match&&)>& fn) const {
  std::size_t pos = 0;
  std::size_t count = 0;
  bool last_empty = false;
  while (pos <= s.size() && count < max_count) {
    std::optional<Match> m;
    if (last_empty) {
      // After an empty match, look for a non-empty one at the same place first,
      // then move on by one character: an empty match never repeats at one
      // place, and "x*" over "abxd" gives -a-b--d-.
      m = run(s, pos, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED);
      if (!m) {
        if (pos >= s.size()) break;
        pos += char_len(s, pos);
        last_empty = false;
        continue;
      }
    } else {
      m = run(s, pos, 0);
      if (!m) break;
    }
    // The offsets are read before the match is moved into fn below.
    last_empty = m->start() == m->end();
    pos = m->end();
    ++count;
    fn(std::move(*m));
  }
}

std::vector<Match> Regex::find_all(std::string_view s) const {
  std::vector<Match> out;
  for_each_match(s, SIZE_MAX, [&](Match&& m) { out.push_back(std::move(m)); });
  return out;
}

void Regex::for_each(std::string_view s, const std::function<void(const Match&)>& fn) const {
  for_each_match(s, SIZE_MAX, [&](Match&& m) { fn(m); });
}

std::string Regex::replace(std::string_view s, const std::function<std::string(const Match&)>& fn,
                           std::size_t max_count) const {
  std::string out;
  // End of the last replaced match: the text from here to the next match is copied unchanged, and
  // the tail follows after the loop.
  std::size_t copied = 0;
  bool any = false;
  for_each_match(s, max_count, [&](Match&& m) {
    if (!any) out.reserve(s.size());
    any = true;
    out.append(s.substr(copied, m.start() - copied));
    out.append(fn(m));
    copied = m.end();
  });
  if (!any) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

std::string Regex::replace(std::string_view s, std::string_view with, std::size_t max_count) const {
  // The text is inserted literally; a "$1" in it is not expanded.
  return replace(s, [with](const Match&) { return std::string(with); }, max_count);
}

}  // namespace lorvex
