// compose/cmp_smooth.cpp: the edge smoother of step 1 at 300 dpi and above: one pass over a
// region's box of the bilevel image, row by row and run by run, that fills white notches and
// pinholes of one or two pixels and removes black bumps and specks of one or two pixels, judged
// against fixed pixel patterns; runs that are not judged get a corner check for one-pixel steps
// on diagonal edges. Changes go into the image at once and into the smoother's row ring.
//
// Ring: 8 rows of one byte a pixel; while row r is processed, entry k holds image row r - 3 + k.
// Pixel k of the box's first byte column b0 sits at index 3 + k, so three white bytes stand left
// of the box. Only the box's rows and byte columns are ever unpacked; everything else is white.
//
// Scan of row r over columns x0 .. T - 1 (T = x0 + 8 x (byte columns of the box)); every pixel
// past E (the last pixel of x1's byte column) reads white and is never changed:
//   run at c of colour k grows while pixel p has colour k; after a growth step below T a pending
//   column q gets the corner check (k, c, q). A run that ends normally (at e) sets q = e and is
//   classified: a candidate is decided against the patterns of its colour and length (q stays),
//   any other run gets the corner check (k, c, e). The next run starts at e for runs of 2 or more
//   (so the last pixel is looked at on its own) and at e + 1 otherwise. A run that reaches T ends
//   the row (vertical candidate, or the start half of the corner check).
//
// Functions: CMP_allocSmoothWork, CMP_freeSmoothWork, CMP_smoothEdges.
#include <cstdlib>
#include <utility>

#include "compose/cmp_stages.h"

namespace {

// A pattern: rows top to bottom separated by '|', one sign a column: # ink, . white, ? either,
// o / x the run under test. (dr, dc) is the offset of its top-left sign from the anchor.
struct Pattern {
  const char* signs;
  int8_t dr, dc;
};

struct Cell {
  int8_t dr, dc;
  uint8_t ink;  // the sign was '#'
};

inline constexpr int kMaxCells = 40;
struct Compiled {
  Cell cells[kMaxCells];
  int32_t count;
};

constexpr Pattern kBlack1[] = {{"###?|??o?|?...", -1, -2}, {"...|?o?|...", -1, -1}};
constexpr Pattern kBlack2[] = {{"....|?oo?|....", -1, -1},
                               {"######|??oo??|?....?", -1, -2},
                               {"######|?.?oo?|??....", -1, -3}};
constexpr Pattern kWhite1[] = {{"###|?x?|###", -1, -1},
                               {"....#|?#?x?|??###", -1, -3},
                               {"....?|##?x?|??###", -1, -3},
                               {"....??|?#?x?#|??###?", -1, -3},
                               {"#????|?....|#?x?#|?###?", -2, -2},
                               {"#?????|?....?|??x?##|?###??", -2, -2},
                               {"?.....|##?x??|??###?", -1, -3},
                               {".....|#?x?#|?###?", -1, -2}};
constexpr Pattern kWhite2[] = {{".....?|##?xx?|??####", -1, -3},
                               {".......|?#?xx??|??####?", -1, -3},
                               {"......|.?xx?#|?####?", -1, -2}};
// Corner start patterns for a black run (o the anchor); for a white run # and . swap.
constexpr Pattern kCornerStart[] = {{".#???|?.#??|??o#?|??..#", -2, -2},
                                    {"#???|.#??|?o#?|?..#|???.", -2, -1}};

Compiled compile(const Pattern& p) {
  Compiled c{};
  int dr = p.dr, dc = p.dc;
  for (const char* s = p.signs; *s; ++s) {
    if (*s == '|') {
      ++dr;
      dc = p.dc;
      continue;
    }
    if ((*s == '#' || *s == '.') && c.count < kMaxCells)
      c.cells[c.count++] = Cell{static_cast<int8_t>(dr), static_cast<int8_t>(dc), *s == '#'};
    ++dc;
  }
  return c;
}

// Every image a pattern is tested in, its cells moved to their offsets from the anchor once:
// horizontal runs mirror about the run's centre column and about row r; vertical runs transpose
// the pattern, then mirror about column c and the run's centre row.
struct ImageList {
  Compiled items[8 * 4];
  int32_t count;
};

void addImages(const Compiled& p, int32_t len, bool vertical, ImageList* out) {
  for (int m = 0; m < 4; ++m) {
    const bool lr = m & 1, tb = m & 2;
    Compiled im{};
    for (int32_t i = 0; i < p.count; ++i) {
      int32_t dr = p.cells[i].dr, dc = p.cells[i].dc;
      if (vertical) {
        std::swap(dr, dc);
        if (lr) dc = -dc;
        if (tb) dr = (len - 1) - dr;
      } else {
        if (lr) dc = (len - 1) - dc;
        if (tb) dr = -dr;
      }
      im.cells[im.count++] = Cell{static_cast<int8_t>(dr), static_cast<int8_t>(dc), p.cells[i].ink};
    }
    out->items[out->count++] = im;
  }
}

// Decision images by colour (0 white, 1 black), length - 1 and mode (1 vertical); the corner
// check's start and end images (the end ones mirrored about the anchor's column).
struct PatternSet {
  ImageList decide[2][2][2];
  ImageList start, end;
};

const PatternSet& patterns() {
  static const PatternSet set = [] {
    PatternSet s{};
    struct Source {
      const Pattern* list;
      int32_t n, colour, len;
    };
    const Source sources[] = {{kBlack1, 2, 1, 1}, {kBlack2, 3, 1, 2}, {kWhite1, 8, 0, 1}, {kWhite2, 3, 0, 2}};
    for (const Source& src : sources)
      for (int v = 0; v < 2; ++v)
        for (int32_t i = 0; i < src.n; ++i)
          addImages(compile(src.list[i]), src.len, v, &s.decide[src.colour][src.len - 1][v]);
    for (const Pattern& p : kCornerStart) {
      ImageList both{};
      addImages(compile(p), 1, false, &both);  // images 0, 2: as they are and top to bottom
      s.start.items[s.start.count++] = both.items[0];
      s.start.items[s.start.count++] = both.items[2];
      s.end.items[s.end.count++] = both.items[1];
      s.end.items[s.end.count++] = both.items[3];
    }
    return s;
  }();
  return set;
}

class Smoother {
 public:
  Smoother(CMP_SMOOTHWORK* work, const CMP_IMAGE* image, int32_t x0, int32_t y0, int32_t x1,
           int32_t y1)
      : work_(work), image_(image), x0_(x0), y0_(y0), y1_(y1) {
    b0_ = x0 / 8;
    b1_ = x1 / 8;
    base_ = 8 * b0_ - 3;
    T_ = x0 + 8 * (b1_ - b0_ + 1);
    E_ = 8 * b1_ + 7;
    for (int k = 0; k < 8; ++k) ring_[k] = work->rows + static_cast<int64_t>(k) * work->rowBytes;
  }

