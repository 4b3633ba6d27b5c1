#pragma once
// Weight tables built into the program (data/nets/NAME.f32, assembled in at build time), each
// with its layers in the forward pass's layout (PackedNet.h), made from it by the build.
#include <cstddef>

namespace duzirir::tables {

struct TableRef {
  const float* data = nullptr;  // null when the build holds no table of that name
  int count = 0;                // in floats
};

struct PackedRef {
  const void* data = nullptr;  // null when data is not a built-in table
  std::size_t bytes = 0;
};

// The built-in table of the net named name ("all", "dotNet", ...).
TableRef Find(const char* name);
// True when data is the start of one of the built-in tables.
bool IsBuiltIn(const float* data);
// The packed layers of the built-in table that starts at data.
PackedRef FindPacked(const float* data);

}  // namespace duzirir::tables
