#include "text/regex.hpp"

#include "text/utf8.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

#ifdef VELNOR_REGEX_STATS
#include <atomic>
#include <deque>
#include <mutex>
#endif

namespace velnor::text {

#ifdef VELNOR_REGEX_STATS
namespace {

struct PatternCounts {
  std::string pattern;
  bool caseless = false;
  std::atomic<std::uint64_t> calls{0};
  std::atomic<std::uint64_t> searches{0};
  std::atomic<std::uint64_t> matches{0};
  std::atomic<std::uint64_t> missed{0};
};

struct CountRegistry {
  std::mutex lock;
  std::deque<PatternCounts> rows;  // never shrinks: patterns hold pointers into it
};

CountRegistry& countRegistry() {
  static CountRegistry* registry = new CountRegistry;  // outlives every static pattern
  return *registry;
}

PatternCounts* countsFor(std::string_view pattern, bool caseless) {
  CountRegistry& registry = countRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  PatternCounts& row = registry.rows.emplace_back();
  row.pattern = std::string(pattern);
  row.caseless = caseless;
  return &row;
}

}  // namespace
#endif

// What every match of a pattern needs, read from the compiled pattern, so
// that a search of a text lacking it returns at once instead of starting the
// matcher (most searches fail). The tests are ones the matcher itself may
// make before it looks further, so they rule out only what it would.
struct Prechecks {
  // A lower bound on the characters of any match; a match's bytes are at
  // least as many, so a shorter rest of the text cannot match.
  std::size_t minLength = 0;
  // The pattern begins with "^" (not in multiline mode): a match starts at
  // byte 0, so a search from any later offset fails.
  bool startOfText = false;
  // The bytes a match can begin with (the bit of byte b is
  // firstBytes[b / 64] >> (b % 64)); unused when firstKnown is false.
  bool firstKnown = false;
  std::array<std::uint64_t, 4> firstBytes{};
  // A byte that every match holds, in either ASCII case.
  bool requiredKnown = false;
  unsigned char required = 0;
  unsigned char requiredOther = 0;

  bool first(unsigned char b) const { return ((firstBytes[b >> 6] >> (b & 63)) & 1) != 0; }
  void addFirst(unsigned char b) { firstBytes[b >> 6] |= std::uint64_t{1} << (b & 63); }
};

// PCRE2 reports a code unit that it matches caselessly without saying so,
// and does so for a class of both cases ("[pP]") in a pattern without the
// caseless option too; a reported ASCII letter is therefore taken in both
// cases. (No code unit it reports for UTF-8 stands for other bytes: a letter
// with case partners outside ASCII, such as "k" and the Kelvin sign, is
// matched by a property test that records no unit.)
unsigned char otherAsciiCase(unsigned char b) {
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 'a' + 'A');
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b - 'A' + 'a');
  return b;
}

// True when `pattern` has a "|" outside every group and class, or when its
// brackets cannot be followed (a "\Q" quote): then a leading "^" need not
// govern all of it.
bool hasTopLevelAlternatives(std::string_view pattern) {
  int depth = 0;
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char const c = pattern[i];
    if (c == '\\') {
      if (i + 1 < pattern.size() && (pattern[i + 1] == 'Q' || pattern[i + 1] == 'E')) return true;
      ++i;
    } else if (inClass) {
      if (c == ']') inClass = false;
    } else if (c == '[') {
      inClass = true;
      // A "]" first in the class (after an optional "^") is a literal.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') ++i;
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth == 0) {
      return true;
    }
  }
  return inClass || depth != 0;
}

// The first bytes PCRE2 recorded for `code`: its first code unit or its
// table of first code units. False when it recorded neither (a pattern that
// can match the empty string, one whose first item is a Unicode property
// test, an anchored one).
bool readFirstBytes(pcre2_code const* code, Prechecks& checks) {
  std::uint32_t all = 0;
  pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &all);
  if ((all & PCRE2_ANCHORED) != 0) return false;
  std::uint32_t type = 0;
  if (pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &type) != 0) return false;
  if (type == 1) {
    std::uint32_t unit = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODEUNIT, &unit) != 0 || unit > 0xFF) return false;
    auto const b = static_cast<unsigned char>(unit);
    checks.addFirst(b);
    checks.addFirst(otherAsciiCase(b));
    return true;
  }
  if (type != 0) return false;
  std::uint8_t const* bitmap = nullptr;
  if (pcre2_pattern_info(code, PCRE2_INFO_FIRSTBITMAP, &bitmap) != 0 || bitmap == nullptr) {
    return false;
  }
  for (unsigned b = 0; b < 256; ++b) {
    if ((bitmap[b / 8] >> (b % 8)) & 1) checks.addFirst(static_cast<unsigned char>(b));
  }
  return true;
}

