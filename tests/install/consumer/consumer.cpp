#include <velnor/batch_parser.hpp>
#include <velnor/parser.hpp>

#include <cstdio>

int main(int argc, char** argv) {
  char const* models = argc > 1 ? argv[1] : VELNOR_MODELS;
  velnor::Parser parser(models);
  velnor::ParseResult const r = parser.parse("Show.Name.S01E02.1080p.WEB-DL-GROUP");
  std::printf("input=%s valid=%d\n", r.info.input.c_str(), r.analysis.valid ? 1 : 0);
  return r.analysis.valid ? 0 : 1;
}