  void run() {
    std::memset(work_->rows, 0, static_cast<size_t>(work_->size));
    for (int k = 0; k < 5; ++k) unpack(ring_[3 + k], y0_ + k);
    for (r_ = y0_; r_ <= y1_; ++r_) {
      scanRow();
      uint8_t* slot = ring_[0];
      for (int k = 0; k < 7; ++k) ring_[k] = ring_[k + 1];
      ring_[7] = slot;
      if (r_ + 5 <= y1_) unpack(slot, r_ + 5);
      else std::memset(slot + 3, 0, static_cast<size_t>(8 * (b1_ - b0_ + 1)));
    }
  }

 private:
  struct Candidate {
    bool vertical;
    int32_t length;
  };

  void unpack(uint8_t* ring, int32_t y) {
    const uint8_t* src = CMP_row(image_, y);
    for (int32_t b = b0_; b <= b1_; ++b) {
      const uint8_t v = src[b];
      uint8_t* out = ring + 3 + 8 * (b - b0_);
      for (int i = 0; i < 8; ++i) out[i] = (v >> (7 - i)) & 1;
    }
  }

  int32_t get(int32_t c, int32_t dr) const {
    const int32_t i = c - base_;
    if (i < 0 || i >= work_->rowBytes || dr < -3 || dr > 4) return 0;
    return ring_[3 + dr][i];
  }

  void set(int32_t c, int32_t dr, int32_t ink) {
    const int32_t y = r_ + dr;
    if (c < x0_ || c > E_ || y < y0_ || y > y1_ || dr < -3 || dr > 4) return;
    ring_[3 + dr][c - base_] = static_cast<uint8_t>(ink);
    CMP_setBit(image_, c, y, ink);
  }

  int32_t down(int32_t c, int32_t k) const {
    if (get(c, 1) != k) return 1;
    return get(c, 2) != k ? 2 : 3;
  }

  // want: the cell's sign as it stands (# ink), or for the corner check # as the run's colour k.
  bool matches(const Compiled& im, int32_t c, int32_t k, bool relative) const {
    for (int32_t i = 0; i < im.count; ++i) {
      const Cell& cell = im.cells[i];
      const int32_t want = relative ? (cell.ink ? k : 1 - k) : cell.ink;
      if (get(c + cell.dc, cell.dr) != want) return false;
    }
    return true;
  }

  bool anyMatch(const ImageList& list, int32_t c, int32_t k, bool relative) const {
    for (int32_t i = 0; i < list.count; ++i)
      if (matches(list.items[i], c, k, relative)) return true;
    return false;
  }

  void decide(int32_t c, int32_t k, const Candidate& cand) {
    if (!anyMatch(patterns().decide[k][cand.length - 1][cand.vertical], c, 0, false)) return;
    for (int32_t i = 0; i < cand.length; ++i) {
      if (cand.vertical) set(c, i, 1 - k);
      else set(c + i, 0, 1 - k);
    }
  }

  // Start half at (s, r), then the end half at (t, r), which sees the start half's change.
  void corner(int32_t k, int32_t s, int32_t t, bool endHalf = true) {
    const PatternSet& ps = patterns();
    if (anyMatch(ps.start, s, k, true)) set(s, 0, 1 - k);
    if (endHalf && anyMatch(ps.end, t, k, true)) set(t, 0, 1 - k);
  }

