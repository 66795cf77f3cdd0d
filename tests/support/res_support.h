// Test support for the writer's resource and Form XObject steps: a document
// filled by hand from PDF bytes (independent of the loader), object-stream
// members added directly, and a run state released at scope end.
#pragma once

#include <cstdint>
#include <string>

#include "doc/doc.h"
#include "emit/writer.h"
#include "plan/plan.h"

namespace qtest {

// Fills *d (zero-filled first) from PDF bytes: every «N G obj» header at the
// start of a line becomes one index entry with the offsets the loader would
// record (dictionary, "stream" keyword, data extent from a direct /Length or
// up to the end-of-line before "endstream", "endobj"). d->data is a malloc'd
// copy of the bytes. root_obj and info_obj are -1; max_obj is set.
void doc_from_bytes(const std::string& pdf, quorvel::doc* d);

// Adds an object-stream member entry (in_objstm = 1, offsets -1) whose text,
// copied into the document's arena, is `text`. Replaces an entry of the same
// number that was already indexed.
void add_member(quorvel::doc* d, int64_t num, const std::string& text);

// A document, an empty plan and a writer working on them, all released at
// scope end: the writer's steps tried on their own.
struct RunState {
  quorvel::doc d{};
  quorvel::flatten_plan plan{};
  quorvel::writer w{};
  RunState() {
    w.d = &d;
    w.plan = &plan;
  }
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;
  ~RunState() {
    quorvel::writer_free(&w);
    quorvel::plan_free(&plan);
    quorvel::doc_free(&d);
  }
};

// The override text of num as a string, or "<none>".
std::string override_of(const quorvel::writer& w, int64_t num);

}  // namespace qtest
