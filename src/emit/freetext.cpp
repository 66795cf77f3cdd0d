// Placeholder until this step is built: every function reports failure.
#include "emit/freetext.h"
namespace quorvel {
const int16_t glyph_widths[91] = {};
int64_t text_width(const char*) { return 0; }
void em_text(draw_ctx*, const char*, double, double, double, double, double) {}
void draw_freetext(draw_ctx*, const char*, int64_t, int64_t, double, double, double, double, const double*, double) {}
}  // namespace quorvel
