/*
 * Corrects lyric lines in Windows-1252 form and writes them back as UTF-8, with the word lists
 * coming from one shared holder.
 */
#include "recog/locpage/RecogTextCorrector.h"

#include "platform/Paths.h"
#include "recog/text/WordDictionary.h"

namespace cant::recog {

void CWordListLyricCorrector::CorrectLyricLine(std::string& line) const {
  bool ok = false;
  CLyricLine lyric;
  lyric.text = Utf8ToWindows1252(line, &ok);
  if (!ok || lyric.text.empty()) return;
  dictionary_.CorrectLyricLine(lyric, nullptr);
  line = Windows1252ToUtf8(lyric.text);
}

const CWordDictionary* GetRecognitionWordList(int slot) {
  // Static because each corrector keeps only a reference to its list, which must outlast the call
  // that made it.
  static CWordDictionaryHolder lists(cant::ProgramDataDir().string());
  return lists.Get(slot);
}

std::unique_ptr<IRecognizedTextCorrector> MakeLyricCorrector(int slot) {
  const CWordDictionary* dictionary = GetRecognitionWordList(slot);
  if (!dictionary) return nullptr;
  return std::make_unique<CWordListLyricCorrector>(*dictionary);
}

}  // namespace cant::recog
