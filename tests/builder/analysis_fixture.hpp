// Hand-made analyses for driving the release builder without a network.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/release/release_builder.hpp"
#include "velnor/release.hpp"

namespace velnor::testing {

// One span given by its text: it is found in the name after the end of the
// previous piece, so offsets are always those of the real name.
struct Piece {
  SpanType type;
  std::string_view text;
  float confidence = 0.9f;
};

// Global verdict labels as the network would give them; empty = no prediction.
struct Verdicts {
  Verdicts(std::string contentLabel = "", std::string numberingLabel = "",
           std::string packLabel = "", std::string specialLabel = "", std::string adultLabel = "")
      : content(std::move(contentLabel)),
        numbering(std::move(numberingLabel)),
        pack(std::move(packLabel)),
        special(std::move(specialLabel)),
        adult(std::move(adultLabel)) {}

  std::string content;
  std::string numbering;
  std::string pack;
  std::string special;
  std::string adult;
};

inline Analysis analysisOf(std::string_view name, std::vector<Piece> const& pieces,
                           Verdicts const& verdicts = {}) {
  Analysis analysis;
  analysis.valid = true;
  std::size_t from = 0;
  for (Piece const& piece : pieces) {
    std::size_t const at = name.find(piece.text, from);
    if (at == std::string_view::npos) {
      ADD_FAILURE() << "piece '" << piece.text << "' not found in '" << name << "'";
      continue;
    }
    SegmentedSpan span;
    span.type = piece.type;
    span.label = std::string(spanTypeName(piece.type));
    span.start = static_cast<std::int32_t>(at);
    span.end = static_cast<std::int32_t>(at + piece.text.size());
    span.confidence = piece.confidence;
    analysis.spans.push_back(span);
    from = at + piece.text.size();
  }
  auto field = [](std::string const& label, float confidence) {
    return SegmentedField{label, label.empty() ? 0.0f : confidence};
  };
  analysis.contentField = field(verdicts.content, 0.8f);
  analysis.numberingField = field(verdicts.numbering, 0.7f);
  analysis.packField = field(verdicts.pack, 0.6f);
  analysis.specialField = field(verdicts.special, 0.5f);
  analysis.adultField = field(verdicts.adult, 0.4f);
  return analysis;
}

inline ReleaseInfo build(std::string_view name, std::vector<Piece> const& pieces,
                         Verdicts const& verdicts = {}) {
  return model::releaseInfoFromAnalysis(name, analysisOf(name, pieces, verdicts));
}

inline std::vector<FieldOrigin> originsFor(ReleaseInfo const& info, Field field) {
  std::vector<FieldOrigin> out;
  for (FieldOrigin const& origin : info.origins) {
    if (origin.field == field) out.push_back(origin);
  }
  return out;
}

}  // namespace velnor::testing
