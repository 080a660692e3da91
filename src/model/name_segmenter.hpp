// The name segmenter: owns the loaded models of one model directory and turns
// a name into an Analysis (typed spans with byte offsets, global verdicts and
// diagnostics).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "velnor/release.hpp"

namespace velnor::model {

class NameSegmenter {
 public:
  struct Implementation;

  // The most word tokens the network reads in one name. Attention costs grow
  // with the square of the token count (a 16 KB name of alternating letters
  // and digits has 16,000 tokens and took seconds); the longest real names
  // measured hold about fifty tokens, so this bound leaves them untouched.
  static constexpr std::size_t kMaxTokens = 256;

  // Loads every model file of `modelDirectory`: the four preprocessing files
  // first, then "segmenter.bin", from which the network is built and checked.
  // When the directory holds a checksum manifest (model/manifest.hpp) every
  // file is checked against it first. Throws std::runtime_error with the
  // failing check's or loader's message.
  explicit NameSegmenter(std::string_view modelDirectory);

  // Shares the built network of `shared` (the weights are not read again).
  // For the directory `shared` was loaded from, its read-only preprocessing
  // tables are shared too and no file is read; for another directory, the
  // preprocessing models are loaded from there. Scratch is always its own.
  NameSegmenter(std::string_view modelDirectory, NameSegmenter const& shared);

  // True when every model file this segmenter uses was checked against a
  // manifest; false when a directory had none (or after a move).
  bool modelsVerified() const;

  NameSegmenter(NameSegmenter&& other) noexcept;
  NameSegmenter& operator=(NameSegmenter&& other) noexcept;
  NameSegmenter(NameSegmenter const&) = delete;
  NameSegmenter& operator=(NameSegmenter const&) = delete;
  ~NameSegmenter();

  // Analyses one name. A name the encoder refuses, or one of more than
  // kMaxTokens tokens, gives an Analysis with `valid` false and nothing else
  // set (the parser then reads it by the fallback). Uses per-instance scratch: one thread
  // at a time.
  Analysis analyze(std::string_view name);

  // Keeps a process-wide copy of `path` and hands it to the int8 kernels,
  // which note there the kernel paths that failed. Not synchronised.
  static void rememberKernelFailures(std::string_view path);

 private:
  std::unique_ptr<Implementation> implementation_;
};

// Fills `offsets` with the start byte of every code point of `name` as the
// encoder counts them (a malformed sequence is one code point per byte),
// followed by the name's length.
void codePointByteOffsets(std::string_view name, std::vector<std::int32_t>& offsets);

}  // namespace velnor::model
