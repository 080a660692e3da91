// A test that runs velnor-parse on a generated model directory: the options
// that name it, and an input file of names written into it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../support/model_directory.hpp"

namespace velnor::testing {

class ToolWithModels : public ::testing::Test {
 protected:
  explicit ToolWithModels(std::string const& tag) : models(tag) {}
  void SetUp() override { writeModelDirectory(models.path()); }
  // `extra` after the option that names the model directory.
  std::vector<std::string> args(std::vector<std::string> extra) const {
    extra.insert(extra.begin(), {"--model", models.path().string()});
    return extra;
  }
  // A file of `names`, one a line, in the model directory; its path.
  std::string inputFile(std::vector<std::string> const& names) const {
    std::string const path = (models.path() / "names.txt").string();
    std::ofstream f(path, std::ios::binary);
    for (auto const& n : names) f << n << "\n";
    return path;
  }
  TempDir models;
};

}  // namespace velnor::testing
