// The one-name parser and the process-wide arithmetic accuracy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "velnor/release.hpp"

namespace velnor {

namespace model {
class NameSegmenter;
}

// Accuracy requested of the network's arithmetic, process-wide. Fast asks for
// processor-specific kernels and float tables; where none exist the request is
// recorded and results are the same as with Exact.
enum class Accuracy : std::uint8_t { Exact = 0, Fast = 1 };

// Parses release names one at a time. Holds the loaded models of one model
// directory. Movable, not copyable; a moved-from parser may only be destroyed
// or assigned to. One thread at a time per parser; different parsers
// (including ones sharing a network) may run concurrently.
class Parser {
 public:
  // Reads the models of defaultModelDirectory(). Throws std::runtime_error
  // "no model directory found: ..." when that directory lacks one of the five
  // model files, else what the directory constructor throws.
  Parser();

  // Reads every model file of `modelDirectory`. Throws the loader's
  // std::runtime_error for a missing or malformed file, std::bad_alloc on
  // memory exhaustion.
  //
  // Integrity: when the directory holds a manifest, "sha256sums" in the
  // format sha256sum(1) writes, every model file is checked against it before
  // it is loaded; a file that differs (or that the manifest does not list,
  // or a malformed manifest) throws std::runtime_error "model files: ..."
  // naming the file. A directory without a manifest still loads, unchecked:
  // modelsVerified() then says false.
  explicit Parser(std::string_view modelDirectory);

  // Shares the network `shared` built, without reading "segmenter.bin". When
  // `modelDirectory` is the directory `shared` was made from (the same
  // text), its read-only preprocessing tables are shared too and no file is
  // read; otherwise the preprocessing files of `modelDirectory` are read.
  // `shared` must hold a segmenter (std::invalid_argument otherwise).
  Parser(std::string_view modelDirectory, Parser const& shared);

  Parser(Parser&& other) noexcept;
  Parser& operator=(Parser&& other) noexcept;

  // True when every model file this parser read (or shares) was checked
  // against its directory's manifest; false when a directory had none, and
  // for a moved-from parser.
  bool modelsVerified() const noexcept;
  Parser(Parser const&) = delete;
  Parser& operator=(Parser const&) = delete;
  ~Parser();

  // Parses `name` after trimming surrounding whitespace; every byte offset in
  // the result refers to the trimmed text. A trimmed name holding a NUL byte
  // gives a record with only `input` set. A name too long for the network
  // (over 16384 bytes, or over 256 letter and digit runs) is read without it:
  // `fallback` is set and the title and year come from the whole name, so no
  // name costs more than a few milliseconds.
  //
  // Every name gets a record. An error met inside the segmenter or the
  // builder (a fault of the library, whatever the name) gives the fallback
  // record of the whole name, with `fallbackReason` "internal error: " and
  // the error's text (fellBackAfterInternalError in release.hpp). Throws
  // only std::bad_alloc on memory exhaustion, and std::logic_error for a
  // moved-from parser.
  //
  // Paths. A name may be a file path
  // ("Films/Quiet Harbour (2004)/Quiet.Harbour.1080p.BluRay.x264-GRP.mkv",
  // "C:\Downloads\...\file.mkv"). Its last component is parsed as the
  // release name, and the folders fill what that name does not say: the
  // title (when the file name has none, is obfuscated like "abc123def.mkv",
  // is a scene abbreviation like "grp-qh1080p.mkv" or only an episode number
  // like "05.mkv"), the year, the season ("Season 2", "S02", "Saison 2" as a
  // folder, or the season a named folder such as "Show - Season 1 (2017)"
  // says) and, from a scene folder
  // ("Show.S01.1080p.WEB-DL-GRP"), the release group. When the file name is
  // obfuscated or states no resolution, source, codec or audio, the innermost
  // folder that does fills the technical fields the file leaves unset
  // (resolution, source, video codec, bit depth, HDR, audio, languages) and
  // the group it lacks; the file's own fields and its container always win. A file
  // named by an episode number and a title ("02 - The Graft.mkv") under a
  // named folder gives that episode and episode title, and the folder the
  // title. A file whose name says nothing of its release (obfuscated, empty,
  // only an episode number) also takes the folder's episode and episode
  // title. A subtitle file named for its track ("Release/Subs/2_English.srt",
  // "track5_[swe].srt", "eng.forced.srt") gives only its subtitle language:
  // its numbers and words are no episode, title or group, and the release
  // folder gives the rest. Generic folders ("Movies", "TV", "Series", "Downloads",
  // "media", drive letters, "Season N", "Disc 1") are never titles. `input`
  // is the whole trimmed text and every offset (provenance and spans) counts
  // in it. The C interface, the batch parser and the Python package all parse
  // through here, so they take paths the same way.
  //
  // A "/" or "\" separates components only when it looks like a separator:
  // no space on either side (so "Title / Alt Title" and "(TS / 2019)" are one
  // name), outside brackets ("[1080p/720p]"), and for "/" not between two
  // tag words inside one component ("ENG/JPN", "AC3/DTS", "DD5.1/DTS",
  // "Part.1/2"). Even then the name is taken for a path only when it is
  // rooted ("/", "~/", "./", "C:\"), uses "\", ends in a file extension
  // after its last separator, has two or more separators, or begins with a
  // generic folder. A name with no such separator parses exactly as a name.
  ParseResult parse(std::string_view name);

  // Records a file path where the int8 kernels note kernel paths that failed.
  // Process-wide; has no other effect on this parser.
  void rememberKernelFailures(std::string_view path);

 private:
  std::unique_ptr<model::NameSegmenter> segmenter_;
};

// The model directory used when none is given (Parser(), rp_parser_new with a
// null directory): $VELNOR_MODEL_DIR when it is set and not empty, as it is;
// else share/velnor/models of the prefix the library is installed in (found
// from the library's own file, or the program's when it links the static
// library) when that holds the model files; else the models of the source
// tree the library was built from, when they exist; else the configured
// install path, <prefix>/share/velnor/models. Reads the environment on every
// call; never throws except std::bad_alloc.
std::string defaultModelDirectory();

// Sets the process-wide accuracy. Safe at any time, from any thread: a parse
// uses the accuracy in effect when it started, so one already running on
// another thread finishes as it began, and the parses that start afterwards
// use the new one.
void setAccuracy(Accuracy accuracy);

// The process-wide accuracy; until setAccuracy is called, Fast only when the
// environment variable VELNOR_SEGMENTER_ACCURACY is exactly "fast".
Accuracy accuracy();

}  // namespace velnor
