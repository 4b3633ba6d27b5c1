// The "text" stage. The program's page text pass (`CTextRecognizer::RecognizePageText`, the
// character tree and the engine's character net, as the recognition job reads pages) over the
// page with the detected staves: bands around the staves, one segmentation, the character
// recogniser, lines, corrections and words. Each truth line is aligned to the stretch of its
// band's text that needs the fewest edits (spaces, hyphens and extender lines are not counted);
// the words of that stretch are corrected against the word lists (`CorrectText`; lyric syllables
// joined at their hyphens through `CorrectLyricLine`) and compared word by word.
// CANT_EVAL_TEXT_NET=0 reads with the character tree alone.
#include "TextStage.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifdef CANT_EVAL_TEXT
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/StaveTable.h"
#include "recog/nets/Duzirir.h"
#include "recog/text/TextRecognizer.h"
#include "recog/text/TextResult.h"
#include "recog/text/WordDictionary.h"
#endif

namespace cant::eval {

#ifndef CANT_EVAL_TEXT

void TextStage(const std::vector<TextPage>&, const TextOptions&) {
  std::printf("== text\ntext: not available\n");
}

#else

namespace {

// ---------------------------------------------------------------- truth

struct TruthLine {
  std::string kind;
  bool lyric = false;
  bool boxed = false;
  int left = 0, top = 0, right = 0, bottom = 0;
  std::string shown;               // as printed (Windows-1252), for the listing
  std::string chars;               // what is counted: no spaces, hyphens or extenders
  std::vector<std::string> words;  // lyric words with "|" between their syllables
};

// The kinds of text counted; bar numbers and text the engraver did not tag are left out.
bool Counted(const std::string& kind) {
  static const char* const kKinds[] = {"title", "subtitle", "composer", "poet", "tempo", "instrument",
                                       "stanza", "lyric", "chord", "words", "rehearsal"};
  for (const char* k : kKinds)
    if (kind == k) return true;
  return false;
}

// UTF-8 into Windows-1252, character by character; a character without a Windows-1252 form
// becomes "?" (it can never be read right).
std::string ToCp1252(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    const std::string one = Utf8ToWindows1252(utf8.substr(i, n));
    out += one.empty() ? std::string("?") : one;
    i += n;
  }
  return out;
}

std::string CountedChars(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '-' && c != '_') out += c;
  return out;
}

