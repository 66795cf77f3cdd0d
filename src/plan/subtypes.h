// The annotation subtype table: the /Subtype names the library draws or
// recognises, with their codes. The table's order is the order in which a
// dictionary's /Subtype names are tried; its last two rows carry the codes
// 18 and 17, in that order.
#pragma once

#include <cstdint>

namespace quorvel {

enum : int64_t {
  kSubNone = 0,  // no row matches (Widget, Popup, ...)
  kSubText = 1,
  kSubHighlight = 2,
  kSubUnderline = 3,
  kSubSquiggly = 4,
  kSubStrikeOut = 5,
  kSubFreeText = 6,
  kSubLink = 7,
  kSubStamp = 8,
  kSubInk = 9,
  kSubLine = 10,
  kSubSquare = 11,
  kSubCircle = 12,
  kSubPolygon = 13,
  kSubPolyLine = 14,
  kSubCaret = 15,
  kSubFileAttachment = 16,
  kSub3D = 17,
  kSubSignature = 18,
};

struct subtype_row {
  const char* name;
  int64_t code;
};

constexpr int kSubtypeRows = 18;
extern const subtype_row kSubtypes[kSubtypeRows];

}  // namespace quorvel
