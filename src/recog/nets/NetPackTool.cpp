// cant_net_pack TABLE.f32 OUT.bin: parses a weight table and writes its layers in the layout
// the forward pass reads (PackedNet.h), for the build to assemble into the program. Exit
// status 1 with a message when the table cannot be read or is not a well-formed net.
#include "recog/nets/PackedNet.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cant_net_pack TABLE.f32 OUT.bin\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::fprintf(stderr, "cant_net_pack: cannot read %s\n", argv[1]);
    return 1;
  }
  if (bytes.empty() || bytes.size() % sizeof(float) != 0) {
    std::fprintf(stderr, "cant_net_pack: %s is not a table of 32-bit floats\n", argv[1]);
    return 1;
  }
  std::vector<float> table(bytes.size() / sizeof(float));
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(table.data()));
  std::vector<std::uint32_t> block;
  try {
    const long count = static_cast<long>(table.size());
    block = duzirir::packed::Pack(*duzirir::ParseWeightTable(table.data(), count), count);
  } catch (const std::exception&) {
    std::fprintf(stderr, "cant_net_pack: %s is not a well-formed net table\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(block[0])));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cant_net_pack: cannot write %s\n", argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
