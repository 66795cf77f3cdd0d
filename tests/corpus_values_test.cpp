// Filled values survive flattening, measured on the corpus of real files.
//
// 1. Every text field value of the corpus that a viewer shows and that is
//    plain ASCII (read with qpdf's JSON view of the form: its own parser,
//    not this library's) must appear in the text of the flattened page
//    (pdftotext -raw, whitespace ignored). The test prints the share and
//    every miss with its cause; a miss not listed below fails.
// 2. The forms that ask viewers to redraw their fields (/NeedAppearances)
//    must look, flattened, as poppler draws the input with its own field
//    drawing: at 100 dpi at most 0.2% of the page's pixels may differ by
//    more than a quarter of the grey range, and no more than when only the
//    stored appearances are drawn.
//
// Skips when the corpus, qpdf, pdftotext or pdftoppm is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "quorvel.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"
#include "support/whole_run_support.h"

namespace {

// ---------------------------------------------------------------------------
// A small reader of the JSON that qpdf writes.
// ---------------------------------------------------------------------------

struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool b = false;
  double num = 0;
  std::string str;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json& operator[](const std::string& key) const {
    static const Json none;
    for (const auto& m : members)
      if (m.first == key) return m.second;
    return none;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& s) : s_(s) {}
  bool read(Json* out) { return value(out, 0); }

 private:
  const std::string& s_;
  size_t p_ = 0;

  void ws() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t'))
      p_++;
  }
  static void put_utf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  bool string(std::string* out) {
    if (p_ >= s_.size() || s_[p_] != '"') return false;
    p_++;
    while (p_ < s_.size() && s_[p_] != '"') {
      char c = s_[p_++];
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (p_ >= s_.size()) return false;
      char e = s_[p_++];
      switch (e) {
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'u': {
          if (p_ + 4 > s_.size()) return false;
          put_utf8(static_cast<uint32_t>(std::strtoul(s_.substr(p_, 4).c_str(), nullptr, 16)), out);
          p_ += 4;
          break;
        }
        default:
          *out += e;
      }
    }
    if (p_ >= s_.size()) return false;
    p_++;
    return true;
  }
  bool value(Json* out, int depth) {
    if (depth > 64) return false;
    ws();
    if (p_ >= s_.size()) return false;
    char c = s_[p_];
    if (c == '{' || c == '[') {
      // An object's members are "key": value, an array's items values.
      const bool object = c == '{';
      out->kind = object ? Json::kObject : Json::kArray;
      p_++;
      for (;;) {
        ws();
        if (p_ < s_.size() && s_[p_] == (object ? '}' : ']')) {
          p_++;
          return true;
        }
        std::string key;
        if (object) {
          if (!string(&key)) return false;
          ws();
          if (p_ >= s_.size() || s_[p_++] != ':') return false;
        }
        Json v;
        if (!value(&v, depth + 1)) return false;
        if (object)
          out->members.emplace_back(key, std::move(v));
        else
          out->items.push_back(std::move(v));
        ws();
        if (p_ < s_.size() && s_[p_] == ',') p_++;
      }
    }
    if (c == '"') {
      out->kind = Json::kString;
      return string(&out->str);
    }
    if (s_.compare(p_, 4, "true") == 0 || s_.compare(p_, 5, "false") == 0) {
      out->kind = Json::kBool;
      out->b = s_[p_] == 't';
      p_ += out->b ? 4 : 5;
      return true;
    }
    if (s_.compare(p_, 4, "null") == 0) {
      p_ += 4;
      return true;
    }
    const char* start = s_.c_str() + p_;
    char* end = nullptr;
    out->kind = Json::kNumber;
    out->num = std::strtod(start, &end);
    p_ += static_cast<size_t>(end - start);
    return end > start;
  }
};

// ---------------------------------------------------------------------------
// The corpus's text field values
// ---------------------------------------------------------------------------

struct Value {
  std::string field, text;
};

bool plain_ascii(const std::string& s) {
  bool visible = false;
  for (unsigned char c : s) {
    if (c >= 0x80 || (c < 0x20 && c != '\r' && c != '\n' && c != '\t')) return false;
    visible |= c > 0x20;
  }
  return visible;
}

std::string without_space(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
  return out;
}

// The values of the text fields of a file that viewers show: a widget on a
// page, not hidden, no password field, a plain-ASCII value.
std::vector<Value> shown_text_values(const std::string& path) {
  // The JSON goes to a file of its own, without qpdf's messages (it exits
  // 3 when it read the file with warnings).
  const std::string json_path = qtest::temp_dir() + "/form.json";
  // (The group keeps the messages on the command's own output.)
  int rc = qtest::run_command("{ qpdf --json=2 --json-key=acroform '" + path + "' > '" + json_path +
                              "'; }");
  if (rc != 0 && rc != 3) return {};
  const std::string json = qtest::read_file(json_path);
  Json root;
  JsonReader reader(json);
  if (!reader.read(&root)) {
    ADD_FAILURE() << "qpdf's JSON of " << path << " could not be read";
    return {};
  }
  std::vector<Value> out;
  for (const Json& f : root["acroform"]["fields"].items) {
    if (f["fieldtype"].str != "/Tx") continue;
    if (static_cast<int64_t>(f["fieldflags"].num) & (1 << 13)) continue;             // password
    if (static_cast<int64_t>(f["annotation"]["annotationflags"].num) & 2) continue;  // hidden
    if (f["pageposfrom1"].num < 1) continue;
    const std::string& v = f["value"].str;
    if (v.compare(0, 2, "u:") != 0 || !plain_ascii(v.substr(2))) continue;
    out.push_back({f["fullname"].str, v.substr(2)});
  }
  return out;
}