std::vector<std::string> SplitWords(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// A word as it is compared: its letters, without the "|" between its syllables (a hyphen the
// engraver left out for want of room cannot be read, and the word is the same).
std::string Trimmed(std::string w) {
  w.erase(std::remove(w.begin(), w.end(), '|'), w.end());
  return w;
}

// Lines of the engraver's text truth: items sharing a line number, left to right.
std::vector<TruthLine> EngravedTruth(const QJsonObject& text) {
  std::map<int, std::vector<QJsonObject>> byLine;
  for (const auto& v : text.value("items").toArray()) {
    const QJsonObject o = v.toObject();
    byLine[o.value("line").toInt()].push_back(o);
  }
  std::vector<TruthLine> out;
  for (auto& [k, items] : byLine) {
    TruthLine t;
    t.kind = items[0].value("kind").toString().toStdString();
    if (!Counted(t.kind)) continue;
    t.lyric = t.kind == "lyric";
    t.boxed = true;
    t.left = t.top = 1 << 30;
    t.right = t.bottom = -(1 << 30);
    std::string word;
    for (const QJsonObject& o : items) {
      const QJsonArray b = o.value("box").toArray();
      t.left = std::min(t.left, int(b[0].toDouble()));
      t.top = std::min(t.top, int(b[1].toDouble()));
      t.right = std::max(t.right, int(b[2].toDouble() + 0.999));
      t.bottom = std::max(t.bottom, int(b[3].toDouble() + 0.999));
      const std::string s = ToCp1252(o.value("text").toString().toStdString());
      if (!t.shown.empty()) t.shown += ' ';
      t.shown += s;
      t.chars += CountedChars(s);
      if (t.lyric) {
        word += s;
        if (o.value("hyphen").toBool()) {
          word += '|';
        } else {
          t.words.push_back(word);
          word.clear();
        }
      } else {
        for (const std::string& w : SplitWords(s)) t.words.push_back(w);
      }
    }
    if (!word.empty()) t.words.push_back(word);
    for (std::string& w : t.words) w = Trimmed(w);
    if (!t.chars.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Lines of a corpus page's lyrics: one per part, staff and verse, syllables in score order; no
// boxes (the page's whole text is the band).
std::vector<TruthLine> LyricsTruth(const QJsonArray& parts) {
  std::vector<TruthLine> out;
  for (const auto& pv : parts) {
    for (const auto& sv : pv.toObject().value("staves").toArray()) {
      std::map<std::string, TruthLine> verses;
      std::map<std::string, std::string> open;  // the word a verse is in the middle of
      for (const auto& mv : sv.toObject().value("measures").toArray()) {
        for (const auto& nv : mv.toObject().value("notes").toArray()) {
          for (const auto& lv : nv.toObject().value("lyrics").toArray()) {
            const QJsonObject l = lv.toObject();
            const std::string verse = l.value("number").toString().toStdString();
            const std::string s = ToCp1252(l.value("text").toString().toStdString());
            const std::string syl = l.value("syllabic").toString().toStdString();
            TruthLine& t = verses[verse];
            t.kind = "lyric";
            t.lyric = true;
            if (!t.shown.empty()) t.shown += ' ';
            t.shown += s + (syl == "begin" || syl == "middle" ? " -" : "");
            t.chars += CountedChars(s);
            std::string& w = open[verse];
            w += s;
            if (syl == "begin" || syl == "middle") {
              w += '|';
            } else {
              t.words.push_back(Trimmed(w));
              w.clear();
            }
          }
        }
      }
      for (auto& [verse, t] : verses) {
        if (!open[verse].empty()) t.words.push_back(Trimmed(open[verse]));
        if (!t.chars.empty()) out.push_back(std::move(t));
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------- reading

struct Band {
  int left = 0, top = 0, right = 0, bottom = 0;
};

int TopY(const FoundStave::Sample& s) { return s.line_y.empty() ? 0 : s.line_y.front(); }
int BottomY(const FoundStave::Sample& s) { return s.line_y.empty() ? 0 : s.line_y.back(); }

// Above the first stave, between each two, below the last, as the page text pass makes them.
std::vector<Band> BandsOf(std::vector<FoundStave> staves, int W, int H) {
  std::vector<Band> bands;
  staves.erase(std::remove_if(staves.begin(), staves.end(), [](const FoundStave& s) { return s.samples.empty(); }),
               staves.end());
  if (staves.empty()) return bands;
  std::stable_sort(staves.begin(), staves.end(), [](const FoundStave& a, const FoundStave& b) {
    return TopY(a.samples.front()) < TopY(b.samples.front());
  });
  const FoundStave& first = staves.front();
  bands.push_back({0, 0, W, std::max(TopY(first.samples.front()), TopY(first.samples.back()))});
  for (size_t i = 0; i + 1 < staves.size(); ++i) {
    const FoundStave& a = staves[i];
    const FoundStave& b = staves[i + 1];
    bands.push_back({std::min(a.samples.front().x, b.samples.front().x),
                     std::min(BottomY(a.samples.front()), BottomY(a.samples.back())),
                     std::max(a.samples.back().x, b.samples.back().x), TopY(b.samples.front())});
  }
  const FoundStave& last = staves.back();
  bands.push_back({0, std::max(BottomY(last.samples.front()), BottomY(last.samples.back())), W, H});
  return bands;
}

// One read token: a word (characters closer than the line's word gaps), or a run of hyphens and
// extender strokes standing alone.
struct Token {
  std::string text;
  bool joiner = false;  // "-", "_" only: joins the syllables on either side
  int line = 0;         // index of its read line
};

struct ReadText {
  std::vector<Token> tokens;
  struct Line {
    int left, top, right, bottom;
    size_t firstToken, endToken;
  };
  std::vector<Line> lines;
};

bool WithNet() {
  const char* v = std::getenv("CANT_EVAL_TEXT_NET");
  return !(v && std::strcmp(v, "0") == 0);
}

// The program's page text pass (the character tree and, with `withNet`, the character net) over the
// page with the detected staves: every line of words it leaves, left to right.
ReadText ReadPage(const pages::PageBitmap& page, std::vector<FoundStave> staves, bool withNet) {
  ReadText out;
  const int W = page.Width(), H = page.Height();
  // The page as recognition holds it: packed rows bottom-up, a set bit paper.
  const int stride = cant::recog::PackedStride(W);
  std::vector<uint8_t> bits(size_t(stride) * size_t(H), 0xFF);
  const std::vector<uint8_t>& px = page.Pixels();
  for (int y = 0; y < H; ++y) {
    uint8_t* row = bits.data() + size_t(H - 1 - y) * size_t(stride);
    const uint8_t* src = px.data() + size_t(y) * size_t(W);
    for (int x = 0; x < W; ++x)
      if (src[x]) row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
  }
  const cant::recog::RecogBitmapView view{bits.data(), W, H, stride, 0, 0};
  // The staves top to bottom, as the stave table holds them.
  staves.erase(std::remove_if(staves.begin(), staves.end(), [](const FoundStave& s) { return s.samples.empty(); }),
               staves.end());
  std::stable_sort(staves.begin(), staves.end(), [](const FoundStave& a, const FoundStave& b) {
    return TopY(a.samples.front()) < TopY(b.samples.front());
  });
  auto table = std::make_unique<cant::recog::RecogStaveTable>();
  for (const FoundStave& f : staves) {
    if (table->staveCount >= cant::recog::kMaxStaves) break;
    cant::recog::RecogStaveRecord& r = table->staves[table->staveCount++];
    const int n = std::min<int>(int(f.samples.size()), cant::recog::kMaxStaveSamples);
    r.sampleCount = n;
    for (int k = 0; k < n; ++k) {
      // Evenly spread over the stave's samples, its first and last kept.
      const FoundStave::Sample& s = f.samples[n > 1 ? size_t(k) * (f.samples.size() - 1) / size_t(n - 1) : 0];
      r.samples[k].x = s.x;
      r.samples[k].lineCount = std::min<int>(int(s.line_y.size()), cant::recog::kMaxStaveLines);
      for (int l = 0; l < r.samples[k].lineCount; ++l) r.samples[k].lineY[l] = s.line_y[size_t(l)];
    }
  }
  // The engine reads the same bits: a set bit white.
  duzirir::ImagePtr image(new duzirir::Image);
  image->width = W;
  image->height = H;
  image->bits = bits.data();
  image->bitsStride = stride;
  image->bitsBottomUp = true;
  duzirir::Duzirir engine;
  engine.SetPageImage(image);
  if (withNet) engine.LoadNets();
  CTextRecognizer rec(withNet ? &engine : nullptr, nullptr);
  rec.RecognizePageText(view, table.get());
  for (const CTextLine& l : rec.GetLines()) {
    const CTextBox b = RectListBounds(l.words);
    ReadText::Line line{b.left, b.top, b.right, b.bottom, out.tokens.size(), 0};
    // A hyphen or an extender stroke between syllables stands alone, also when it was read
    // into the word before or after it.
    for (const CTextResult& w : l.words) {
      const std::string& t = w.text;
      for (size_t i = 0; i < t.size();) {
        const bool joiner = t[i] == '-' || t[i] == '_';
        size_t j = i;
        while (j < t.size() && (t[j] == '-' || t[j] == '_') == joiner) ++j;
        out.tokens.push_back({t.substr(i, j - i), joiner, int(out.lines.size())});
        i = j;
      }
    }
    line.endToken = out.tokens.size();
    if (line.endToken > line.firstToken) out.lines.push_back(line);
  }
  return out;
}

// ---------------------------------------------------------------- alignment

struct Stretch {
  int edits = 0;
  size_t begin = 0, end = 0;  // in the band's counted characters
  std::vector<std::pair<std::string, std::string>> confusions;  // truth -> read ("" none)
};

// The stretch of `text` that `truth` matches with the fewest edits (free start and end).
Stretch BestStretch(const std::string& truth, const std::string& text, bool foldCase) {
  const size_t n = truth.size(), m = text.size();
  auto same = [&](char a, char b) {
    if (!foldCase) return a == b;
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  std::vector<int> d((n + 1) * (m + 1));
  auto D = [&](size_t i, size_t j) -> int& { return d[i * (m + 1) + j]; };
  for (size_t j = 0; j <= m; ++j) D(0, j) = 0;
  for (size_t i = 1; i <= n; ++i) {
    D(i, 0) = int(i);
    for (size_t j = 1; j <= m; ++j)
      D(i, j) = std::min({D(i - 1, j - 1) + (same(truth[i - 1], text[j - 1]) ? 0 : 1), D(i - 1, j) + 1,
                          D(i, j - 1) + 1});
  }
  Stretch s;
  size_t best = 0;
  for (size_t j = 0; j <= m; ++j)
    if (D(n, j) < D(n, best)) best = j;
  s.edits = D(n, best);
  s.end = best;
  size_t i = n, j = best;
  while (i > 0) {
    if (j > 0 && D(i, j) == D(i - 1, j - 1) + (same(truth[i - 1], text[j - 1]) ? 0 : 1)) {
      if (!same(truth[i - 1], text[j - 1])) s.confusions.push_back({std::string(1, truth[i - 1]), std::string(1, text[j - 1])});
      --i;
      --j;
    } else if (D(i, j) == D(i - 1, j) + 1) {
      s.confusions.push_back({std::string(1, truth[i - 1]), ""});
      --i;
    } else {
      s.confusions.push_back({"", std::string(1, text[j - 1])});
      --j;
    }
  }
  s.begin = j;
  return s;
}

// Words of `a` found in `b` in the same order (longest common subsequence).
int CommonWords(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<int> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j)
      cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

std::string ShowCp1252(const std::string& s) { return Windows1252ToUtf8(s); }

struct Dictionaries {
  std::unique_ptr<CWordDictionaryHolder> holder;
  const CWordDictionary* en = nullptr;
  const CWordDictionary* de = nullptr;
};

std::string DataDir() {
  const char* env = std::getenv("CANTORELLE_DATA_DIR");
  return env ? env : CANT_EVAL_SHARE_DIR;
}

// The word list more of the words are found in as they are (English on a tie), as a user
// chooses the language of a page.
const CWordDictionary* ChooseDictionary(const Dictionaries& d, const std::vector<std::string>& words) {
  auto hits = [&](const CWordDictionary* dict) {
    int n = 0;
    if (!dict) return -1;
    for (std::string w : words) {
      w.erase(std::remove(w.begin(), w.end(), '|'), w.end());
      while (!w.empty() && std::ispunct(static_cast<unsigned char>(w.back()))) w.pop_back();
      if (!w.empty() && dict->Lookup(w, -1, false) != -1) ++n;
    }
    return n;
  };
  return hits(d.de) > hits(d.en) ? d.de : d.en;
}

// The read words of tokens [first, end): corrected and cut as the truth's words are.
std::vector<std::string> CorrectedWords(const ReadText& rt, size_t first, size_t end, bool lyric,
                                        const Dictionaries& dicts) {
  std::vector<std::string> words;
  if (lyric) {
    // Syllables joined at the hyphens between them; each followed by "|" inside a word and by a
    // space at its end.
    std::string text;
    int count = 0;
    for (size_t k = first; k < end; ++k) {
      const Token& t = rt.tokens[k];
      if (t.joiner) {
        // A hyphen joins the syllables beside it; an extender line ends its word.
        if (t.text != "_" && !text.empty() && text.back() == ' ') text.back() = '|';
        continue;
      }
      text += t.text + ' ';
      ++count;
    }
    CLyricLine line;
    line.text = text;
    line.syllableCount = count;
    line.ComputeSyllableOffsets();
    if (const CWordDictionary* d = ChooseDictionary(dicts, SplitWords(line.text))) d->CorrectLyricLine(line, nullptr);
    for (const std::string& w : SplitWords(line.text)) words.push_back(Trimmed(w));
  } else {
    std::string text;
    for (size_t k = first; k < end; ++k) {
      if (rt.tokens[k].joiner) continue;
      if (!text.empty()) text += ' ';
      text += rt.tokens[k].text;
    }
    if (const CWordDictionary* d = ChooseDictionary(dicts, SplitWords(text))) d->CorrectText(text);
    words = SplitWords(text);
  }
  return words;
}

struct PageFigures {
  int lines = 0, outside = 0;
  long chars = 0, edits = 0, editsFolded = 0;
  long words = 0, wordsRight = 0;
  bool ran = false;
  std::string note;
};

}  // namespace

void TextStage(const std::vector<TextPage>& pages, const TextOptions& options) {
  auto staves = MakeStaveRecogniser(options.algorithm);
  auto tracking = options.algorithm == StaveAlgorithm::Projection ? MakeStaveRecogniser(StaveAlgorithm::Tracking)
                                                                  : nullptr;
  if (!staves) {
    std::printf("== text\ntext: not available\n");
    return;
  }
  Dictionaries dicts;
  dicts.holder = std::make_unique<CWordDictionaryHolder>(DataDir());
  dicts.en = dicts.holder->Get(0);
  dicts.de = dicts.holder->Get(1);
  if (!options.quiet)
    std::printf("== text (%s)\n%-56s %5s %5s %6s %7s %7s %6s %7s %s\n", staves->Name().c_str(), "page", "lines",
                "chars", "edits", "chars%", "nocase%", "words", "words%", "note");
  std::map<std::pair<std::string, std::string>, int> confusions;
  PageFigures all, engraved, corpus, degraded;
  int realPages = 0;
  for (const TextPage& p : pages) {
    const QJsonObject& raw = p.record->raw;
    std::vector<TruthLine> truth;
    if (raw.contains("text")) truth = EngravedTruth(raw.value("text").toObject());
    else if (p.kind == "corpus" && raw.contains("parts")) truth = LyricsTruth(raw.value("parts").toArray());
    if (truth.empty()) continue;
    PageFigures f;
    std::string err;
    auto page = pages::ReadTiffPage(p.record->image_path, &err);
    if (!page) {
      std::printf("%-56s cannot read: %s\n", p.name.c_str(), err.c_str());
      continue;
    }
    PageInput in{&page->bitmap, p.record->dpi > 0 ? p.record->dpi : page->dpi_x};
    std::vector<FoundStave> found;
    staves->FindStaves(in, &found);
    if (staves->LastTurn().Turned()) {
      // The staves were found on the page turned back; this pass reads the page as it is.
      if (!options.quiet) std::printf("%-56s not read: staff detection turned the page\n", p.name.c_str());
      continue;
    }
    if (found.empty() && tracking) {
      tracking->FindStaves(in, &found);
      f.note += "staves by tracking; ";
    }
    const std::vector<Band> bands = BandsOf(found, page->bitmap.Width(), page->bitmap.Height());
    if (bands.empty()) f.note += "no staves found; ";
    // Without staves there are no bands and nothing is read.
    const ReadText rt = bands.empty() ? ReadText{} : ReadPage(page->bitmap, found, WithNet());
    if (options.lines) {
      for (const ReadText::Line& l : rt.lines) {
        std::string shown;
        for (size_t k = l.firstToken; k < l.endToken; ++k)
          shown += (k > l.firstToken ? " " : "") + std::string(rt.tokens[k].joiner ? "~" : "") + rt.tokens[k].text;
        std::printf("  read [%d,%d,%d,%d]: %s\n", l.left, l.top, l.right, l.bottom, ShowCp1252(shown).c_str());
      }
    }
    for (const TruthLine& t : truth) {
      // The band the truth line lies in; a corpus line has no box and takes the whole page.
      int band = -1;
      if (t.boxed) {
        const int cy = (t.top + t.bottom) / 2;
        for (size_t b = 0; b < bands.size() && band < 0; ++b)
          if (bands[b].top <= bands[b].bottom && t.top >= bands[b].top - 2 && t.bottom <= bands[b].bottom + 2 &&
              cy >= bands[b].top && cy <= bands[b].bottom)
            band = int(b);
        if (band < 0) {
          ++f.outside;
          if (options.lines)
            std::printf("    %-10s outside the bands: %s\n", t.kind.c_str(), ShowCp1252(t.shown).c_str());
          continue;
        }
      }
      // The band's text: its read lines top to bottom, counted characters with their tokens.
      std::string text;
      std::vector<size_t> tokenOf;
      for (const ReadText::Line& l : rt.lines) {
        if (band >= 0) {
          const int cy = (l.top + l.bottom) / 2;
          if (cy < bands[band].top || cy > bands[band].bottom) continue;
        }
        for (size_t k = l.firstToken; k < l.endToken; ++k)
          for (char c : CountedChars(rt.tokens[k].text)) {
            text += c;
            tokenOf.push_back(k);
          }
      }
      const Stretch s = BestStretch(t.chars, text, false);
      const Stretch folded = BestStretch(t.chars, text, true);
      ++f.lines;
      f.chars += long(t.chars.size());
      f.edits += s.edits;
      f.editsFolded += folded.edits;
      if (p.kind != "degraded")
        for (const auto& c : s.confusions) ++confusions[c];
      std::vector<std::string> read;
      if (s.end > s.begin) {
        size_t first = tokenOf[s.begin], end = tokenOf[s.end - 1] + 1;
        // Hyphens just outside the stretch do not belong to it; those inside join syllables.
        read = CorrectedWords(rt, first, end, t.lyric, dicts);
      }
      const int right = CommonWords(t.words, read);
      f.words += long(t.words.size());
      f.wordsRight += right;
      if (options.lines) {
        // As printed, then the truth's words and the words read, as they are compared.
        std::string shown, truthWords;
        for (const std::string& w : read) shown += (shown.empty() ? "" : " ") + w;
        for (const std::string& w : t.words) truthWords += (truthWords.empty() ? "" : " ") + w;
        std::printf("    %-10s %3zu chars %3d edits %2d/%-2zu words | %s\n    %42s| %s\n    %42s| %s\n",
                    t.kind.c_str(), t.chars.size(), s.edits, right, t.words.size(), ShowCp1252(t.shown).c_str(),
                    "", ShowCp1252(truthWords).c_str(), "", ShowCp1252(shown).c_str());
      }
    }
    f.ran = true;
    realPages += p.kind != "degraded";
    if (f.outside) f.note += std::to_string(f.outside) + " lines outside the bands; ";
    auto add = [&](PageFigures& to) {
      to.lines += f.lines;
      to.outside += f.outside;
      to.chars += f.chars;
      to.edits += f.edits;
      to.editsFolded += f.editsFolded;
      to.words += f.words;
      to.wordsRight += f.wordsRight;
    };
    add(p.kind == "corpus" ? corpus : p.kind == "degraded" ? degraded : engraved);
    if (p.kind != "degraded") add(all);
    if (!options.quiet && f.chars == 0)
      std::printf("%-56s %5d %5s %6s %7s %7s %6s %7s %s\n", p.name.c_str(), 0, "-", "-", "-", "-", "-", "-",
                  f.note.c_str());
    else if (!options.quiet)
      std::printf("%-56s %5d %5ld %6ld %6.1f%% %6.1f%% %6ld %6.1f%% %s\n", p.name.c_str(), f.lines, f.chars, f.edits,
                  100.0 * (f.chars - f.edits) / f.chars, 100.0 * (f.chars - f.editsFolded) / f.chars, f.words,
                  f.words ? 100.0 * f.wordsRight / f.words : 100.0, f.note.c_str());
  }
  // The characters most often misread on the real pages: truth -> read, "" for a missed or an
  // extra character.
  std::vector<std::pair<int, std::pair<std::string, std::string>>> top;
  for (const auto& [k, n] : confusions) top.push_back({n, k});
  std::stable_sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string strays;
  for (size_t i = 0; i < top.size() && i < 24; ++i)
    strays += (i ? ", " : "") + (top[i].second.first.empty() ? std::string("+") : ShowCp1252(top[i].second.first)) +
              ">" + (top[i].second.second.empty() ? std::string("-") : ShowCp1252(top[i].second.second)) + " " +
              std::to_string(top[i].first);
  std::printf("text edits (truth>read, + extra, - missed): %s\n", strays.c_str());
  auto pct = [](long a, long b) { return b > 0 ? 100.0 * a / b : 100.0; };
  auto part = [&](const char* name, const PageFigures& g) {
    std::printf("text, %s: %d lines, characters %.1f%% (case apart %.1f%%) of %ld, words %.1f%% of %ld\n", name,
                g.lines, pct(g.chars - g.edits, g.chars), pct(g.chars - g.editsFolded, g.chars), g.chars,
                pct(g.wordsRight, g.words), g.words);
  };
  part("engraved pages", engraved);
  part("corpus lyrics", corpus);
  part("degraded pages (not in the summary)", degraded);
  std::printf("text: %d real pages (engraved and corpus), %d truth lines in the bands (%d outside); characters %.1f%% right (%ld of %ld, case apart "
              "%.1f%%); words %.1f%% right (%ld of %ld); word lists %s; %s\n",
              realPages, all.lines, all.outside, pct(all.chars - all.edits, all.chars), all.chars - all.edits, all.chars,
              pct(all.chars - all.editsFolded, all.chars), pct(all.wordsRight, all.words), all.wordsRight, all.words,
              dicts.en && dicts.de ? "en.dic, ger.dic" : dicts.en ? "en.dic only" : "none",
              WithNet() ? "character net on" : "character tree alone");
}

#endif

}  // namespace cant::eval
