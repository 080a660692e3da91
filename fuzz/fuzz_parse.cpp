// Arbitrary names through the whole parse, by the C interface, one at a time
// and in batches. Every call must succeed without an internal error, every
// reader must stay inside the result, every stretch inside the name, and a
// batch must give what single calls give.
//
// Input: one control byte, then the text. Control bit 0: a batch of the
// text's lines (split at newlines and zero bytes) instead of one name. Bit 1:
// the text after the second byte is repeated to 16300 + that byte's value
// bytes, so that names reach and pass the encoder's 16 KB limit.
//
// Uses the shipped models when models/segmenter.bin exists, else a generated
// model directory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/model_directory.hpp"
#include "velnor/velnor.h"

namespace {

struct Fixture {
  velnor::testing::TempDir generated{"fuzz_parse"};
  rp_parser* parser = nullptr;

  Fixture() {
    std::filesystem::path models = VELNOR_SOURCE_DIR "/models";
    if (!std::filesystem::exists(models / "segmenter.bin")) {
      velnor::testing::writeModelDirectory(generated.path());
      models = generated.path();
    }
    if (rp_parser_new(models.c_str(), &parser) != RP_OK) std::abort();
    if (rp_set_batch_threads(parser, 2) != RP_OK) std::abort();
  }
};

rp_parser* parser() {
  static Fixture fixture;
  return fixture.parser;
}

void check(bool ok) {
  if (!ok) std::abort();
}

bool isBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The name as the parser keeps it: without surrounding whitespace.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Reads every member of the result. No name may meet an internal error, and
// every provenance entry is a verdict (offsets -1) or a stretch of the
// trimmed name that holds the entry's text.
void readAll(rp_result const* result, std::string_view name) {
  check(result != nullptr);
  std::string_view const input = trimmed(name);
  char const* const reason = rp_fallback_reason(result);
  check(reason == nullptr || std::strncmp(reason, "internal error", 14) != 0);
  rp_release_view view;
  check(rp_view(result, &view) == 0);
  for (int key = 0; key < 16; ++key) {
    (void)rp_str(result, key);
    (void)rp_int(result, key);
  }
  for (int key = 0; key < 32; ++key) (void)rp_flag(result, key);
  std::size_t const count = rp_origin_count(result);
  std::vector<rp_origin> origins(count);
  check(rp_origins_fill(result, origins.data(), count) == count);
  for (rp_origin const& o : origins) {
    check(o.value != nullptr && o.text != nullptr);
    if (o.start == -1 && o.end == -1) continue;
    check(o.start >= 0 && o.start <= o.end && static_cast<std::size_t>(o.end) <= input.size());
    std::string_view const stretch = input.substr(static_cast<std::size_t>(o.start),
                                                  static_cast<std::size_t>(o.end - o.start));
    check(stretch.find(o.text) != std::string_view::npos);
  }
}

std::string sameOrEmpty(char const* text) {
  return text != nullptr ? text : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t const control = data[0];
  std::string text(reinterpret_cast<char const*>(data + 1), size - 1);
  if ((control & 2) != 0 && text.size() > 1) {
    std::size_t const target = 16300 + static_cast<std::uint8_t>(text[0]);
    std::string const piece = text.substr(1);
    text.clear();
    while (text.size() < target) text += piece;
    text.resize(target);
  }

  rp_parser* const p = parser();
  if ((control & 1) == 0) {
    std::string const name(text.c_str());  // the C interface sees up to the first zero byte
    rp_result* result = nullptr;
    check(rp_parse(p, name.c_str(), &result) == RP_OK);
    readAll(result, name);
    rp_result_free(result);
    return 0;
  }

  // A repeated piece can split into thousands of lines; a batch of at most
  // kMaxBatch names keeps one input to a fraction of a second under the
  // sanitizers, and the rest of the text is the last name.
  constexpr std::size_t kMaxBatch = 64;
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() ||
        (names.size() + 1 < kMaxBatch && (text[i] == '\n' || text[i] == '\0'))) {
      names.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<char const*> pointers;
  for (auto const& n : names) pointers.push_back(n.c_str());
  rp_batch* batch = nullptr;
  check(rp_parse_batch(p, pointers.data(), pointers.size(), &batch) == RP_OK);
  check(rp_batch_size(batch) == names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    rp_result const* fromBatch = rp_batch_at(batch, i);
    readAll(fromBatch, names[i].c_str());
    rp_result* single = nullptr;
    check(rp_parse(p, pointers[i], &single) == RP_OK);
    check(sameOrEmpty(rp_str(single, RP_STR_TITLE)) ==
          sameOrEmpty(rp_str(fromBatch, RP_STR_TITLE)));
    check(rp_int(single, RP_INT_TOKEN_COUNT) == rp_int(fromBatch, RP_INT_TOKEN_COUNT));
    check(rp_origin_count(single) == rp_origin_count(fromBatch));
    rp_result_free(single);
  }
  rp_batch_free(batch);
  return 0;
}
