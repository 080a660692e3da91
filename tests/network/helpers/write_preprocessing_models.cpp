// Writes the small test set of the four preprocessing model files into the
// directory given as the only argument, for scripts that need a working encoder.
#include <cstdio>
#include <exception>

#include "../../support/preprocessing_models.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_preprocessing_models DIR\n");
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    velnor::testing::writePreprocessingModels(argv[1]);
  } catch (std::exception const& e) {
    std::fprintf(stderr, "write_preprocessing_models: %s\n", e.what());
    return 1;
  }
  return 0;
}
