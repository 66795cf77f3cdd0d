/*
 * Reads the lookups for Arabic joining out of a GSUB table and applies them to glyph ids.
 * font_gsub_read goes from script to language system to features and keeps only lookup indices per
 * feature. font_gsub_single and font_gsub_ligature decode those lookups from the table on each
 * call, through each_subtable and coverage_index, so the table's bytes must stay in place as long
 * as the font_gsub is used.
 */
#include "font/gsub.h"

namespace quorvel {

namespace {

// The table's own counts are 16-bit and can reach 65535; these caps bound the work they can ask
// for.
constexpr size_t kMaxLookupsPerFeature = 64;
constexpr uint32_t kMaxSubtables = 64;
constexpr uint32_t kMaxLigatures = 1024;

// The order must match the font_feature enum: the position of a tag here is the index into lookups
// that callers form from the enum value.
constexpr uint32_t kFeatureTags[kFontFeatureCount] = {
    font_tag("isol"), font_tag("fina"), font_tag("init"), font_tag("medi"), font_tag("rlig")};

// The coverage index of gid in a coverage table, or -1.
int32_t coverage_index(font_bytes cov, uint16_t gid) {
  const uint16_t format = cov.u16(0);
  const uint32_t count = cov.u16(2);
  // Format 1 is a sorted list of glyph ids, and the position is the index: in 5, 9, 12 the glyph 9
  // has index 1. In an unsorted list the search may miss a glyph, but it stays inside the checked
  // range.
  if (format == 1) {
    if (!cov.has(4, 2 * static_cast<size_t>(count))) return -1;
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const uint16_t g = cov.u16(4 + 2 * static_cast<size_t>(mid));
      if (g == gid) return static_cast<int32_t>(mid);
      if (g < gid) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
  } else if (format == 2) {
    if (!cov.has(4, 6 * static_cast<size_t>(count))) return -1;
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      const size_t r = 4 + 6 * static_cast<size_t>(mid);
      const uint16_t start = cov.u16(r), end = cov.u16(r + 2);
      if (gid < start) {
        hi = mid;
      } else if (gid > end) {
        lo = mid + 1;
      } else {
        // A format 2 range stores the index of its first glyph: for glyphs 20 to 29 starting at
        // index 4, glyph 23 gives 4 + 3 = 7.
        return static_cast<int32_t>(cov.u16(r + 4) + (gid - start));
      }
    }
  }
  return -1;
}

// Calls f(type, subtable bytes) for each subtable of a lookup, resolving
// extension subtables (type 7).
template <class F>
void each_subtable(const font_gsub& gsub, uint16_t lookup_index, F&& f) {
  const font_bytes& t = gsub.table;
  const font_bytes list = t.from(t.u16(8));
  if (lookup_index >= list.u16(0)) return;
  const font_bytes lookup = list.from(list.u16(2 + 2 * static_cast<size_t>(lookup_index)));
  const uint16_t type = lookup.u16(0);
  const uint32_t count = lookup.u16(4);
  for (uint32_t i = 0; i < count && i < kMaxSubtables; i++) {
    if (!lookup.has(6 + 2 * static_cast<size_t>(i), 2)) return;
    font_bytes sub = lookup.from(lookup.u16(6 + 2 * static_cast<size_t>(i)));
    uint16_t sub_type = type;
    // An extension subtable holds the real type and a 32-bit offset counted from its own start, so
    // callers see only the wrapped subtable and its type.
    if (type == 7) {
      if (sub.u16(0) != 1) continue;
      sub_type = sub.u16(2);
      sub = sub.from(sub.u32(4));
    }
    // A true result ends the walk, so at most one subtable of a lookup is applied.
    if (f(sub_type, sub)) return;
  }
}

}  // namespace

