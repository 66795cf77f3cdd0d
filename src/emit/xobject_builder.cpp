#include "emit/xobject_builder.h"

#include <new>

#include "emit/xobject.h"

namespace quorvel {

namespace {

// Below this many objects to build, threads cost more than they save.
constexpr size_t kMinObjectsForThreads = 256;

// The records the builder writes: those that copy a stored appearance.
std::vector<int32_t> copied_records(const writer& w) {
  std::vector<int32_t> recs;
  for (int32_t r = 0; r < w.xobj_count; r++)
    if (!w.xobjs[r].shared && w.plan->plan_items[w.xobjs[r].item].gen <= 0) recs.push_back(r);
  return recs;
}

}  // namespace

xobject_builder::xobject_builder(writer* w, int32_t threads)
    : w_(w), recs_(copied_records(*w)), runs_ahead_(recs_.size(), threads, kMinObjectsForThreads) {
  if (!runs_ahead_.threaded()) return;
  // Lookups answer from a table built on first use: built now, before
  // threads read it.
  obj_lookup(&w->d->obj_index, 0);
  runs_.reset(new run[runs_ahead_.slots()]);
  runs_ahead_.start(
      [this](size_t first, size_t last, size_t slot) { build_run(first, last, &runs_[slot]); });
}

void xobject_builder::build_run(size_t first, size_t last, run* into) {
  buf* b = &into->bytes.b;
  if (!b->data && b->cap == 0) *b = buf_small(uint64_t{1} << 16);  // a run's objects are small
  b->len = 0;
  if (b->data) b->data[0] = '\0';
  into->items.clear();
  try {
    into->items.reserve(last - first);
    for (size_t k = first; k < last; k++) {
      const xobj_rec& rec = w_->xobjs[recs_[k]];
      built one{b->len, 0, -1, false, std::string()};
      one.ok = write_form_xobject_at(*w_->d, rec, b, &one.at, w_->compress, &into->scratch);
      one.end = b->len;
      // Each object's warnings travel with it, to be raised in order.
      one.warnings = take_thread_warnings();
      into->items.push_back(std::move(one));
    }
  } catch (const std::bad_alloc&) {
    into->items.clear();  // every record of the run then fails
  }
}

bool xobject_builder::write(int32_t r, buf* out, int64_t* offsets) {
  const xobj_rec& rec = w_->xobjs[r];
  if (!runs_ahead_.threaded())
    return write_form_xobject(*w_->d, rec, out, offsets, w_->compress, &single_scratch_);
  const size_t k = next_++;
  if (k >= recs_.size() || recs_[k] != r) return false;  // not taken in the planned order
  run& rn = runs_[runs_ahead_.slot_of(k)];
  if (runs_ahead_.starts_run(k)) runs_ahead_.wait(k);
  const size_t i = k % runs_ahead_.run_len();
  bool ok = false;
  if (i < rn.items.size() && !rn.bytes.b.failed) {
    const built& one = rn.items[i];
    add_thread_warnings(one.warnings);
    if (one.at >= 0)
      offsets[rec.obj] =
          static_cast<int64_t>(buf_pos(out)) + (one.at - static_cast<int64_t>(one.start));
    if (one.end > one.start) buf_bytes(out, rn.bytes.b.data + one.start, one.end - one.start);
    ok = one.ok;
  }
  if (runs_ahead_.ends_run(k)) {
    rn.items.clear();
    runs_ahead_.release(k);
  }
  return ok;
}

}  // namespace quorvel
