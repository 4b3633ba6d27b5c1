#include "recog/nets/VerScanner.h"

#include <algorithm>

namespace duzirir {

VerObject::Box VerObject::BoundingBox() const {
  Box b;
  if (columns.empty()) return b;
  b.x = columns.begin()->first;
  b.width = columns.rbegin()->first - b.x + 1;
  int top = 0, bottom = 0;
  bool first = true;
  for (const auto& [col, runs] : columns) {
    if (runs.empty()) continue;
    if (first || runs.front().first < top) top = runs.front().first;
    if (first || runs.back().second > bottom) bottom = runs.back().second;
    first = false;
  }
  b.y = top;
  b.height = bottom - top + 1;
  return b;
}

VerScanner::VerScanner(ImagePtr image, int x, int y, int width, int height)
    : RecogTask(std::move(image), 0), x_(x), y_(y), width_(width), height_(height) {
  if (x == 0 && y == 0 && width == 0 && height == 0 && this->image()) {
    width_ = this->image()->width;
    height_ = this->image()->height;
  }
}

bool VerScanner::Run() {
  columnRuns_.clear();
  objects_.clear();
  FindColumnRuns();
  Group();
  return true;
}

VerObjectList VerScanner::TakeObjects() { return std::exchange(objects_, {}); }

void VerScanner::FindColumnRuns() {
  const Image* img = image().get();
  if (!img || width_ <= 0 || height_ <= 0) return;
  // Only the part of the rectangle that lies on the image is read; the rest is paper.
  const int c0 = std::max(x_, 0);
  const int c1 = std::min(x_ + width_, img->width);
  const int r0 = std::max(y_, 0);
  const int r1 = std::min(y_ + height_, img->height);
  if (c1 <= c0 || r1 <= r0) return;
  columnRuns_.resize(static_cast<std::size_t>(c1));
  // Row by row, in the image's own order; each column's run stays open until a paper pixel.
  std::vector<int> start(static_cast<std::size_t>(c1 - c0), -1);
  auto step = [&](int c, int r, bool ink) {
    int& s = start[static_cast<std::size_t>(c - c0)];
    if (ink) {
      if (s < 0) s = r;
    } else if (s >= 0) {
      columnRuns_[static_cast<std::size_t>(c)].emplace_back(s, r - 1);
      s = -1;
    }
  };
  if (img->bits) {
    // A byte of paper under columns without an open run has nothing to do: most of a page.
    const int b0 = c0 >> 3, b1 = (c1 + 7) >> 3;
    std::vector<std::uint8_t> open(static_cast<std::size_t>(b1 - b0), 0);  // columns with a run, by bit
    for (int r = r0; r < r1; ++r) {
      const std::uint8_t* row = img->PackedRow(r);
      for (int b = b0; b < b1; ++b) {
        std::uint8_t& o = open[static_cast<std::size_t>(b - b0)];
        const std::uint8_t ink = static_cast<std::uint8_t>(~row[b]);
        if (!ink && !o) continue;
        for (int c = std::max(b * 8, c0); c < std::min(b * 8 + 8, c1); ++c) {
          const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (c & 7));
          step(c, r, (ink & bit) != 0);
          if (ink & bit) o |= bit;
          else o &= static_cast<std::uint8_t>(~bit);
        }
      }
    }
  } else {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(c1 - c0));
    for (int r = r0; r < r1; ++r) {
      img->ReadRow(c0, r, c1 - c0, row.data());
      for (int c = c0; c < c1; ++c) step(c, r, row[static_cast<std::size_t>(c - c0)] <= kInkLimit);
    }
  }
  for (int c = c0; c < c1; ++c) {
    const int s = start[static_cast<std::size_t>(c - c0)];
    if (s >= 0) columnRuns_[static_cast<std::size_t>(c)].emplace_back(s, r1 - 1);
  }
}

namespace {

void InsertRun(std::vector<VerRun>& runs, const VerRun& run) {
  auto at = std::find_if(runs.begin(), runs.end(), [&](const VerRun& r) { return r.first >= run.first; });
  runs.insert(at, run);
}

// Merges other's runs into into's, column by column, by first row; on equal first rows the run
// already in into stays first.
void MergeInto(VerObject& into, const VerObject& other) {
  for (const auto& [col, runs] : other.columns) {
    auto& mine = into.columns[col];
    std::vector<VerRun> merged;
    merged.reserve(mine.size() + runs.size());
    std::merge(mine.begin(), mine.end(), runs.begin(), runs.end(), std::back_inserter(merged),
               [](const VerRun& a, const VerRun& b) { return a.first < b.first; });
    mine = std::move(merged);
  }
}

bool TouchesPrevious(const VerObject& o, int column, const VerRun& run) {
  auto it = o.columns.find(column - 1);
  if (it == o.columns.end()) return false;
  for (const auto& [s, e] : it->second)
    if (e >= run.first - 1 && run.second >= s - 1) return true;
  return false;
}

}  // namespace

void VerScanner::Group() {
  struct Active {
    VerObjectPtr object;
    bool touched;
  };
  std::vector<Active> active;
  for (int c = 0; c < static_cast<int>(columnRuns_.size()); ++c) {
    std::vector<Active> made;
    for (const VerRun& run : columnRuns_[static_cast<std::size_t>(c)]) {
      VerObject* first = nullptr;
      for (std::size_t i = 0; i < active.size();) {
        VerObject& o = *active[i].object;
        if (!TouchesPrevious(o, c, run)) {
          ++i;
          continue;
        }
        if (!first) {
          InsertRun(o.columns[c], run);
          active[i].touched = true;
          first = &o;
          ++i;
        } else {
          MergeInto(*first, o);
          active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      if (!first) {
        auto o = boost::shared_ptr<VerObject>(new VerObject);
        o->columns[c].push_back(run);
        made.push_back({o, false});
      }
    }
    for (std::size_t i = active.size(); i-- > 0;) {
      if (!active[i].touched) {
        objects_.push_back(active[i].object);
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    for (auto& a : active) a.touched = false;
    for (auto& m : made) active.push_back(std::move(m));
  }
  for (std::size_t i = active.size(); i-- > 0;) objects_.push_back(active[i].object);
}

}  // namespace duzirir
