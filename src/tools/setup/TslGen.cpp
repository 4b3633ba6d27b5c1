// Writes the default copy of the text-style library: the five fixed styles and a few more
// that scores often want.
#include <cstdio>
#include <fstream>

#include "tools/setup/TextStyleLib.h"

int main(int argc, char** argv) {
  // Exactly one argument, the output path, is accepted. Anything else ends with status 2 before a
  // file is touched.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <Cantorel.tsl>\n", argv[0]);
    return 2;
  }
  CETextStyleMgr table;
  // Each extra style starts as a copy of style 0, so whatever is not set below, such as the
  // colour, is inherited from it.
  const CETextStyleMgr::Style base = *table.GetStyle(0);
  struct Extra {
    const char* name;
    int height, weight, italic;
    const char* face;
  };
  for (const Extra& e : {Extra{"Tempo", -16, 700, 0, "Times New Roman"}, Extra{"Expression", -14, 400, 1, "Times New Roman"},
                         Extra{"Rehearsal", -18, 700, 0, "Arial"}, Extra{"Chord names", -14, 400, 0, "Arial"},
                         Extra{"Footer", -11, 400, 1, "Times New Roman"}}) {
    CETextStyleMgr::Style s = base;
    s.name = e.name;
    // A negative lfHeight asks for a character height, not a cell height, as in the Windows
    // LOGFONT.
    s.font.lfHeight = e.height;
    s.font.lfWeight = e.weight;
    s.font.lfItalic = static_cast<uint8_t>(e.italic);
    // snprintf cuts a long face name to the array and still terminates it.
    std::snprintf(s.font.lfFaceName, sizeof s.font.lfFaceName, "%s", e.face);
    table.AddStyle(s);
  }
  const std::vector<uint8_t> bytes = CETextStyleLib::Serialize(table);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
