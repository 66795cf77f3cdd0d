/*
 * Reads the decoded content streams of each page through two independent readers and returns both
 * results in the same form. One path calls the qpdf library directly; the other runs a script
 * under mutool, which prints streams as hexadecimal lines that are parsed back here. A page that
 * does not decode keeps its place with a reason, while a failure to read the document leaves no
 * pages at all.
 */
#include "support/reference_pages.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <sstream>

#include "support/pdf_builder.h"

namespace qtest {

namespace {

// Decodes one page's content streams into *page.
void read_qpdf_page(QPDFObjectHandle page_obj, ReferencePage* page) {
  std::vector<QPDFObjectHandle> streams;
  QPDFObjectHandle contents = page_obj.getKey("/Contents");
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (int i = 0; i < contents.getArrayNItems(); i++) {
      QPDFObjectHandle item = contents.getArrayItem(i);
      if (item.isStream()) streams.push_back(item);
    }
  }
  // Decoding is all or nothing for a page: if the second of three streams throws, the first is
  // cleared too. The exception stops here, so the caller goes on to the next page.
  try {
    for (QPDFObjectHandle& s : streams) {
      // Throws when a filter is not known or the data does not decode.
      std::shared_ptr<Buffer> data = s.getStreamData(qpdf_dl_specialized);
      page->streams.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    page->decoded = true;
  } catch (const std::exception& e) {
    page->streams.clear();
    page->why = e.what();
  }
}

// Prints "pages N", then per page "page K" and its K decoded content
// streams in hexadecimal, one a line; "undecoded <reason>" for a page whose
// content does not decode.
const char kMutoolScript[] = R"js(
var doc = new PDFDocument(scriptArgs[0]);
if (doc.needsPassword()) doc.authenticatePassword(scriptArgs[1]);
var n = doc.countPages();
print("pages " + n);
var digits = "0123456789abcdef";
for (var i = 0; i < n; i++) {
  var c = doc.findPage(i).get("Contents");
  var list = [];
  if (c && c.isStream()) list.push(c);
  else if (c && c.isArray())
    for (var k = 0; k < c.length; k++) if (c.get(k).isStream()) list.push(c.get(k));
  var lines = [];
  try {
    for (var k = 0; k < list.length; k++) {
      var b = list[k].readStream();
      var hex = [];
      for (var j = 0; j < b.length; j++) hex.push(digits[b[j] >> 4] + digits[b[j] & 15]);
      lines.push(hex.join(""));
    }
    print("page " + lines.length);
    for (var k = 0; k < lines.length; k++) print(lines[k]);
  } catch (e) {
    print("undecoded " + e);
  }
}
)js";

// Single quotes keep the shell from expanding anything in s. A quote inside s closes the string,
// adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Accepts only the lowercase digits the script prints: "4a" gives 4 << 4 | 10, which is 74. A last
// unpaired digit is ignored.
std::string from_hex(const std::string& hex) {
  std::string out;
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(value(hex[i]) << 4 | value(hex[i + 1]));
  return out;
}

}  // namespace

ReferencePages qpdf_pages(const std::string& path, const std::string& password) {
  ReferencePages doc;
  try {
    QPDF q;
    q.setSuppressWarnings(true);
    q.processFile(path.c_str(), password.empty() ? nullptr : password.c_str());
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
      doc.pages.emplace_back();
      read_qpdf_page(page.getObjectHandle(), &doc.pages.back());
    }
    // Set only after the last page, so an exception on the way leaves it false.
    doc.opened = true;
  } catch (const std::exception& e) {
    doc.pages.clear();
    doc.why = e.what();
  }
  return doc;
}

ReferencePages mutool_pages(const std::string& path, const std::string& password) {
  ReferencePages doc;
  if (!have_program("mutool")) {
    doc.why = "mutool is not installed";
    return doc;
  }
  // Being static, the script is written on the first call and reused by later ones.
  static const std::string script = write_temp(kMutoolScript, "reference_pages.js");
  std::string out;
  // Only the script's own output is read: mutool's warnings go elsewhere.
  int rc = run_command("(mutool run " + shell_quoted(script) + " " + shell_quoted(path) + " " +
                           shell_quoted(password) + " 2>/dev/null)",
                       &out);
  std::istringstream lines(out);
  std::string line;
  size_t count = 0;
  // A document that opened gives "pages N" as its first line; without it nothing after can be
  // matched to pages.
  if (rc != 0 || !std::getline(lines, line) ||
      std::sscanf(line.c_str(), "pages %zu", &count) != 1) {
    doc.why = "mutool cannot read the file";
    return doc;
  }
  // The count is tested before getline, so no line is consumed once all pages are in.
  while (doc.pages.size() < count && std::getline(lines, line)) {
    doc.pages.emplace_back();
    ReferencePage& page = doc.pages.back();
    size_t streams = 0;
    if (std::sscanf(line.c_str(), "page %zu", &streams) != 1) {
      // The whole line is kept as the reason, its "undecoded" prefix included.
      page.why = line;
      continue;
    }
    // Here too the count comes first: reading one line too many would swallow the next page's
    // header. An empty stream is printed as an empty line and still counts as one stream.
    for (size_t k = 0; k < streams && std::getline(lines, line); k++)
      page.streams.push_back(from_hex(line));
    page.decoded = page.streams.size() == streams;
  }
  // Output that ends early would leave later pages unread, so the partial list is dropped rather
  // than returned as a shorter document.
  if (doc.pages.size() != count) {
    doc.pages.clear();
    doc.why = "mutool stopped before the last page";
    return doc;
  }
  doc.opened = true;
  return doc;
}

}  // namespace qtest
