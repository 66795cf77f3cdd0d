/*
 * Assembles PDF files as text and supplies the files, commands and directories that tests need.
 * Builder calls append to one buffer and note each object's offset, and build() turns those
 * offsets into a table and trailer. Temporary files live under one directory per process, made on
 * first use and removed at exit.
 */
#include "support/pdf_builder.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qtest {

std::string zlib_compress(const std::string& data, int level) {
  // compressBound gives the worst-case size, so the output fits; compress2 then sets cap to the
  // size really used, and the string is cut to it.
  uLongf cap = compressBound(static_cast<uLong>(data.size()));
  std::string out(cap, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&out[0]), &cap,
                reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  out.resize(cap);
  return out;
}

PdfBuilder::PdfBuilder(std::string header) : out_(std::move(header)) {}

PdfBuilder& PdfBuilder::obj(int64_t num, const std::string& body, int gen) {
  // The offset is noted before the text is appended, so it points at the first digit of the
  // object's header.
  offsets_.emplace_back(num, static_cast<int64_t>(out_.size()));
  out_ += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + body + "\nendobj\n";
  return *this;
}

PdfBuilder& PdfBuilder::stream(int64_t num, const std::string& dict, const std::string& data,
                               bool flate) {
  std::string payload = flate ? zlib_compress(data) : data;
  // /Length is the size of the payload as written, after any compression, and excludes the newline
  // before "endstream".
  std::string d = "<<" + dict + (flate ? " /Filter /FlateDecode" : "") + " /Length " +
                  std::to_string(payload.size()) + ">>\nstream\n" + payload + "\nendstream";
  return obj(num, d);
}

// The data starts with pairs of object number and offset, each offset relative to the first
// member's text. Members 10 "<<>>" and 11 "42" give the head "10 0 11 5 ", so /First is 10.
PdfBuilder& PdfBuilder::objstm(int64_t num,
                               const std::vector<std::pair<int64_t, std::string>>& members,
                               bool flate, const std::string& extra_dict) {
  std::string head, body;
  for (const auto& m : members) {
    head += std::to_string(m.first) + " " + std::to_string(body.size()) + " ";
    body += m.second + "\n";
  }
  std::string data = head + body;
  std::string dict = " /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
                     std::to_string(head.size()) + extra_dict;
  return stream(num, dict, data, flate);
}

PdfBuilder& PdfBuilder::raw(const std::string& bytes) {
  out_ += bytes;
  return *this;
}

// The last match wins, so an object number added twice resolves to its later copy; -1 means it was
// never added.
int64_t PdfBuilder::offset_of(int64_t num) const {
  int64_t off = -1;
  for (const auto& o : offsets_)
    if (o.first == num) off = o.second;
  return off;
}

// Appends the table and trailer to the builder's own buffer, so it belongs at the end, after all
// the objects. Numbers up to the highest that were never added become free entries.
std::string PdfBuilder::build(const std::string& trailer_entries) {
  int64_t max_num = 0;
  for (const auto& o : offsets_) max_num = std::max(max_num, o.first);
  // Taken before "xref" is appended, because startxref must name the table's first byte.
  int64_t xref = static_cast<int64_t>(out_.size());
  out_ += "xref\n0 " + std::to_string(max_num + 1) + "\n";
  out_ += "0000000000 65535 f \n";
  for (int64_t n = 1; n <= max_num; n++) {
    int64_t off = offset_of(n);
    char line[32];
    if (off >= 0)
      std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(off));
    else
      std::snprintf(line, sizeof line, "%010d 65535 f \n", 0);
    out_ += line;
  }
  out_ += "trailer\n<< /Size " + std::to_string(max_num + 1) + " " + trailer_entries +
          " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out_;
}

// Writes startxref as given and unchecked, so a test can point it at a section added through raw()
// or at a wrong place.
std::string PdfBuilder::build_without_xref(const std::string& trailer_entries, int64_t startxref) {
  out_ += "trailer\n<< " + trailer_entries + " >>\nstartxref\n" + std::to_string(startxref) +
          "\n%%EOF\n";
  return out_;
}

PdfBuilder one_page_builder(const OnePage& page) {
  PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R" + page.catalog_extra + " >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1" + page.node_extra + " >>");
  // An empty media_box leaves the entry out, so a box can come from the parent node through
  // node_extra instead.
  std::string box = page.media_box.empty() ? "" : " /MediaBox " + page.media_box;
  b.obj(3, "<< /Type /Page /Parent 2 0 R" + box + page.page_extra + " >>");
  return b;
}

std::string simple_pdf(const std::string& page_extra,
                       const std::vector<std::pair<int64_t, std::string>>& more) {
  OnePage page;
  page.page_extra = page_extra;
  PdfBuilder b = one_page_builder(page);
  for (const auto& m : more) b.obj(m.first, m.second);
  return b.build("/Root 1 0 R");
}

namespace {

std::string g_temp_root;

void remove_temp_root() {
  if (!g_temp_root.empty()) {
    std::string cmd = "rm -rf '" + g_temp_root + "'";
    (void)std::system(cmd.c_str());
  }
}

}  // namespace

std::string temp_dir() {
  if (g_temp_root.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quorvel-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    g_temp_root = name.data();
    // Registered only when the directory is first made, so the removal runs once.
    std::atexit(remove_temp_root);
  }
  return g_temp_root;
}

std::string write_temp(const std::string& bytes, const std::string& name) {
  static int counter = 0;
  // A numbered directory per call lets files keep the requested name without colliding.
  std::string dir = temp_dir() + "/" + std::to_string(++counter);
  mkdir(dir.c_str(), 0700);
  std::string path = dir + "/" + name;
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
  return path;
}

// A file that cannot be opened gives "", the same as an empty one.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Returns the exit status, or -1 if the command could not be started or did not exit normally. The
// output is read to its end before pclose, so the command does not block on a full pipe.
int run_command(const std::string& cmd, std::string* output) {
  std::string full = cmd + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  int status = pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_program(const std::string& name) {
  return run_command("command -v " + name + " >/dev/null") == 0;
}

std::string corpus_dir() {
  const char* env = std::getenv("QUORVEL_CORPUS");
  std::string dir = env && *env ? env : QUORVEL_DEFAULT_CORPUS;
  struct stat st;
  std::string manifest = dir + "/MANIFEST.tsv";
  // The manifest's presence decides: a directory without it counts as no corpus and gives "".
  if (stat(manifest.c_str(), &st) != 0) return "";
  return dir;
}

}  // namespace qtest