// Values the flattened output does not show as text, each with its cause.
const std::map<std::string, const char*>& known_misses() {
  static const std::map<std::string, const char*> m = {
      {"itext-java/PdfFormCopyTest/checkPdfFormCopy_Source.pdf NumberField_text.2_1",
       "the widget's stored appearance shows the value as its format action formats it, "
       "\"(55.00\xE2\x82\xAC)\" for -55, in the input as in the output"},
  };
  return m;
}

TEST(CorpusValues, FilledTextValuesAppearInTheFlattenedText) {
  const std::string dir = qtest::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "corpus not found";
  if (!qtest::have_program("qpdf") || !qtest::have_program("pdftotext"))
    GTEST_SKIP() << "qpdf or pdftotext not installed";
  int total = 0, found = 0, files = 0;
  std::string report;
  const std::string out = qtest::temp_dir() + "/values.pdf";
  for (const qtest::CorpusFile& row : qtest::read_manifest(dir)) {
    const std::string in = dir + "/" + row.path;
    std::vector<Value> values = shown_text_values(in);
    if (values.empty()) continue;
    std::remove(out.c_str());
    std::string text;
    if (quorvel_all(in.c_str(), out.c_str()) != 0) {
      // Encrypted files are refused whole (qpdf opens those with an empty
      // user password); they are counted apart.
      const std::string error = quorvel_last_error();
      EXPECT_NE(error.find("encrypted PDFs are not supported"), std::string::npos) << error;
      report += "  not flattened (" + std::to_string(values.size()) + " values): " + row.path +
                ": " + error + "\n";
      continue;
    }
    files++;
    const std::string text_path = out + ".txt";
    if (qtest::run_command("pdftotext -raw '" + out + "' '" + text_path + "'") == 0)
      text = qtest::read_file(text_path);
    const std::string flat = without_space(text);
    for (const Value& v : values) {
      total++;
      const std::string key = row.path + " " + v.field;
      if (flat.find(without_space(v.text)) != std::string::npos) {
        found++;
        if (known_misses().count(key)) report += "  listed miss now found: " + key + "\n";
        continue;
      }
      auto known = known_misses().find(key);
      if (known != known_misses().end()) {
        report += "  miss: " + key + " (\"" + v.text + "\"): " + known->second + "\n";
        continue;
      }
      ADD_FAILURE() << row.path << ": the value \"" << v.text << "\" of field \"" << v.field
                    << "\" is not in the flattened text";
    }
  }
  std::printf("text field values shown: %d in %d files; in the flattened text: %d (%.1f%%)\n%s",
              total, files, found, total ? 100.0 * found / total : 0.0, report.c_str());
  EXPECT_GT(total, 0);
}

TEST(CorpusValues, FormsThatAskForRedrawingLookAsViewersDrawThem) {
  const std::string dir = qtest::corpus_dir();
  if (dir.empty()) GTEST_SKIP() << "corpus not found";
  if (!qtest::have_program("pdftoppm")) GTEST_SKIP() << "pdftoppm not installed";
  // What remains different, by file: poppler highlights a selected list
  // option in black with white text where this library uses a light blue
  // (need-appearances*); a radio button whose /AS is stale is drawn by its
  // /AS here and by the field's value there (need-appearances, -more,
  // -utf8); poppler shows the UTF-8 byte-order mark of a value as
  // characters (-utf8).
  const char* const files[] = {
      "qpdf/need-appearances.pdf",      "qpdf/need-appearances2.pdf",
      "qpdf/need-appearances-more.pdf", "qpdf/need-appearances-utf8.pdf",
      "pypdf/FormTestFromOo.pdf",       "qpdf/field-types.pdf",
  };
  const std::string tmp = qtest::temp_dir();
  for (const char* rel : files) {
    SCOPED_TRACE(rel);
    const std::string in = dir + "/" + rel;
    if (qtest::read_file(in).empty()) continue;
    const std::string out = tmp + "/gen.pdf", stored = tmp + "/stored.pdf";
    ASSERT_EQ(quorvel_all(in.c_str(), out.c_str()), 0) << quorvel_last_error();
    quorvel_options opt;
    quorvel_options_init(&opt);
    opt.no_generate = 1;
    ASSERT_EQ(quorvel_flatten(in.c_str(), stored.c_str(), &opt), 0) << quorvel_last_error();
    qtest::Raster viewer, flat, flat_stored;
    ASSERT_TRUE(qtest::render_page(in, 1, 100, &viewer));
    ASSERT_TRUE(qtest::render_page(out, 1, 100, &flat));
    ASSERT_TRUE(qtest::render_page(stored, 1, 100, &flat_stored));
    const int64_t diff = qtest::differing_pixels(viewer, flat, 64);
    const int64_t diff_stored = qtest::differing_pixels(viewer, flat_stored, 64);
    ASSERT_GE(diff, 0);
    EXPECT_LE(static_cast<double>(diff), 0.002 * static_cast<double>(viewer.pixels.size()))
        << diff << " pixels differ";
    EXPECT_LE(diff, diff_stored);
    std::printf("%s: %ld pixels differ from poppler's drawing (%ld with stored appearances only)\n",
                rel, static_cast<long>(diff), static_cast<long>(diff_stored));
  }
}

}  // namespace
