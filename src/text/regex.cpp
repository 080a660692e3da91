#include "text/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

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

class Regex::Impl {
 public:
  explicit Impl(pcre2_code* compiled) : code(compiled) {
    // A lower bound on the characters of any match; a match's bytes are at
    // least as many, so a shorter rest of the text cannot match, and the
    // search returns at once instead of starting the matcher (most searches
    // fail, many on short texts).
    std::uint32_t length = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_MINLENGTH, &length) == 0) minLength = length;
  }
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;
  ~Impl() { pcre2_code_free(code); }

  // The calling thread's match block, shared by every pattern; null when it
  // could not be allocated, in which case searches report no match.
  static pcre2_match_data* threadMatchData() {
    struct Holder {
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
  std::size_t minLength = 0;
#ifdef VELNOR_REGEX_STATS
  PatternCounts* counts = nullptr;
#endif
};

namespace {

pcre2_code* compile(std::string_view pattern, bool caseless) {
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (caseless) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options, &error, &errorOffset, nullptr);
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

}  // namespace

Regex::Regex(std::string_view pattern, RegexOptions options)
    : Regex(pattern, (static_cast<std::uint8_t>(options) & 1) != 0) {}

Regex::Regex(std::string_view pattern, bool caseless)
    : impl_(std::make_unique<Impl>(compile(pattern, caseless))) {
#ifdef VELNOR_REGEX_STATS
  impl_->counts = countsFor(pattern, caseless);
#endif
}

Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

namespace {

Match search(Regex::Impl const* impl, std::string_view text, std::size_t offset,
             std::uint32_t options) {
  Match result;
  result.subject = text;
  if (offset > text.size() || impl == nullptr) return result;
#ifdef VELNOR_REGEX_STATS
  impl->counts->calls.fetch_add(1, std::memory_order_relaxed);
#endif
  if (text.size() - offset < impl->minLength) return result;
  pcre2_code const* code = impl->code;
  pcre2_match_data* block = Regex::Impl::threadMatchData();
  if (block == nullptr) return result;
#ifdef VELNOR_REGEX_STATS
  impl->counts->searches.fetch_add(1, std::memory_order_relaxed);
#endif
  int const rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                             offset, options, block, nullptr);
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

bool insideCharacter(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return false;
  auto const byte = static_cast<unsigned char>(text[offset]);
  return byte >= 0x80 && byte <= 0xBF;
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
                   row.matches.load()});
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
