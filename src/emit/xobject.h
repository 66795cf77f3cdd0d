// Appearance streams turned into self-contained Form XObjects, and the line
// that draws one onto a page.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "emit/draw_ctx.h"
#include "emit/writer.h"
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
// the box read into its plan item, to out, recording its offset in
// offsets[r.obj]. Writes nothing when the appearance object is missing.
void write_form_xobject(const doc& d, const xobj_rec& r, const plan_item& item, buf* out,
                        int64_t* offsets);

// Appends Form XObject number num to out, recording its offset in
// offsets[num]: the box (x, y, w, h) as its /BBox, then the dictionary
// entries given as text (each with its leading blank), and the n bytes of
// content (none when content is null) clipped to the box.
void write_form_object(buf* out, int64_t* offsets, int64_t num, const double box[4],
                       const char* entries, size_t entries_len, const char* content, int64_t n);

// write_form_object() with the content appended to out by fill(out) (which
// may append nothing); the /Length is written as its number followed by
// blanks.
void write_form_object_filled(buf* out, int64_t* offsets, int64_t num, const double box[4],
                              const char* entries, size_t entries_len,
                              const std::function<void(buf*)>& fill);

// Appends the placement line of a placed item (its appearance fitted to its
// rectangle) that draws Form XObject number xobj_obj.
void draw_placed_item(draw_ctx* ctx, const plan_item& item, int64_t xobj_obj);

}  // namespace quorvel
