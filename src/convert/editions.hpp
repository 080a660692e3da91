// Reading edition spans ("Director's Cut", "Extended.Edition", "UNCUT", "IMAX",
// "Open Matte", "導演剪輯版") into edition kinds. Every function is pure and
// never throws.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "convert/video.hpp"
#include "velnor/release.hpp"

namespace velnor::convert {

// The edition of the first spelling row that matches anywhere in `text` (rows
// are tried in a fixed order, not by position in the text); None when no row
// matches.
EditionKind editionIn(std::string_view text);
// Every edition that some row finds in `text`, each once, ascending by number.
std::vector<EditionKind> editionsIn(std::string_view text);

// Internal, exposed for tests.
//
// The edition whose label is exactly `label` (case-sensitive), None otherwise.
EditionKind editionOfLabel(std::string_view label);
// The edition spelling rows in the order they are tried; each label is an
// edition label.
std::span<Spelling const> editionSpellings();

}  // namespace velnor::convert
