// Small pieces shared by the AVX2 float routines of the exact and the fast
// tables: an 8 x 8 transpose and a per-thread scratch buffer. Include only
// from sources compiled for x86.
#pragma once

#include <immintrin.h>

#include <cstddef>

namespace velnor::model::floats::avx2 {

// Rows r of an 8 x 8 block become lanes: on return column k of the block
// (element k of every row) is in v[k].
__attribute__((target("avx2,fma"))) inline void transpose8(__m256 v[8]) {
  __m256 const t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
  __m256 const t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
  __m256 const t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
  __m256 const t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
  __m256 const s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  __m256 const s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  __m256 const s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  __m256 const s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  v[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
  v[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
  v[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
  v[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
  v[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
  v[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
  v[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
  v[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// A growable float buffer, meant to be thread_local: sized(n) returns room
// for at least n floats, keeping the allocation between calls.
struct FloatScratch {
  float* data = nullptr;
  std::size_t size = 0;
  FloatScratch() = default;
  FloatScratch(FloatScratch const&) = delete;
  FloatScratch& operator=(FloatScratch const&) = delete;
  ~FloatScratch() { delete[] data; }
  float* sized(std::size_t n) {
    if (n > size) {
      delete[] data;
      data = new float[n];
      size = n;
    }
    return data;
  }
};

}  // namespace velnor::model::floats::avx2
