// Appearance streams turned into self-contained Form XObjects, and the line
// that draws one onto a page.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "emit/draw_ctx.h"
#include "emit/writer.h"
#include "plan/geometry.h"
#include "plan/top_keys.h"
#include "syntax/buf.h"

namespace quorvel {

// The Form XObject records of one page, which the writer creates page by
// page: find() gives the first record of kind 2 drawing an annotation. A page
// listing the same annotation twice draws it twice with that first record.
class page_xobjs {
 public:
  page_xobjs(const writer& w, int64_t page);
  // Index in w.xobjs of the record, or -1.
  int32_t find(int64_t annot) const;

 private:
  const writer& w_;
  int32_t lo_, hi_;                                 // the page's records
  std::vector<std::pair<int64_t, int32_t>> pairs_;  // (annotation, record), sorted, for many
};

// Appends the Form XObject of record r, made from its appearance stream with
// the box the stream's /BBox gives, to out, recording its offset in
// offsets[r.obj]: the content decoded and clipped to the box, or, when its
// filters cannot be decoded, as stored with its own filter entries. Writes
// nothing when the appearance object is missing (a warning says so). Compact
// output keeps the stored bytes of an appearance that has filters, and
// compresses one that has none; the box clips it. False
// when the content would pass the run's memory budget (d.budget records it).
// `scratch`, when given, holds the stream's entries while they are read.
bool write_form_xobject(doc& d, const xobj_rec& r, buf* out, int64_t* offsets, bool compact = false,
                        top_keys* scratch = nullptr);

// Whether record r's Form XObject is written at all: write_form_xobject()
// and write_generated_xobject() write nothing for a record whose appearance
// stream is missing or whose generated appearance does not exist. Compact
// output numbers its objects before writing them and asks this.
bool xobject_written(const doc& d, const flatten_plan& pl, const xobj_rec& r);

// As write_form_xobject(), recording the object's offset in *at instead
// (left as it is when nothing is written): for building the object apart
// from the output, on another thread. Reads the document only, apart from
// its budget, which is safe to share.
bool write_form_xobject_at(doc& d, const xobj_rec& r, buf* out, int64_t* at, bool compact = false,
                           top_keys* scratch = nullptr);

// Appends Form XObject number num to out, recording its offset in
// offsets[num]: the box (x, y, w, h) as its /BBox, then the dictionary
// entries given as text (each with its leading blank), then the content that
// fill(out) appends (it may append nothing), clipped to the box. The content
// goes straight into out and the /Length is written as its number followed
// by blanks; compressed (compact output), it is gathered first and written
// with /Filter /FlateDecode. False when it cannot be compressed.
bool write_form_object_filled(buf* out, int64_t* offsets, int64_t num, const double box[4],
                              const char* entries, size_t entries_len,
                              const std::function<void(buf*)>& fill, bool compress = false);

// Appends the placement line of a placed item with geometry g (its
// appearance fitted to its rectangle) that draws Form XObject number
// xobj_obj; for a NoRotate item on a turned page inside a q/Q pair that
// first turns it upright (upright_matrix()).
void draw_placed_item(draw_ctx* ctx, const plan_item& item, const item_geometry& g,
                      int64_t xobj_obj);

}  // namespace quorvel
