#pragma once
// The MIDI byte layer's plain first form (see SmfReferenceParser.cpp).
#include <cstddef>
#include <cstdint>

#include "midi/file/SmfParser.h"

namespace cant::test::smf_reference {

cant::smf::Result Parse(const uint8_t* bytes, size_t size, cant::smf::File& out);

}  // namespace cant::test::smf_reference
