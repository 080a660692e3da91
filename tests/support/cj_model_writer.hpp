// Builds Chinese/Japanese detector models ("CJHSM1" version 1) for tests.
//
//   CjModelWriter m;            // 16 buckets of 8-bit weights, all 0
//   m.weights[3] = -5;
//   Bytes file = m.bytes();
#pragma once

#include "byte_writer.hpp"

namespace velnor::testing {

class CjModelWriter {
 public:
  std::string magic = "CJHSM1";
  std::uint32_t version = 1;
  std::uint32_t hashBuckets = 16;
  std::uint32_t orderMask = 30;
  std::uint32_t flags = 12;
  std::uint32_t weightBits = 8;
  std::int32_t threshold = 0;
  float scale = 1.0f;
  // One weight per bucket (missing ones are 0), packed at weightBits.
  std::vector<int> weights;
  int extraBytes = 0;  // appended (positive) or cut (negative) after packing

  Bytes bytes() const {
    Bytes out;
    putMagic(out, magic);
    putU32(out, version);
    putU32(out, hashBuckets);
    putU32(out, orderMask);
    putU32(out, flags);
    putU32(out, weightBits);
    putU32(out, static_cast<std::uint32_t>(threshold));
    putF32(out, scale);
    std::size_t const payload = (static_cast<std::size_t>(hashBuckets) * weightBits + 7) / 8;
    Bytes packed(payload, 0);
    for (std::size_t i = 0; i < weights.size() && i < hashBuckets; ++i) {
      auto w = static_cast<std::uint32_t>(weights[i]);
      if (weightBits == 8) {
        packed[i] = static_cast<std::uint8_t>(w);
      } else if (weightBits == 16) {
        packed[2 * i] = static_cast<std::uint8_t>(w);
        packed[2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
      } else if (weightBits == 4) {
        packed[i / 2] |= static_cast<std::uint8_t>((w & 0xF) << (i % 2 ? 4 : 0));
      }
    }
    putBytes(out, packed);
    if (extraBytes > 0) out.resize(out.size() + static_cast<std::size_t>(extraBytes), 0);
    if (extraBytes < 0) out.resize(out.size() - static_cast<std::size_t>(-extraBytes));
    return out;
  }
};

}  // namespace velnor::testing
