/*
 * Constant table pairing annotation subtype names, written without the leading slash, with their
 * codes.
 */
#include "plan/subtypes.h"

namespace quorvel {

// Keep kSubtypeRows in step when adding or removing rows: an extra row fails to compile, but a
// missing one silently leaves an empty entry at the end.
const subtype_row kSubtypes[kSubtypeRows] = {
    {"Text", kSubText},
    {"Highlight", kSubHighlight},
    {"Underline", kSubUnderline},
    {"Squiggly", kSubSquiggly},
    {"StrikeOut", kSubStrikeOut},
    {"FreeText", kSubFreeText},
    {"Link", kSubLink},
    {"Stamp", kSubStamp},
    {"Ink", kSubInk},
    {"Line", kSubLine},
    {"Square", kSubSquare},
    {"Circle", kSubCircle},
    {"Polygon", kSubPolygon},
    {"PolyLine", kSubPolyLine},
    {"Caret", kSubCaret},
    {"FileAttachment", kSubFileAttachment},
    {"Signature", kSubSignature},
    {"3D", kSub3D},
};

}  // namespace quorvel
