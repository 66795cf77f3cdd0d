// Drawing one synthesised annotation in isolation: a hand-made run state
// whose file bytes hold only the annotation object, and the content the page
// would receive for it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qtest {

struct SynthCase {
  std::string dict;     // the annotation dictionary, «<<...>>»
  int64_t subtype = 0;  // code of the annotation subtype table
  double x = 0, y = 0, w = 0, h = 0;
  bool member = false;  // held as a member of an object stream
  bool hidden = false;
  std::string before;  // content already in the page's drawing buffer
  // Objects of the file besides the annotation (number, value), such as the
  // arrays its entries refer to; members of an object stream when
  // objects_are_members is set.
  std::vector<std::pair<int64_t, std::string>> objects;
  bool objects_are_members = false;
  // The NoRotate flag and the /Rotate of the page, as the plan records them.
  bool no_rotate = false;
  int32_t page_rotate = 0;
};

// What draw_synth_item() appends for the case (with `before` in front).
std::string synth_draw(const SynthCase& c);

// Number of non-overlapping occurrences of needle in hay.
int count_of(const std::string& hay, const std::string& needle);

}  // namespace qtest
