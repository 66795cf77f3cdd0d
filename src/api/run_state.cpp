#include "api/run_state.h"

#include <cstdlib>

namespace quorvel {

void fl_free(fl_state* st) {
  std::free(st->omit);
  st->omit = nullptr;
  std::free(st->ov_objs);
  st->ov_objs = nullptr;
  if (st->ov_texts) {
    for (int32_t i = 0; i < st->ov_count; i++) std::free(st->ov_texts[i]);
    std::free(st->ov_texts);
    st->ov_texts = nullptr;
  }
  st->ov_count = st->ov_capacity = 0;
  for (int32_t i = 0; i < st->pend_count; i++) std::free(st->pend[i].pair);
  std::free(st->pend);
  st->pend = nullptr;
  st->pend_count = st->pend_capacity = 0;
  std::free(st->xobjs);
  st->xobjs = nullptr;
  st->xobj_count = st->xobj_capacity = 0;
  if (st->page_plans) {
    for (int64_t i = 0; i < st->page_plan_count; i++) {
      std::free(st->page_plans[i].new_page_text);
      std::free(st->page_plans[i].kept);
    }
    std::free(st->page_plans);
    st->page_plans = nullptr;
  }
  st->page_plan_count = 0;
  std::free(st->plan_items);
  st->plan_items = nullptr;
  st->plan_item_count = st->plan_item_capacity = 0;
  doc_free(&st->d);
}

}  // namespace quorvel