// The first bytes of `probe` (a pattern, or an anchored pattern without its
// leading "^"), from a compilation without Unicode properties for \d, \s, \w
// and the POSIX classes, for which PCRE2 does record a table: those match the
// same ASCII characters either way, so the table holds every ASCII first byte
// of the pattern, and every byte from 0x80 up is added for the rest.
bool firstBytesWithoutProperties(std::string_view probe, std::uint32_t options, Prechecks& checks) {
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(probe.data()), probe.size(),
                    options & ~std::uint32_t{PCRE2_UCP}, &error, &errorOffset, nullptr);
  if (code == nullptr) return false;
  Prechecks found;
  bool const known = readFirstBytes(code, found);
  pcre2_code_free(code);
  if (!known) return false;
  for (unsigned b = 0x80; b < 256; ++b) found.addFirst(static_cast<unsigned char>(b));
  checks.firstBytes = found.firstBytes;
  return true;
}

Prechecks prechecksOf(pcre2_code const* code, std::string_view pattern, std::uint32_t options) {
  Prechecks checks;
  std::uint32_t length = 0;
  if (pcre2_pattern_info(code, PCRE2_INFO_MINLENGTH, &length) == 0) checks.minLength = length;
  std::uint32_t type = 0;
  if (pcre2_pattern_info(code, PCRE2_INFO_LASTCODETYPE, &type) == 0 && type == 1) {
    std::uint32_t unit = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_LASTCODEUNIT, &unit) == 0 && unit <= 0xFF) {
      checks.requiredKnown = true;
      checks.required = static_cast<unsigned char>(unit);
      checks.requiredOther = otherAsciiCase(checks.required);
    }
  }
  std::uint32_t all = 0;
  pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &all);
  std::string_view probe = pattern;
  if ((all & PCRE2_ANCHORED) != 0) {
    // Only the plain "^" of a pattern with one top-level alternative is
    // understood here ("\G" anchors at the offset, "^a|^b" has two).
    if (!pattern.starts_with('^') || (all & PCRE2_MULTILINE) != 0 ||
        hasTopLevelAlternatives(pattern)) {
      return checks;
    }
    checks.startOfText = true;
    probe = pattern.substr(1);
  } else if (readFirstBytes(code, checks)) {
    checks.firstKnown = true;
    return checks;
  }
  checks.firstKnown = firstBytesWithoutProperties(probe, options, checks);
  return checks;
}

class Regex::Impl {
 public:
  Impl(pcre2_code* compiled, Prechecks const& found) : code(compiled), checks(found) {}
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;
  ~Impl() { pcre2_code_free(code); }

  // The calling thread's match block, shared by every pattern; null when it
  // could not be allocated, in which case searches report no match.
  static pcre2_match_data* threadMatchData() {
    struct Holder {
      // Room for 16 offset pairs: the whole match and groups 1 to 15. The limits in search must
      // agree with this number.
      pcre2_match_data* data = pcre2_match_data_create(16, nullptr);
      Holder() = default;
      Holder(Holder const&) = delete;
      Holder& operator=(Holder const&) = delete;
      ~Holder() { pcre2_match_data_free(data); }
    };
    thread_local Holder holder;
    return holder.data;
  }

  pcre2_code* code;
  Prechecks checks;
#ifdef VELNOR_REGEX_STATS
  PatternCounts* counts = nullptr;
#endif
};

namespace {

std::uint32_t optionsFor(bool caseless) {
  return PCRE2_UTF | PCRE2_UCP | (caseless ? PCRE2_CASELESS : 0u);
}

pcre2_code* compile(std::string_view pattern, bool caseless) {
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   optionsFor(caseless), &error, &errorOffset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    std::string message = "velnor regex: ";
    message += reinterpret_cast<char const*>(buffer);
    message += " at offset ";
    message += std::to_string(errorOffset);
    message += " in: ";
    message += pattern;
    throw std::invalid_argument(message);
  }
  // A pattern the JIT cannot take is run by the interpreter with the same results.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

std::unique_ptr<Regex::Impl> compiled(std::string_view pattern, bool caseless) {
  pcre2_code* code = compile(pattern, caseless);
  try {
    return std::make_unique<Regex::Impl>(code, prechecksOf(code, pattern, optionsFor(caseless)));
  } catch (...) {
    pcre2_code_free(code);
    throw;
  }
}

}  // namespace

Regex::Regex(std::string_view pattern, RegexOptions options)
    : Regex(pattern, (static_cast<std::uint8_t>(options) & 1) != 0) {}

Regex::Regex(std::string_view pattern, bool caseless) : impl_(compiled(pattern, caseless)) {
#ifdef VELNOR_REGEX_STATS
  impl_->counts = countsFor(pattern, caseless);
#endif
}

// Defaulted here, where Impl is complete, because destroying impl_ needs its definition.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

