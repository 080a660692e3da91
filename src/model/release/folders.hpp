// Names given as file paths ("Show.S01.1080p-GRP/Season 1/05.mkv"): the file
// name is the release name, and the folders before it fill what it does not
// say — a title, a season, an episode's number and title, the group and the
// technical fields.
#pragma once

#include <functional>
#include <string>

#include "velnor/release.hpp"

namespace velnor::model::release {

// Parses one name that holds no path separator (a file or a folder name).
using PartParser = std::function<ParseResult(std::string const&)>;

// Parses `trimmedName`, which may be a path (see Parser::parse in
// velnor/parser.hpp for when "/" and "\" separate components). A name that
// is no path is handed to `parseName` whole. For a path, the file name is
// parsed, then the innermost folders that read as release names, each
// through `parseName`; the record is the file's, filled from the folders.
// Every offset counts in `trimmedName`, which is the record's input, and
// the record's provenance is checked against it (checkOrigins).
ParseResult parsePath(std::string const& trimmedName, PartParser const& parseName);

}  // namespace velnor::model::release
