// Counts calls of the global operator new made by this thread while counting
// is on. The replaced operators live in allocation_counter.cpp, which every
// test of this program links.
#pragma once

#include <cstddef>

namespace velnor::testing {

void startCountingAllocations();
// Stops counting and returns the number of allocations since the start.
std::size_t stopCountingAllocations();

}  // namespace velnor::testing
