// Generated appearances in the output: the Form XObject of each one, and
// the standard font objects they write with.
#pragma once

#include <cstdint>
#include <functional>

#include "emit/writer.h"
#include "syntax/buf.h"

namespace quorvel {

// Numbers the standard fonts that the planned generated appearances use
// (after every other added object, through w->next_obj); Helvetica is the
// writer's shared font w->font_obj, which must be numbered already.
void number_generated_fonts(writer* w);

// Appends the standard font objects numbered by number_generated_fonts(),
// calling written(num) (when given) after each.
void write_generated_fonts(const writer& w, buf* out, int64_t* offsets,
                           const std::function<void(int64_t)>& written = nullptr);

// Appends the Form XObject of record r, whose plan item has a generated
// appearance: the content laid out from the plan's record, the box [0 0 w
// h], the matrix of the widget's rotation, and /Resources naming the font
// the content uses; compressed for compact output. False when it cannot be
// compressed.
bool write_generated_xobject(const writer& w, const xobj_rec& r, const plan_item& item, buf* out,
                             int64_t* offsets);

}  // namespace quorvel
