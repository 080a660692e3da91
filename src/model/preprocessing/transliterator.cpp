/*
 * Loads a word trie from a binary model and uses it to give each character of a text stretch the
 * Latin letters it has inside the longest dictionary word found at that place. The loaders hand
 * the raw bytes to parse, which reads the records through a bounds-checked cursor, validates every
 * cross-reference and then derives lookup tables for the walk. encode goes left to right through a
 * stretch, finds the first edge through the root tables and later ones by binary search, and has
 * copyMatch write the result of each word. Later code indexes the tables directly, relying on the
 * checks parse has made.
 */
#include "model/preprocessing/transliterator.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>

#include "model/model_file.hpp"

namespace velnor::model::preprocessing {
namespace {

constexpr std::uint64_t kMagic = 0x0031525458544352ull;  // "RCTXTR1\0"

[[noreturn]] void fail(char const* message) {
  throw std::runtime_error(message);
}
[[noreturn]] void truncated() {
  fail("truncated contextual transliteration model");
}

// Little-endian reader that mimics a stream: a failed block read leaves it
// failed, so that the next checked read reports truncation.
class Cursor {
 public:
  explicit Cursor(std::span<std::uint8_t const> bytes) : bytes_(bytes) {}
  // pos_ never passes the end of bytes_, so the subtraction cannot wrap. After a failed block this
  // is false even for zero bytes, which makes the next uint throw.
  bool has(std::size_t n) const { return !failed_ && n <= bytes_.size() - pos_; }
  std::uint32_t uint(unsigned width) {
    if (!has(width)) truncated();
    std::uint32_t v = 0;
    // The highest byte is taken first, so the bytes 01 02 with width 2 give 0x0201. A width above
    // 4 would shift the upper bytes out of v.
    for (unsigned i = width; i-- > 0;) v = (v << 8) | bytes_[pos_ + i];
    pos_ += width;
    return v;
  }
  // Block read of n items of `width` bytes, checked only by the size of what
  // is left, never by allocating first.
  template <typename T>
  void block(std::vector<T>& out, std::uint64_t n, unsigned width) {
    // Dividing what is left, instead of multiplying n by width, keeps a huge n from overflowing
    // the comparison. On failure `out` stays untouched and nothing is thrown here; the caller must
    // check failed() or read on.
    if (failed_ || n > (bytes_.size() - pos_) / width) {
      failed_ = true;
      pos_ = bytes_.size();
      return;
    }
    out.resize(static_cast<std::size_t>(n));
    for (auto& item : out) item = static_cast<T>(uint(width));
  }
  std::size_t remaining() const { return failed_ ? 0 : bytes_.size() - pos_; }
  bool failed() const { return failed_; }

