#pragma once
// The byte layer's reading of some bytes against its plain first form (SmfReferenceParser).
#include <cstddef>
#include <cstdint>
#include <string>

namespace cant::test {

// The first field in which the two readings differ (result, header, track or record), or
// an empty text when they agree in every one.
std::string SmfDifference(const uint8_t* bytes, size_t size);

}  // namespace cant::test
