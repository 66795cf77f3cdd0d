#include "support/synth_support.h"

#include "doc/doc.h"
#include "emit/synth.h"
#include "plan/geometry.h"
#include "plan/plan.h"
#include "syntax/buf.h"

namespace qtest {

std::string synth_draw(const SynthCase& c) {
  // The object as it would stand in a file, or the bare text of a member;
  // the other objects follow it in the file, or each is a member text of
  // its own.
  std::string bytes = c.member ? c.dict : "7 0 obj\n" + c.dict + "\nendobj\n";
  std::vector<quorvel::obj_entry> others;
  for (const auto& o : c.objects) {
    quorvel::obj_entry e{};
    e.set_num(o.first);
    e.set_header(-1);
    if (c.objects_are_members) {
      e.set_member(o.second.data(), static_cast<int32_t>(o.second.size()));
    } else {
      bytes += "\n";
      e.set_header(static_cast<int64_t>(bytes.size()));
      bytes += std::to_string(o.first) + " 0 obj\n";
      if (o.second.rfind("<<", 0) == 0) e.set_dict_pos(static_cast<int64_t>(bytes.size()));
      bytes += o.second + "\n";
      e.set_endobj(static_cast<int64_t>(bytes.size()));
      bytes += "endobj\n";
    }
    others.push_back(e);
  }
  quorvel::doc d{};
  d.data = bytes.data();
  d.size = static_cast<int64_t>(bytes.size());

  quorvel::obj_entry e{};
  e.set_num(7);
  if (c.member) {
    e.set_member(bytes.data(), static_cast<int32_t>(c.dict.size()));
  } else {
    e.set_header(0);
    e.set_dict_pos(8);
    e.set_endobj(static_cast<int64_t>(bytes.find("endobj", 8)));
  }
  quorvel::objvec_push(&d.obj_index, &e);
  d.max_obj = 7;
  for (const quorvel::obj_entry& o : others) {
    quorvel::objvec_push(&d.obj_index, &o);
    if (o.num() > d.max_obj) d.max_obj = o.num();
  }

  // The item as the plan records it, and the geometry the writer reads for
  // it: the colour and line width from the dictionary, the rectangle the
  // case gives (its dictionary need not hold one).
  quorvel::plan_item it{};
  it.annot_obj = 7;
  it.subtype = c.subtype;
  it.rect_ok = c.w > 0 && c.h > 0;
  it.ap_obj = -1;
  it.hidden = c.hidden;
  // The plan reads the flag from /F; a case may set it without one.
  quorvel::dict_span s;
  quorvel::top_keys keys;
  if (quorvel::entry_span(d.data, d.size, quorvel::obj_lookup(&d.obj_index, 7), &s))
    quorvel::top_keys_read(s, &keys);
  it.no_rotate = c.no_rotate || quorvel::no_rotate_flag(d, keys);
  it.page_rotate = c.page_rotate;
  quorvel::item_geometry g;
  quorvel::read_item_geometry(d, quorvel::flatten_plan{}, it, &g);
  g.rect = quorvel::xywh{c.x, c.y, c.w, c.h};

  quorvel::buf out{};
  if (!c.before.empty()) quorvel::buf_str(&out, c.before.c_str());
  quorvel::draw_ctx ctx{&out};
  quorvel::draw_synth_item(&ctx, d, it, g, quorvel::obj_lookup(&d.obj_index, 7));
  std::string got = out.data ? std::string(out.data, out.len) : std::string();
  quorvel::buf_free(&out);
  quorvel::objvec_free(&d.obj_index);  // the bytes belong to the string
  return got;
}

int count_of(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size()))
    n++;
  return n;
}

}  // namespace qtest