  bool classify(int32_t c, int32_t k, int32_t n, Candidate* cand) const {
    const int32_t D = down(c, k);
    const bool aboveK = get(c, -1) == k;
    if (n >= 3) {
      *cand = Candidate{true, D};
      return !aboveK && D <= 2;
    }
    const bool leftK = get(c - 1, 0) == k;
    if (aboveK || D == 3) {
      *cand = Candidate{false, n};
      return !leftK;
    }
    if (leftK) {
      *cand = Candidate{true, D};
      return true;
    }
    bool inkAbove = false;
    for (int32_t i = 0; i < n; ++i) inkAbove = inkAbove || get(c + i, -1) == k;
    if (inkAbove) {
      *cand = Candidate{true, D};
    } else if (D == 2) {
      const bool single = n == 1 && get(c - 1, 1) != k && get(c + 1, 1) != k;
      *cand = single ? Candidate{true, 2} : Candidate{false, n};
    } else {
      const bool pair = n == 2 && get(c + 1, 1) != k;
      *cand = pair ? Candidate{false, 2} : Candidate{true, 1};
    }
    return true;
  }

  // A run that reached the end of the span; its last pixel is p - 1.
  void endOfSpan(int32_t c, int32_t k, int32_t p, bool qSet, int32_t q) {
    const int32_t D = down(c, k);
    if (get(c, -1) != k && D <= 2) {
      decide(c, k, Candidate{true, D});
    } else if (p - 1 == T_ - 1) {
      corner(k, c, c, false);
    } else if (qSet) {
      corner(k, c, q);
    }
  }

  void scanRow() {
    int32_t p = x0_, q = 0;
    bool qSet = false;
    while (p < T_) {
      const int32_t c = p, k = get(c, 0);
      int32_t n = 1;
      p = c + 1;
      bool atEnd = false;
      while (get(p, 0) == k) {
        ++n;
        ++p;
        if (p >= T_) {
          atEnd = true;
          break;
        }
        if (qSet) {
          corner(k, c, q);
          qSet = false;
        }
        // The rest of the run changes nothing on the way: straight to its end.
        const uint8_t* row = ring_[3] + (p - base_);
        const void* other = std::memchr(row, k ? 0 : 1, static_cast<size_t>(T_ - p));
        const int32_t stop = other ? p + static_cast<int32_t>(static_cast<const uint8_t*>(other) - row) : T_;
        n += stop - p;
        p = stop;
        if (p >= T_) {
          atEnd = true;
          break;
        }
      }
      if (atEnd) {
        endOfSpan(c, k, p, qSet, q);
        return;
      }
      const int32_t e = p - 1;
      q = e;
      qSet = true;
      Candidate cand{};
      if (classify(c, k, n, &cand)) {
        decide(c, k, cand);
      } else {
        corner(k, c, e);
        qSet = false;
      }
      p = n >= 2 ? e : e + 1;
    }
  }

  CMP_SMOOTHWORK* work_;
  const CMP_IMAGE* image_;
  uint8_t* ring_[8];
  int32_t x0_, y0_, y1_;
  int32_t b0_ = 0, b1_ = 0, base_ = 0, T_ = 0, E_ = 0, r_ = 0;
};

}  // namespace

CMP_SMOOTHWORK* CMP_allocSmoothWork(int32_t imageWidth) {
  if (imageWidth < 1) return nullptr;
  // Room for every column the scan and its patterns read: the box's byte columns, three white
  // bytes on the left and the span's overhang with the patterns' reach on the right.
  const int64_t rowBytes = 8 * ((static_cast<int64_t>(imageWidth) + 7) / 8) + 24;
  if (8 * rowBytes > INT32_MAX) return nullptr;
  const size_t total = sizeof(CMP_SMOOTHWORK) + static_cast<size_t>(8 * rowBytes);
  uint8_t* block = static_cast<uint8_t*>(std::calloc(1, total));
  if (!block) return nullptr;
  CMP_SMOOTHWORK* w = reinterpret_cast<CMP_SMOOTHWORK*>(block);
  w->rows = block + sizeof(CMP_SMOOTHWORK);
  w->rowBytes = static_cast<int32_t>(rowBytes);
  w->size = static_cast<int32_t>(8 * rowBytes);
  return w;
}

void CMP_freeSmoothWork(CMP_SMOOTHWORK* work) { std::free(work); }

int32_t CMP_smoothEdges(CMP_SMOOTHWORK* work, const CMP_IMAGE* image, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1) {
  if (!image || !image->pixels) return -3;
  if (image->stride < 1) return -2;
  if (x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= image->width || y1 >= image->height ||
      image->stride < (image->width + 7) / 8)
    return -4;
  if (y1 - y0 + 1 < 5) return -5;
  if (!work || x1 - x0 + 1 > work->rowBytes || 8 * (x1 / 8 - x0 / 8 + 1) + 24 > work->rowBytes)
    return -1;
  Smoother(work, image, x0, y0, x1, y1).run();
  return 0;
}
