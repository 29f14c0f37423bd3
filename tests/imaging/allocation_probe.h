// The largest single allocation through operator new since the last reset,
// so a test can tell that a decoder refused a header before allocating what
// it declares. The replacement operators live in allocation_probe.cpp.
#pragma once

#include <cstddef>

namespace kestrin::imaging::probe {

void ResetLargestAllocation();
std::size_t LargestAllocation();

}  // namespace kestrin::imaging::probe
