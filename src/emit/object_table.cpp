/*
 * Starts an object in the output, recording its offset and generation under num even when the
 * header line shows another number.
 */
#include "emit/object_table.h"

#include "emit/draw_ctx.h"

namespace quorvel {

void begin_object(buf* out, object_table* t, int64_t num, int64_t gen, int64_t shown) {
  t->grow(num);
  t->offsets[static_cast<size_t>(num)] = static_cast<int64_t>(buf_pos(out));
  t->gens[static_cast<size_t>(num)] = static_cast<uint16_t>(gen);
  draw_ctx c{out};
  em_sn(&c, "%ld %ld obj\n", static_cast<long>(shown > 0 ? shown : num), static_cast<long>(gen));
}

}  // namespace quorvel
