/*
 * Reads a finished PDF back from its end: the last startxref, the last table, the trailer, then
 * the object behind each table entry. Inconsistencies are gathered as text in problems, and
 * parsing continues where it can. Two further functions hand a file to qpdf and pdftoppm, and both
 * first test whether the program is installed.
 */
#include "support/output_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/pdf_builder.h"

namespace qtest {

ParsedOutput parse_output(const std::string& pdf) {
  ParsedOutput r;
  std::ostringstream bad;
  const std::string tail = "\n%%EOF\n";
  if (pdf.size() < tail.size() || pdf.compare(pdf.size() - tail.size(), tail.size(), tail) != 0)
    bad << "does not end with %%EOF line; ";
  size_t sx = pdf.rfind("startxref ");
  if (sx == std::string::npos) {
    bad << "no startxref; ";
    r.problems = bad.str();
    return r;
  }
  r.startxref = std::atoll(pdf.c_str() + sx + 10);
  // The leading newline keeps this from matching inside "startxref"; xp + 1 is therefore the
  // table's real position.
  size_t xp = pdf.rfind("\nxref\n");
  if (xp == std::string::npos) {
    bad << "no xref; ";
    r.problems = bad.str();
    return r;
  }
  r.xref_pos = static_cast<int64_t>(xp + 1);
  if (r.startxref != r.xref_pos) bad << "startxref " << r.startxref << " != " << r.xref_pos << "; ";
  size_t tp = pdf.find("trailer\n", xp);
  if (tp != std::string::npos) r.trailer = pdf.substr(tp + 8, sx - tp - 8);
  size_t sp = r.trailer.find("/Size ");
  if (sp != std::string::npos) r.size = std::atoll(r.trailer.c_str() + sp + 6);

  // The table: "xref\n0 N\n" then N entries of 20 bytes.
  const char* p = pdf.c_str() + xp + 6;
  long first = 0, count = 0;
  int used = 0;
  // used receives the length of the subsection line, which tells where the first entry starts. The
  // table must begin at object 0, so i below is also the object number.
  if (std::sscanf(p, "%ld %ld\n%n", &first, &count, &used) != 2 || first != 0) {
    bad << "bad subsection line; ";
  } else {
    if (count != r.size) bad << "table has " << count << " entries but /Size " << r.size << "; ";
    size_t e = xp + 6 + static_cast<size_t>(used);
    for (long i = 0; i < count; i++, e += 20) {
      if (e + 20 > pdf.size()) {
        bad << "table cut; ";
        break;
      }
      std::string ent = pdf.substr(e, 20);
      if (ent[18] != ' ' || ent[19] != '\n') bad << "entry " << i << " not 20 bytes; ";
      if (ent[17] == 'f') {
        if (ent != "0000000000 65535 f \n") bad << "odd free entry " << i << "; ";
        continue;
      }
      // «offset gen n»: the object's header must carry the same generation.
      if (ent[10] != ' ' || ent.compare(16, 2, " n") != 0) bad << "odd entry " << i << "; ";
      int64_t off = std::atoll(ent.c_str());
      // The generation follows ten offset digits and a space, hence index 11.
      int64_t gen = std::atoll(ent.c_str() + 11);
      r.gens[i] = gen;
      std::string hdr = std::to_string(i) + " " + std::to_string(gen) + " obj\n";
      // The whole header is compared, so an offset that is off by even one byte is reported and
      // the object gets no body.
      if (pdf.compare(static_cast<size_t>(off), hdr.size(), hdr) != 0) {
        bad << "entry " << i << " offset " << off << " is not its header; ";
        continue;
      }
      r.obj_offsets[i] = off;
      size_t b = static_cast<size_t>(off) + hdr.size();
      size_t end = pdf.find("\nendobj\n", b);
      if (end == std::string::npos) {
        bad << "object " << i << " has no endobj; ";
        continue;
      }
      // A stream body contains "endstream" before its endobj; find the endobj
      // that follows the stream when there is one.
      size_t st = pdf.find("\nstream\n", b);
      // Stream data may itself contain "\nendobj\n". When a stream starts before the end found,
      // the end moves to the "endobj" right after "endstream"; the 10 is the length of
      // "\nendstream", which stays in the body.
      if (st != std::string::npos && st < end) {
        size_t es = pdf.find("\nendstream\nendobj\n", b);
        if (es != std::string::npos) end = es + 10;
      }
      r.bodies[i] = pdf.substr(b, end - b);
    }
  }
  r.problems = bad.str();
  return r;
}

std::string qpdf_problems(const std::string& path) {
  if (!have_program("qpdf")) return "";
  std::string out;
  int rc = run_command("qpdf --check '" + path + "' 2>&1", &out);
  // qpdf exits 0 when clean, 2 on errors, 3 on warnings.
  if (rc == 0) return "";
  return "qpdf exit " + std::to_string(rc) + ": " + out;
}

bool render_page(const std::string& pdf_path, int page, int dpi, Raster* out,
                 bool hide_annotations) {
  if (!have_program("pdftoppm")) return false;
  // Gives each rendering in this process its own file name in the shared temporary directory.
  static int counter = 0;
  std::string base = temp_dir() + "/render" + std::to_string(++counter);
  std::string cmd = std::string("pdftoppm -q -gray ") +
                    (hide_annotations ? "-hide-annotations " : "") + "-r " + std::to_string(dpi) +
                    " -f " + std::to_string(page) + " -l " + std::to_string(page) +
                    " -singlefile '" + pdf_path + "' '" + base + "'";
  if (run_command(cmd) != 0) return false;
  std::string pgm = read_file(base + ".pgm");
  std::remove((base + ".pgm").c_str());
  // P5 width height maxval, then bytes.
  int w = 0, h = 0, maxv = 0, used = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &maxv, &used) != 3) return false;
  // used stops after the maximum value; the one whitespace byte after it is skipped, and the
  // pixels start there even if the first one looks like a space.
  size_t start = static_cast<size_t>(used) + 1;
  // A raster shorter than its header promises is refused, and *out is then left unchanged.
  if (w <= 0 || h <= 0 || pgm.size() < start + static_cast<size_t>(w) * h) return false;
  out->width = w;
  out->height = h;
  out->pixels = pgm.substr(start, static_cast<size_t>(w) * h);
  return true;
}

}  // namespace qtest
