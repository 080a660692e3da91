// Writes the generated test model directory into argv[1].
#include "../support/model_directory.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  velnor::testing::writeModelDirectory(argv[1]);
  return 0;
}
