#pragma once
// A net's layers stored in the forward pass's layout, so that the program's built-in nets are
// read in place: a header of 64 32-bit words, then the weights and biases of the four layers,
// each array starting on a 64-byte boundary of the block. The block is made from the weight
// table when the program is built (tool cant_net_pack) and assembled in next to the table.
#include "recog/nets/LearnedNet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace duzirir::packed {

inline constexpr std::uint32_t kMagic = 0x4E544E43u;  // "CNTN"
inline constexpr std::uint32_t kVersion = 1;
inline constexpr int kHeaderWords = 64;
inline constexpr int kAlignWords = 16;

// The block of a parsed net whose table had tableCount floats.
std::vector<std::uint32_t> Pack(const NetWeights& net, long tableCount);

// The layers of a block, pointing into it (the block must outlive them); null when the block
// is not one that Pack made for a table of tableCount floats, or its layers do not chain.
std::shared_ptr<const NetWeights> View(const void* block, std::size_t bytes, long tableCount);

}  // namespace duzirir::packed
