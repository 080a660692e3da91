// Loads every prefix of a valid file and thousands of randomly corrupted
// copies; the loader must either succeed or throw std::runtime_error. Run
// under the sanitizers this also shows that no load reads outside its bytes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

#include "../support/byte_writer.hpp"

namespace velnor::testing {

inline void expectCleanFailures(Bytes const& good, std::function<void(Bytes const&)> const& load,
                                int rounds = 3000) {
  ASSERT_NO_THROW(load(good));
  for (std::size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(load(cut), std::runtime_error) << "prefix of " << n << " bytes";
  }
  std::mt19937 rng(12345);
  for (int round = 0; round < rounds; ++round) {
    Bytes bad = good;
    int const flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
    try {
      load(bad);
    } catch (std::runtime_error const&) {
    }
  }
}

}  // namespace velnor::testing
