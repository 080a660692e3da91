// Builds contextual transliteration models ("RCTXTR1" version 1) for tests.
//
//   TransliteratorWriter t;
//   t.word(U"東京", {"to", "kyo"});   // one letter string per character
//   Bytes file = t.bytes();
//
// words() turns the dictionary into the raw arrays; tests that need broken
// files edit a Raw and serialise it with rawBytes().
#pragma once

#include <algorithm>
#include <map>
#include <optional>

#include "byte_writer.hpp"

namespace velnor::testing {

// Collects words, flattens them into index-linked arrays and writes those out field by field. A
// lookup walks from a node over its edges to a terminal, from there through bagRefs to one bag per
// reading, and from a bag to its letters. Ranges are stored as a first index plus a count, so
// reordering one array breaks whatever points into it.
class TransliteratorWriter {
 public:
  // The default terminal, all bits set, marks a node where no word ends; any other value is an
  // index into Raw::terminals.
  struct Node {
    std::uint32_t firstEdge = 0;
    std::uint16_t edgeCount = 0;
    std::uint32_t terminal = 0xFFFFFFFFu;
  };
  // The optional counts replace just the numbers in the header. The arrays are still written
  // whole, so a test can make the two disagree. The length of bagRefs is not stored at all.
  struct Raw {
    std::vector<Node> nodes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;      // label, target
    std::vector<std::pair<std::uint32_t, std::uint16_t>> terminals;  // firstBagRef, count
    std::vector<std::uint32_t> bagRefs;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> bags;  // firstLetter, count
    std::vector<std::uint8_t> letters;
    std::string magic = "RCTXTR1";
    std::uint32_t version = 1;
    // Overrides of the stored counts.
    std::optional<std::uint32_t> nodeCount, edgeCount, terminalCount, bagCount, letterCount;
  };

  // A word and, per character, the small letters it contributes.
  void word(std::u32string w, std::vector<std::string> readings) {
    // Nothing is checked here. If the same word is added twice, the later readings win, because
    // raw() overwrites the word index of its trie node.
    words_.emplace_back(std::move(w), std::move(readings));
  }

  Raw raw() const {
    Raw r;
    // Build a pointer trie first, then flatten it breadth-first so that each
    // node's edges are contiguous and sorted by label.
    struct Trie {
      std::map<char32_t, std::size_t> children;
      std::int64_t word = -1;
    };
    std::vector<Trie> trie(1);
    for (std::size_t w = 0; w < words_.size(); ++w) {
      std::size_t at = 0;
      for (char32_t c : words_[w].first) {
        auto it = trie[at].children.find(c);
        if (it == trie[at].children.end()) {
          // Growing the vector can move its nodes, so trie[at] is looked up by index again
          // afterwards instead of being held as a reference.
          trie.push_back({});
          it = trie[at].children.emplace(c, trie.size() - 1).first;
        }
        at = it->second;
      }
      trie[at].word = static_cast<std::int64_t>(w);
    }
    std::vector<std::size_t> order{0}, flatIndex(trie.size());
    // The list grows while it is walked, hence the index loop. With the words "ab" and "b", the
    // trie slots are root 0, a 1, ab 2 and b 3, and order becomes 0, 1, 3, 2.
    for (std::size_t k = 0; k < order.size(); ++k)
      for (auto const& [c, child] : trie[order[k]].children) order.push_back(child);
    // Inverts order, so slot 3 above gets flat index 2. This has to finish before edges are
    // emitted, since they point to nodes that come later.
    for (std::size_t k = 0; k < order.size(); ++k) flatIndex[order[k]] = k;
    for (std::size_t k = 0; k < order.size(); ++k) {
      Trie const& t = trie[order[k]];
      Node n;
      n.firstEdge = static_cast<std::uint32_t>(r.edges.size());
      n.edgeCount = static_cast<std::uint16_t>(t.children.size());
      for (auto const& [c, child] : t.children)
        r.edges.emplace_back(static_cast<std::uint32_t>(c),
                             static_cast<std::uint32_t>(flatIndex[child]));
      if (t.word >= 0) {
        auto const& readings = words_[static_cast<std::size_t>(t.word)].second;
        n.terminal = static_cast<std::uint32_t>(r.terminals.size());
        r.terminals.emplace_back(static_cast<std::uint32_t>(r.bagRefs.size()),
                                 static_cast<std::uint16_t>(readings.size()));
        // Each reading gets a bag of its own, even if an equal one exists. As the first word,
        // {"to", "kyo"} gives bags (0,2) and (2,3) over the letters 19, 14, 10, 24, 14; an empty
        // reading gives a bag with count 0.
        for (auto const& letters : readings) {
          r.bagRefs.push_back(static_cast<std::uint32_t>(r.bags.size()));
          r.bags.emplace_back(static_cast<std::uint32_t>(r.letters.size()),
                              static_cast<std::uint16_t>(letters.size()));
          for (char l : letters) r.letters.push_back(static_cast<std::uint8_t>(l - 'a'));
        }
      }
      r.nodes.push_back(n);
    }
    return r;
  }

  static Bytes rawBytes(Raw const& r) {
    Bytes out;
    putMagic(out, r.magic);
    putU32(out, r.version);
    putU32(out, r.nodeCount.value_or(static_cast<std::uint32_t>(r.nodes.size())));
    putU32(out, r.edgeCount.value_or(static_cast<std::uint32_t>(r.edges.size())));
    putU32(out, r.terminalCount.value_or(static_cast<std::uint32_t>(r.terminals.size())));
    putU32(out, r.bagCount.value_or(static_cast<std::uint32_t>(r.bags.size())));
    putU32(out, r.letterCount.value_or(static_cast<std::uint32_t>(r.letters.size())));
    for (auto const& n : r.nodes) {
      putU32(out, n.firstEdge);
      putU16(out, n.edgeCount);
      putU32(out, n.terminal);
    }
    for (auto const& [label, target] : r.edges) {
      putU32(out, label);
      putU32(out, target);
    }
    for (auto const& [first, count] : r.terminals) {
      putU32(out, first);
      putU16(out, count);
    }
    for (auto ref : r.bagRefs) putU32(out, ref);
    for (auto const& [first, count] : r.bags) {
      putU32(out, first);
      putU16(out, count);
    }
    for (auto l : r.letters) putU8(out, l);
    return out;
  }

  Bytes bytes() const { return rawBytes(raw()); }

 private:
  std::vector<std::pair<std::u32string, std::vector<std::string>>> words_;
};

}  // namespace velnor::testing