 private:
  std::span<std::uint8_t const> bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace

ContextualTransliterator::ContextualTransliterator(std::filesystem::path const& path) {
  std::vector<std::uint8_t> const bytes =
      readModelFile(path, kMaxFileBytes,
                    {"cannot open contextual transliteration model " + path.string(),
                     "contextual transliteration model " + path.string() +
                         " is larger than the limit of " + std::to_string(kMaxFileBytes) + " bytes",
                     "cannot read contextual transliteration model " + path.string()});
  parse(bytes);
  // The size of what was read, which is the file's size when it was opened.
  fileBytes_ = bytes.size();
}

// Goes through the same checks as the file constructor. parse copies what it needs, so `bytes`
// need not outlive the call.
ContextualTransliterator ContextualTransliterator::fromBytes(std::span<std::uint8_t const> bytes) {
  ContextualTransliterator t;
  t.parse(bytes);
  t.fileBytes_ = bytes.size();
  return t;
}

// Everything is read into locals and checked before any member changes, so input that is rejected
// leaves the object's tables as they were. The sections follow one another without offsets, so
// they must be read in exactly this order.
void ContextualTransliterator::parse(std::span<std::uint8_t const> bytes) {
  Cursor in(bytes);
  if (!in.has(8) || (static_cast<std::uint64_t>(in.uint(4)) |
                     (static_cast<std::uint64_t>(in.uint(4)) << 32)) != kMagic) {
    fail("invalid contextual transliteration model magic");
  }
  if (in.uint(4) != 1) fail("unsupported contextual transliteration model version");
  std::uint32_t const nodeCount = in.uint(4), edgeCount = in.uint(4), terminalCount = in.uint(4),
                      bagCount = in.uint(4), letterCount = in.uint(4);

  // Records are read one by one; reservations never exceed what the rest of
  // the file can hold.
  auto room = [&](std::uint32_t count, std::size_t recordBytes) {
    // With 1000 bytes left and 10-byte records, a header that claims four billion nodes reserves
    // room for 100; the read loop then reports the truncation.
    return std::min<std::size_t>(count, in.remaining() / recordBytes);
  };
  std::vector<Node> nodes;
  nodes.reserve(room(nodeCount, 10));
  for (std::uint32_t i = 0; i < nodeCount; ++i) {
    Node n;
    n.firstEdge = in.uint(4);
    n.edgeCount = static_cast<std::uint16_t>(in.uint(2));
    n.terminal = in.uint(4);
    nodes.push_back(n);
  }
  std::vector<Edge> edges;
  edges.reserve(room(edgeCount, 8));
  for (std::uint32_t i = 0; i < edgeCount; ++i) {
    Edge e;
    e.label = in.uint(4);
    e.target = in.uint(4);
    edges.push_back(e);
  }
  std::vector<Terminal> terminals;
  terminals.reserve(room(terminalCount, 6));
  // The file has no count of its own for bag references: it is the sum over the terminals. 64 bits
  // hold that sum for any 32-bit number of terminals.
  std::uint64_t refCount = 0;
  for (std::uint32_t i = 0; i < terminalCount; ++i) {
    Terminal t;
    t.firstBagRef = in.uint(4);
    t.bagRefCount = static_cast<std::uint16_t>(in.uint(2));
    refCount += t.bagRefCount;
    terminals.push_back(t);
  }
  std::vector<std::uint32_t> bagRefs;
  in.block(bagRefs, refCount, 4);
  std::vector<Bag> bags;
  bags.reserve(room(bagCount, 6));
  for (std::uint32_t i = 0; i < bagCount; ++i) {
    Bag b;
    b.firstLetter = in.uint(4);
    b.letterCount = static_cast<std::uint16_t>(in.uint(2));
    bags.push_back(b);
  }
  std::vector<std::uint8_t> letters;
  in.block(letters, letterCount, 1);
  // Catches a failed block that no later uint has reported. A trie without nodes is refused
  // because node 0 is used as the root without a further check.
  if (in.failed() || nodeCount == 0) fail("invalid contextual transliteration model payload");

  for (Node const& n : nodes) {
    // The sum is made in 64 bits: in 32 bits a firstEdge of 0xFFFFFFFF plus one edge would wrap to
    // 0 and pass.
    if (static_cast<std::uint64_t>(n.firstEdge) + n.edgeCount > edges.size() ||
        (n.terminal != kNone && n.terminal >= terminals.size())) {
      fail("contextual transliteration node is out of bounds");
    }
  }
  for (Edge const& e : edges) {
    if (e.target >= nodes.size()) fail("contextual transliteration edge is out of bounds");
  }
  for (Terminal const& t : terminals) {
    if (static_cast<std::uint64_t>(t.firstBagRef) + t.bagRefCount > bagRefs.size()) {
      fail("contextual transliteration terminal is out of bounds");
    }
  }
  for (std::uint32_t r : bagRefs) {
    if (r >= bags.size()) fail("contextual transliteration bag reference is out of bounds");
  }
  for (Bag const& b : bags) {
    // The cap on letterCount also bounds what copyMatch copies into one position and narrows to 8
    // bits.
    if (b.letterCount > kMaxWord ||
        static_cast<std::uint64_t>(b.firstLetter) + b.letterCount > letters.size()) {
      fail("contextual transliteration letter bag is out of bounds");
    }
  }
  for (std::uint8_t l : letters) {
    if (l > 25) fail("contextual transliteration contains a non-Latin letter ID");
  }

  nodes_ = std::move(nodes);
  edges_ = std::move(edges);
  terminals_ = std::move(terminals);
  bagRefs_ = std::move(bagRefs);
  bags_ = std::move(bags);
  letters_ = std::move(letters);

  // steps_ runs parallel to edges_: step e carries edge e's label along with its target node's
  // fields. A firstEdge is therefore an index into either array.
  steps_.resize(edges_.size());
  for (std::size_t e = 0; e < edges_.size(); ++e) {
    Node const& target = nodes_[edges_[e].target];
    steps_[e] = {edges_[e].label, target.firstEdge, target.terminal, target.edgeCount};
  }

  rootPages_.clear();
  rootBits_.clear();
  Node const& root = nodes_[0];
  if (root.edgeCount != 0) {
    std::size_t const end = std::size_t{root.firstEdge} + root.edgeCount;
    // One entry for each block of 256 labels up to the last label's block, plus a closing entry
    // equal to `end`. A last label of 0x9FA0 lies in block 159 and gives 161 entries, so the edges
    // of block b are those from rootPages_[b] up to rootPages_[b + 1].
    std::size_t const blocks = (edges_[end - 1].label >> 8) + 2;
    rootPages_.reserve(blocks);
    std::size_t k = root.firstEdge;
    for (std::size_t b = 0; b < blocks; ++b) {
      while (k < end && (edges_[k].label >> 8) < b) ++k;
      rootPages_.push_back(static_cast<std::uint32_t>(k));
    }
    // Only over code points: labels beyond them (a damaged file) would make
    // the bits far larger than the edges.
    bool distinct = edges_[end - 1].label <= 0x10FFFF;
    for (std::size_t e = root.firstEdge + 1; e < end; ++e) {
      // Labels must rise strictly, because two edges with one label would share a bit and the
      // count of bits would no longer give the edge index. If they don't, rootBits_ stays empty
      // and rootEdge uses binary search.
      distinct = distinct && edges_[e - 1].label < edges_[e].label;
    }
    if (distinct) {
      rootBits_.assign(blocks, {});
      for (std::size_t e = root.firstEdge; e < end; ++e) {
        std::uint32_t const label = edges_[e].label;
        // Each block has 256 bits in four words. Label 0x4E8C goes to block 0x4E, word 2, bit 12.
        rootBits_[label >> 8][(label >> 6) & 3] |= std::uint64_t{1} << (label & 63);
      }
    }
  }
}

// Returns the index of the root's edge for cp, valid for edges_ and steps_ alike, or kNone.
std::uint32_t ContextualTransliterator::rootEdge(char32_t cp) const {
  std::size_t const block = static_cast<std::uint32_t>(cp) >> 8;
  if (block + 1 >= rootPages_.size()) return kNone;  // beyond the last label
  if (!rootBits_.empty()) {
    auto const& bits = rootBits_[block];
    unsigned const word = (cp >> 6) & 3, bit = cp & 63;
    if (((bits[word] >> bit) & 1) == 0) return kNone;
    // The edge's index is the block's first edge plus the number of labels present below cp. For
    // 0x4E8C that counts the bits under bit 12 in word 2, then all of words 0 and 1.
    std::size_t index =
        rootPages_[block] +
        static_cast<std::size_t>(std::popcount(bits[word] & ((std::uint64_t{1} << bit) - 1)));
    for (unsigned w = 0; w < word; ++w) index += static_cast<std::size_t>(std::popcount(bits[w]));
    return static_cast<std::uint32_t>(index);
  }
  auto const first = edges_.begin() + rootPages_[block];
  auto const last = edges_.begin() + rootPages_[block + 1];
  auto it = std::lower_bound(first, last, static_cast<std::uint32_t>(cp),
                             [](Edge const& e, std::uint32_t label) { return e.label < label; });
  if (it == last || it->label != static_cast<std::uint32_t>(cp)) return kNone;
  return static_cast<std::uint32_t>(it - edges_.begin());
}

// Follows one edge from any node; kNone means no such edge or no such node. The binary search
// needs a node's edges in ascending label order.
std::uint32_t ContextualTransliterator::child(std::uint32_t node, char32_t cp) const {
  if (node >= nodes_.size()) return kNone;
  if (node == 0 && !rootPages_.empty()) {
    std::uint32_t const e = rootEdge(cp);
    return e == kNone ? kNone : edges_[e].target;
  }
  Node const& n = nodes_[node];
  auto first = edges_.begin() + n.firstEdge;
  auto last = first + n.edgeCount;
  auto it = std::lower_bound(first, last, static_cast<std::uint32_t>(cp),
                             [](Edge const& e, std::uint32_t label) { return e.label < label; });
  if (it == last || it->label != static_cast<std::uint32_t>(cp)) return kNone;
  return it->target;
}

void ContextualTransliterator::copyMatch(std::uint32_t terminal, std::size_t start,
                                         std::size_t length,
                                         std::vector<ContextualPosition>& out) const {
  Terminal const& t = terminals_.at(terminal);
  // A word must have exactly one bag per matched character, since bag k is written to position
  // start + k. The equality also keeps the reference index below inside the range parse checked.
  if (t.bagRefCount != length || start + length > out.size()) {
    fail("contextual terminal does not preserve source positions");
  }
  for (std::size_t k = 0; k < length; ++k) {
    Bag const& bag = bags_[bagRefs_[t.firstBagRef + k]];
    ContextualPosition& p = out[start + k];
    p = ContextualPosition{};
    std::copy_n(letters_.begin() + bag.firstLetter, bag.letterCount, p.letters.begin());
    p.letterCount = static_cast<std::uint8_t>(bag.letterCount);
    p.indexInMatch = static_cast<std::uint8_t>(k);
    p.matchLength = static_cast<std::uint8_t>(length);
  }
}

void ContextualTransliterator::encode(std::span<char32_t const> stretch,
                                      std::vector<ContextualPosition>& out) const {
  std::size_t const n = stretch.size();
  // Characters that no word covers keep this default position.
  out.assign(n, ContextualPosition{});
  // The walk goes from edge to edge through steps_, each of which holds what
  // its target node holds, so that a step reads one record instead of an
  // edge and then a node elsewhere.
  bool const rooted = nodes_[0].edgeCount != 0 && !rootPages_.empty();
  std::size_t i = 0;
  // Greedy longest match. If words of 1 and 3 characters begin at i, the walk notes the first and
  // goes on; it takes 3 characters when the longer word completes and falls back to 1 when it
  // breaks off. Matched words never overlap, because the next search starts at wordEnd.
  while (i < n) {
    std::size_t const end = std::min(i + kMaxWord, n);
    std::uint32_t terminal = kNone;
    std::size_t wordEnd = i;
    std::uint32_t e = rooted ? rootEdge(stretch[i]) : kNone;
    for (std::size_t j = i; e != kNone;) {
      Step const& step = steps_[e];
      // A terminal is noted without stopping, so a longer word replaces a shorter one. The root's
      // own terminal is not consulted, so a match covers at least one character and i moves
      // forward.
      if (step.terminal != kNone) {
        terminal = step.terminal;
        wordEnd = j + 1;
      }
      if (++j >= end || step.edgeCount == 0) break;
      auto const first = steps_.begin() + step.firstEdge;
      auto const last = first + step.edgeCount;
      auto const label = static_cast<std::uint32_t>(stretch[j]);
      auto it = std::lower_bound(first, last, label,
                                 [](Step const& s, std::uint32_t l) { return s.label < l; });
      e = it != last && it->label == label ? static_cast<std::uint32_t>(it - steps_.begin())
                                           : kNone;
    }
    if (terminal == kNone) {
      ++i;
      continue;
    }
    copyMatch(terminal, i, wordEnd - i, out);
    i = wordEnd;
  }
}

std::size_t ContextualTransliterator::runtimeTableBytes() const {
  // Capacities are counted, not sizes, so reserved but unused room is included. The fixed factors
  // are in-memory record sizes: a node counts 12 bytes here against 10 in the file.
  return nodes_.capacity() * 12 + edges_.capacity() * 8 + terminals_.capacity() * 8 +
         bagRefs_.capacity() * 4 + bags_.capacity() * 8 + letters_.capacity() +
         rootPages_.capacity() * 4 + rootBits_.capacity() * sizeof(rootBits_[0]) +
         steps_.capacity() * sizeof(Step);
}

}  // namespace velnor::model::preprocessing
