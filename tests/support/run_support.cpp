/*
 * Copies the bytes to the heap, loads them as a document and plans it in the given mode; planning
 * runs only after a load that returned 0.
 */
#include "support/run_support.h"

#include <cstdlib>
#include <cstring>

#include "api/flatten_run.h"
#include "doc/load.h"

namespace qtest {

int plan_bytes(const std::string& pdf, int mode, PlannedRun* run) {
  quorvel::fl_state* st = &run->st;
  char* data = static_cast<char*>(std::malloc(pdf.size() ? pdf.size() : 1));
  if (!data) return -1;
  std::memcpy(data, pdf.data(), pdf.size());
  if (quorvel::doc_load_bytes(&st->d, data, static_cast<int64_t>(pdf.size()), "test.pdf") != 0)
    return -1;
  return quorvel::plan_run(st->d, mode, &st->plan);
}

}  // namespace qtest
