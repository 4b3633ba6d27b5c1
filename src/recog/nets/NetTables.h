#pragma once
// Weight tables built into the program (data/nets/NAME.f32, assembled in at build time).
namespace duzirir::tables {

struct TableRef {
  const float* data = nullptr;  // null when the build holds no table of that name
  int count = 0;                // in floats
};

// The built-in table of the net named name ("all", "dotNet", ...).
TableRef Find(const char* name);
// True when data is the start of one of the built-in tables.
bool IsBuiltIn(const float* data);

}  // namespace duzirir::tables