font_gsub font_gsub_read(font_bytes table) {
  font_gsub g;
  g.table = table;
  if (!table.has(0, 10) || table.u16(0) != 1) return g;
  const font_bytes scripts = table.from(table.u16(4));
  const font_bytes features = table.from(table.u16(6));
  // The script: 'arab', else 'DFLT'.
  font_bytes script;
  const uint32_t script_count = scripts.u16(0);
  // 'DFLT' is searched only when no 'arab' script was found; a null p stands for not found yet.
  for (uint32_t want : {font_tag("arab"), font_tag("DFLT")}) {
    for (uint32_t i = 0; i < script_count && script.p == nullptr; i++) {
      const size_t rec = 2 + 6 * static_cast<size_t>(i);
      if (!scripts.has(rec, 6)) break;
      if (scripts.u32(rec) == want) script = scripts.from(scripts.u16(rec + 4));
    }
    if (script.p != nullptr) break;
  }
  // The script's first field is the offset of its default language system; 0 means it has none,
  // and then no feature is read.
  if (!script.has(0, 2) || script.u16(0) == 0) return g;
  const font_bytes lang = script.from(script.u16(0));
  const uint32_t feature_count = features.u16(0);
  const uint32_t index_count = lang.u16(4);
  // Runs one round more than there are listed features: with 3 listed, rounds 0 to 2 read the list
  // and round 3 reads the required feature, where 0xFFFF means none.
  for (uint32_t i = 0; i <= index_count; i++) {
    // The required feature (if any) first, then the listed ones.
    uint32_t fi;
    if (i == index_count) {
      fi = lang.u16(2);
      if (fi == 0xFFFF) break;
    } else {
      if (!lang.has(6 + 2 * static_cast<size_t>(i), 2)) break;
      fi = lang.u16(6 + 2 * static_cast<size_t>(i));
    }
    if (fi >= feature_count) continue;
    const size_t rec = 2 + 6 * static_cast<size_t>(fi);
    if (!features.has(rec, 6)) continue;
    const uint32_t tag = features.u32(rec);
    for (size_t f = 0; f < kFontFeatureCount; f++) {
      if (tag != kFeatureTags[f]) continue;
      const font_bytes feature = features.from(features.u16(rec + 4));
      const uint32_t lookups = feature.u16(2);
      // Records that share a tag add to the same list, and the cap counts their lookups together.
      for (uint32_t k = 0; k < lookups && g.lookups[f].size() < kMaxLookupsPerFeature; k++) {
        if (!feature.has(4 + 2 * static_cast<size_t>(k), 2)) break;
        g.lookups[f].push_back(feature.u16(4 + 2 * static_cast<size_t>(k)));
      }
    }
  }
  return g;
}

bool font_gsub_has_forms(const font_gsub& gsub) {
  for (font_feature f :
       {font_feature::isol, font_feature::fina, font_feature::init, font_feature::medi})
    if (!gsub.lookups[static_cast<size_t>(f)].empty()) return true;
  return false;
}

uint16_t font_gsub_single(const font_gsub& gsub, font_feature feature, uint16_t gid) {
  // The lambda changes gid itself, so each lookup starts from the result of the one before: if the
  // first turns 10 into 25, the second searches its coverage for 25.
  for (uint16_t lookup : gsub.lookups[static_cast<size_t>(feature)]) {
    each_subtable(gsub, lookup, [&](uint16_t type, font_bytes sub) {
      if (type != 1) return false;
      const int32_t idx = coverage_index(sub.from(sub.u16(2)), gid);
      if (idx < 0) return false;
      const uint16_t format = sub.u16(0);
      if (format == 1) {
        // The delta is added modulo 65536, which allows negative steps: glyph 100 with 0xFFFE
        // gives 98.
        gid = static_cast<uint16_t>(gid + sub.u16(4));
        return true;
      }
      if (format == 2) {
        const size_t at = 6 + 2 * static_cast<size_t>(idx);
        // The index comes from the coverage table, which may list more glyphs than there are
        // substitutes, so it is checked against both the count and the bytes.
        if (static_cast<uint32_t>(idx) >= sub.u16(4) || !sub.has(at, 2)) return false;
        gid = sub.u16(at);
        return true;
      }
      return false;
    });
  }
  return gid;
}

size_t font_gsub_ligature(const font_gsub& gsub, font_feature feature, const uint16_t* glyphs,
                          size_t n, uint16_t* lig) {
  if (n < 2) return 0;
  size_t found = 0;
  for (uint16_t lookup : gsub.lookups[static_cast<size_t>(feature)]) {
    each_subtable(gsub, lookup, [&](uint16_t type, font_bytes sub) {
      if (type != 4 || sub.u16(0) != 1) return false;
      // Coverage is asked for the first glyph only; its index selects the set of ligatures that
      // start with that glyph.
      const int32_t idx = coverage_index(sub.from(sub.u16(2)), glyphs[0]);
      if (idx < 0 || static_cast<uint32_t>(idx) >= sub.u16(4)) return false;
      const size_t set_at = 6 + 2 * static_cast<size_t>(idx);
      if (!sub.has(set_at, 2)) return false;
      const font_bytes set = sub.from(sub.u16(set_at));
      const uint32_t count = set.u16(0);
      for (uint32_t i = 0; i < count && i < kMaxLigatures; i++) {
        if (!set.has(2 + 2 * static_cast<size_t>(i), 2)) return false;
        const font_bytes l = set.from(set.u16(2 + 2 * static_cast<size_t>(i)));
        const uint32_t components = l.u16(2);
        // The count includes the first glyph, which is not stored: 3 components leave two ids, 4
        // bytes from offset 4. Testing for less than 2 first keeps components - 1 from wrapping
        // around at 0.
        if (components < 2 || components > n || !l.has(4, 2 * (components - 1))) continue;
        bool match = true;
        for (uint32_t c = 1; c < components && match; c++)
          match = l.u16(4 + 2 * static_cast<size_t>(c - 1)) == glyphs[c];
        // The first match in table order wins, even if a longer ligature follows in the set.
        if (match) {
          *lig = l.u16(0);
          found = components;
          return true;
        }
      }
      return false;
    });
    if (found) return found;
  }
  return 0;
}

}  // namespace quorvel
