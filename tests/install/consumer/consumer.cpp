/*
 * Parses one fixed release name through the installed public headers, with the model directory
 * taken from the first argument or the compile-time VELNOR_MODELS, then prints the outcome and
 * exits 0 only if the analysis is valid.
 */
#include <velnor/batch_parser.hpp>
#include <velnor/parser.hpp>

#include <cstdio>

#include <string>

// With "-" as the model directory, the library finds its installed models.
int main(int argc, char** argv) {
  char const* models = argc > 1 ? argv[1] : VELNOR_MODELS;
  bool const installed = std::string(models) == "-";
  if (installed) std::printf("models=%s\n", velnor::defaultModelDirectory().c_str());
  velnor::Parser parser = installed ? velnor::Parser() : velnor::Parser(models);
  velnor::ParseResult const r = parser.parse("Show.Name.S01E02.1080p.WEB-DL-GROUP");
  std::printf("input=%s valid=%d content=%s\n", r.info.input.c_str(), r.analysis.valid ? 1 : 0,
              std::string(velnor::label(r.info.contentKind)).c_str());
  return r.analysis.valid ? 0 : 1;
}
