/*
 * Tears down one call's state in reverse member order, plan before document.
 */
#include "api/run_state.h"

namespace quorvel {

void fl_free(fl_state* st) {
  plan_free(&st->plan);
  doc_free(&st->d);
}

}  // namespace quorvel
