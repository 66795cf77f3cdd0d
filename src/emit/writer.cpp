/*
 * Sets up, grows and releases the writer's heap arrays; writer_init() comes first, as the rest
 * rely on its null pointers and zero counts.
 */
#include "emit/writer.h"

#include <cstdlib>

#include "syntax/vec.h"

namespace quorvel {

bool writer_init(writer* w, doc* d, const flatten_plan* plan) {
  *w = writer{};
  w->d = d;
  w->plan = plan;
  // A plan without pages still gets one slot: calloc of zero items may return null, which would
  // read as out of memory.
  int64_t n = plan->page_plan_count > 0 ? plan->page_plan_count : 1;
  w->pages = static_cast<writer_page*>(std::calloc(static_cast<size_t>(n), sizeof(writer_page)));
  return w->pages != nullptr;
}

// Counts on top of the records held: with 10 present, n = 5 asks for 15.
bool writer_reserve_xobjs(writer* w, int64_t n) {
  return n >= 0 &&
         vec_reserve_exact(&w->xobjs, &w->xobj_capacity,
                           static_cast<uint64_t>(w->xobj_count) + static_cast<uint64_t>(n));
}

bool writer_add_xobj(writer* w, const xobj_rec& r) {
  return vec_push(&w->xobjs, &w->xobj_count, &w->xobj_capacity, r, int32_t{16});
}

// Ends by resetting the writer, so a second call finds only nulls and zero counts.
void writer_free(writer* w) {
  std::free(w->ov_objs);
  if (w->ov_texts)
    for (int32_t i = 0; i < w->ov_count; i++) std::free(w->ov_texts[i]);
  std::free(w->ov_texts);
  for (int32_t i = 0; i < w->pend_count; i++) std::free(w->pend[i].pair);
  std::free(w->pend);
  std::free(w->xobjs);
  // The page count comes from the plan, which must therefore still be alive here.
  if (w->pages && w->plan)
    for (int64_t i = 0; i < w->plan->page_plan_count; i++) std::free(w->pages[i].new_page_text);
  std::free(w->pages);
  *w = writer{};
}

}  // namespace quorvel
