#include "font/bidi.h"

#include <algorithm>

#include "font/unicode_data.h"

namespace quorvel {

namespace {

using bc = font_bidi_class;

bool is_strong(bc t) { return t == bc::L || t == bc::R || t == bc::AL; }

// Neutral for N1/N2 (after W1..W7 the only weak types left are EN and AN).
bool is_neutral(bc t) {
  return t == bc::B || t == bc::S || t == bc::WS || t == bc::ON || t == bc::LRI || t == bc::RLI ||
         t == bc::FSI || t == bc::PDI;
}

// The direction a resolved type gives its neighbouring neutrals: numbers
// count as right to left (N1).
bc strong_dir(bc t) { return t == bc::L ? bc::L : bc::R; }

}  // namespace

std::vector<uint8_t> font_bidi_levels(const uint32_t* cps, size_t n, font_direction dir,
                                      uint8_t* paragraph) {
  std::vector<bc> orig(n);
  for (size_t i = 0; i < n; i++) orig[i] = font_bidi_class_of(cps[i]);

  uint8_t par = 0;
  if (dir == font_direction::rtl) {
    par = 1;
  } else if (dir == font_direction::automatic) {
    for (size_t i = 0; i < n; i++) {
      if (is_strong(orig[i])) {
        par = orig[i] == bc::L ? 0 : 1;
        break;
      }
    }
  }
  if (paragraph) *paragraph = par;
  const bc sos = par ? bc::R : bc::L;

  // X9: embeddings, overrides and boundary neutrals leave the sequence; the
  // rules below run on the indices of what remains.
  std::vector<size_t> idx;
  idx.reserve(n);
  for (size_t i = 0; i < n; i++) {
    const bc t = orig[i];
    if (t == bc::BN || t == bc::LRE || t == bc::RLE || t == bc::LRO || t == bc::RLO || t == bc::PDF)
      continue;
    idx.push_back(i);
  }
  const size_t m = idx.size();
  std::vector<bc> t(m);
  for (size_t k = 0; k < m; k++) t[k] = orig[idx[k]];

  // W1: a nonspacing mark takes the type of what precedes it.
  for (size_t k = 0; k < m; k++)
    if (t[k] == bc::NSM) t[k] = k == 0 ? sos : t[k - 1];
  // W2: European digits after an Arabic letter are Arabic numbers. W3: AL
  // is R.
  bc last_strong = sos;
  for (size_t k = 0; k < m; k++) {
    if (is_strong(t[k])) last_strong = t[k];
    if (t[k] == bc::EN && last_strong == bc::AL) t[k] = bc::AN;
  }
  for (size_t k = 0; k < m; k++)
    if (t[k] == bc::AL) t[k] = bc::R;
  // W4: one separator between two numbers of a kind joins them.
  for (size_t k = 1; k + 1 < m; k++) {
    if (t[k] == bc::ES && t[k - 1] == bc::EN && t[k + 1] == bc::EN) t[k] = bc::EN;
    if (t[k] == bc::CS && t[k - 1] == bc::EN && t[k + 1] == bc::EN) t[k] = bc::EN;
    if (t[k] == bc::CS && t[k - 1] == bc::AN && t[k + 1] == bc::AN) t[k] = bc::AN;
  }
  // W5: terminators next to European numbers are European numbers.
  for (size_t k = 0; k < m;) {
    if (t[k] != bc::ET) {
      k++;
      continue;
    }
    size_t e = k;
    while (e < m && t[e] == bc::ET) e++;
    const bool touch = (k > 0 && t[k - 1] == bc::EN) || (e < m && t[e] == bc::EN);
    if (touch)
      for (size_t j = k; j < e; j++) t[j] = bc::EN;
    k = e;
  }
  // W6: the remaining separators and terminators are neutral.
  for (size_t k = 0; k < m; k++)
    if (t[k] == bc::ES || t[k] == bc::ET || t[k] == bc::CS) t[k] = bc::ON;
  // W7: European numbers in left-to-right context are L.
  last_strong = sos;
  for (size_t k = 0; k < m; k++) {
    if (t[k] == bc::L || t[k] == bc::R) last_strong = t[k];
    if (t[k] == bc::EN && last_strong == bc::L) t[k] = bc::L;
  }
  // N1, N2: a run of neutrals between two strong directions that agree
  // takes that direction, else the paragraph's.
  for (size_t k = 0; k < m;) {
    if (!is_neutral(t[k])) {
      k++;
      continue;
    }
    size_t e = k;
    while (e < m && is_neutral(t[e])) e++;
    const bc before = k == 0 ? sos : strong_dir(t[k - 1]);
    const bc after = e == m ? sos : strong_dir(t[e]);
    const bc d = before == after ? before : sos;
    for (size_t j = k; j < e; j++) t[j] = d;
    k = e;
  }

  // I1, I2.
  std::vector<uint8_t> levels(n, par);
  for (size_t k = 0; k < m; k++) {
    uint8_t lv = par;
    if (par == 0) {
      if (t[k] == bc::R) lv = 1;
      if (t[k] == bc::AN || t[k] == bc::EN) lv = 2;
    } else if (t[k] == bc::L || t[k] == bc::EN || t[k] == bc::AN) {
      lv = 2;
    }
    levels[idx[k]] = lv;
  }
  // Removed characters take the level of what precedes them.
  for (size_t i = 0, k = 0; i < n; i++) {
    if (k < m && idx[k] == i) {
      k++;
    } else {
      levels[i] = i == 0 ? par : levels[i - 1];
    }
  }
  // L1: separators, and the whitespace before them and at the end of the
  // line, are at the paragraph level (from the original types).
  auto trailing_kind = [](bc c) {
    return c == bc::WS || c == bc::BN || c == bc::LRE || c == bc::RLE || c == bc::LRO ||
           c == bc::RLO || c == bc::PDF || c == bc::LRI || c == bc::RLI || c == bc::FSI ||
           c == bc::PDI;
  };
  bool reset = true;  // at the end of the line
  for (size_t i = n; i-- > 0;) {
    const bc c = orig[i];
    if (c == bc::S || c == bc::B) {
      levels[i] = par;
      reset = true;
    } else if (reset && trailing_kind(c)) {
      levels[i] = par;
    } else {
      reset = false;
    }
  }
  return levels;
}

std::vector<size_t> font_bidi_order(const uint8_t* levels, size_t n) {
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; i++) order[i] = i;
  if (n == 0) return order;
  uint8_t high = 0, low_odd = 0xFF;
  for (size_t i = 0; i < n; i++) {
    high = std::max(high, levels[i]);
    if (levels[i] % 2 == 1) low_odd = std::min(low_odd, levels[i]);
  }
  if (low_odd == 0xFF) return order;
  // Reorder by the levels of the items at their current places.
  std::vector<uint8_t> lv(levels, levels + n);
  for (int level = high; level >= low_odd; level--) {
    for (size_t i = 0; i < n;) {
      if (lv[i] < level) {
        i++;
        continue;
      }
      size_t e = i;
      while (e < n && lv[e] >= level) e++;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                   order.begin() + static_cast<std::ptrdiff_t>(e));
      std::reverse(lv.begin() + static_cast<std::ptrdiff_t>(i),
                   lv.begin() + static_cast<std::ptrdiff_t>(e));
      i = e;
    }
  }
  return order;
}

}  // namespace quorvel