namespace {

bool insideCharacter(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return false;
  auto const byte = static_cast<unsigned char>(text[offset]);
  // These are UTF-8 continuation bytes: in the two-byte character C3 A9, offset 1 is inside and
  // offset 0 is not.
  return byte >= 0x80 && byte <= 0xBF;
}

// False when the checks rule out a match starting at or after `offset`.
bool mayMatch(Prechecks const& checks, std::string_view text, std::size_t offset) {
  std::size_t const rest = text.size() - offset;
  if (rest < checks.minLength) return false;
  if (checks.startOfText && offset != 0) return false;
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  if (checks.requiredKnown) {
    void const* found = std::memchr(p + offset, checks.required, rest);
    if (found == nullptr && checks.requiredOther != checks.required) {
      found = std::memchr(p + offset, checks.requiredOther, rest);
    }
    if (found == nullptr) return false;
  }
  if (checks.firstKnown) {
    if (checks.startOfText) return rest > 0 && checks.first(p[0]);
    // A match begins at least minLength bytes before the end.
    std::size_t const last = text.size() - checks.minLength;
    for (std::size_t i = offset; i <= last && i < text.size(); ++i) {
      if (checks.first(p[i])) return true;
    }
    return false;
  }
  return true;
}

Match search(Regex::Impl const* impl, std::string_view text, std::size_t offset,
             std::uint32_t options) {
  Match result;
  result.subject = text;
  if (offset > text.size() || impl == nullptr) return result;
#ifdef VELNOR_REGEX_STATS
  impl->counts->calls.fetch_add(1, std::memory_order_relaxed);
#endif
  pcre2_code const* code = impl->code;
  if (!mayMatch(impl->checks, text, offset)) {
#ifdef VELNOR_REGEX_STATS
    // The counting build also proves the checks: the matcher runs anyway.
    if (pcre2_match_data* block = Regex::Impl::threadMatchData(); block != nullptr) {
      if (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), offset, options,
                      block, nullptr) >= 0) {
        impl->counts->missed.fetch_add(1, std::memory_order_relaxed);
      }
    }
#endif
    return result;
  }
  pcre2_match_data* block = Regex::Impl::threadMatchData();
  if (block == nullptr) return result;
  // The matcher's own UTF-8 check goes a byte at a time; a text that passes
  // this faster one of the same rules needs none. A text that fails it is
  // left to the matcher, which reports it as it always has.
  // (It also refuses an offset inside a character.)
  if ((options & PCRE2_NO_UTF_CHECK) == 0 && isWellFormedUtf8(text)) {
    if (insideCharacter(text, offset)) return result;
    options |= PCRE2_NO_UTF_CHECK;
  }
#ifdef VELNOR_REGEX_STATS
  impl->counts->searches.fetch_add(1, std::memory_order_relaxed);
#endif
  int const rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), offset,
                             options, block, nullptr);
  if (rc < 0) return result;
#ifdef VELNOR_REGEX_STATS
  impl->counts->matches.fetch_add(1, std::memory_order_relaxed);
#endif
  result.matched = true;
  result.count = rc == 0 ? 16 : rc;
  PCRE2_SIZE const* ovector = pcre2_get_ovector_pointer(block);
  int const pairs = result.count < 16 ? result.count : 16;
  for (int i = 0; i < pairs; ++i) {
    result.offsets[static_cast<std::size_t>(i)] = {ovector[2 * i], ovector[2 * i + 1]};
  }
  return result;
}

}  // namespace

Match Regex::match(std::string_view text, std::size_t offset) const {
  return search(impl_.get(), text, offset, 0);
}

Match Regex::matchValidText(std::string_view text, std::size_t offset) const {
  if (insideCharacter(text, offset)) {
    Match none;
    none.subject = text;
    return none;
  }
  return search(impl_.get(), text, offset, PCRE2_NO_UTF_CHECK);
}

std::size_t Match::capturedStart(int group) const {
  if (group < 0 || !matched || group >= count) return kUnset;
  return offsets[static_cast<std::size_t>(group)].first;
}

std::size_t Match::capturedEnd(int group) const {
  if (group < 0 || !matched || group >= count) return kUnset;
  auto const& pair = offsets[static_cast<std::size_t>(group)];
  return pair.first == kUnset ? kUnset : pair.second;
}

std::string_view Match::captured(int group) const {
  std::size_t const start = capturedStart(group);
  std::size_t const end = capturedEnd(group);
  if (start == kUnset || end == kUnset || end < start || end > subject.size()) return {};
  return subject.substr(start, end - start);
}

#ifdef VELNOR_REGEX_STATS
bool regexStatsEnabled() {
  return true;
}

std::vector<RegexStatsRow> regexStats() {
  CountRegistry& registry = countRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  std::vector<RegexStatsRow> out;
  out.reserve(registry.rows.size());
  for (PatternCounts const& row : registry.rows) {
    out.push_back({row.pattern, row.caseless, row.calls.load(), row.searches.load(),
                   row.matches.load(), row.missed.load()});
  }
  return out;
}

void resetRegexStats() {
  CountRegistry& registry = countRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (PatternCounts& row : registry.rows) {
    row.calls = 0;
    row.searches = 0;
    row.matches = 0;
    row.missed = 0;
  }
}
#else
bool regexStatsEnabled() {
  return false;
}

std::vector<RegexStatsRow> regexStats() {
  return {};
}

void resetRegexStats() {}
#endif

}  // namespace velnor::text
