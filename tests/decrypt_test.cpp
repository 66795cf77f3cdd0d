// Encrypted input: files that qpdf encrypts in the test with every method
// (RC4 40 and 128 bits, AES-128, AES-256 of revisions 5 and 6), with and
// without a user password and with and without object streams, flatten to
// what the unencrypted file flattens to (same pages, counts and rendering);
// missing and wrong passwords fail with their messages and leave no output;
// the decrypted strings and streams are the source's bytes, and what must
// stay unencrypted stays so; hostile encryption records and damaged
// encrypted data give a clear failure or the bytes that decrypt.
//
// The qpdf tests skip when qpdf is absent, the rendering comparison when
// pdftoppm is.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>

#include "crypt/aes.h"
#include "crypt/sec_object.h"
#include "doc/doc.h"
#include "doc/load.h"
#include "doc/stream_content.h"
#include "doc/string_token.h"
#include "quorvel.h"
#include "support/load_support.h"
#include "support/output_check.h"
#include "support/pdf_builder.h"
#include "support/whole_run_support.h"
#include "syntax/dict.h"
#include "syntax/error.h"
#include "syntax/scan.h"

namespace {

using qtest::PdfBuilder;

const char kRequired[] = "encrypted PDF: a password is required: ";
const char kWrong[] = "encrypted PDF: wrong password: ";
const char kUnsupported[] = "encrypted PDFs with this security handler are not supported: ";
const char kDictionaryCut[] =
    "encrypted PDF: its encryption dictionary is cut short, so it cannot be decrypted: ";
const char kIdLost[] =
    "encrypted PDF: the trailer that holds its /ID is missing, so it cannot be decrypted: ";

// Strings of the source whose bytes the decrypted file must give back: one
// holding "obj" (written back in hexadecimal), one with the bytes a literal
// string escapes.
const std::string kTitle = "Title (with parens) \\ and \xE9, an obj\r and more";
const char kTitleLiteral[] = "(Title \\(with parens\\) \\\\ and \\351, an obj\\r and more)";
const std::string kProducer = "Producer (p) \\ \r\n end";
const char kProducerLiteral[] = "(Producer \\(p\\) \\\\ \\r\\n end)";
const std::string kMetadata = "<x:xmpmeta>plain metadata</x:xmpmeta>";
const std::string kEmbedded = "the bytes of an embedded file\n";

// A one-page form: page content, a text field with an appearance, a square
// annotation with an appearance, a signature field, metadata, an embedded
// file and an information dictionary.
std::string source_pdf() {
  PdfBuilder b;
  b.obj(1,
        "<< /Type /Catalog /Pages 2 0 R /Metadata 11 0 R /AcroForm << /Fields [6 0 R 9 0 R] /DA "
        "(/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> /Names << /EmbeddedFiles << /Names "
        "[(a.txt) << /Type /Filespec /F (a.txt) /EF << /F 14 0 R >> >>] >> >> >>");
  b.obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.obj(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << "
        "/Font << /F1 5 0 R >> >> /Annots [6 0 R 8 0 R 9 0 R] >>");
  b.stream(
      4, "",
      "BT /F1 14 Tf 20 160 Td (Encrypted \\(but readable\\)) Tj ET 0 0 1 rg 20 20 40 40 re f\n",
      true);
  b.obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.obj(6,
        "<< /FT /Tx /T (name) /V (J\\366rg \\(value\\)) /DA (/Helv 12 Tf 0 g) /Type /Annot "
        "/Subtype /Widget /Rect [100 100 250 130] /P 3 0 R /F 4 /AP << /N 7 0 R >> >>");
  b.stream(7,
           "/Type /XObject /Subtype /Form /BBox [0 0 150 30] /Resources << /Font << /Helv 5 0 R "
           ">> >>",
           "/Tx BMC q BT /Helv 12 Tf 0 g 4 8 Td (J\\366rg \\(value\\)) Tj ET Q EMC\n");
  b.obj(8,
        "<< /Type /Annot /Subtype /Square /Rect [200 20 280 80] /C [1 0 0] /Contents (a square) "
        "/F 4 /AP << /N 10 0 R >> >>");
  b.obj(9,
        "<< /FT /Sig /T (signature) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /F 4 "
        "/V 12 0 R >>");
  b.stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 80 60]", "1 0 0 RG 4 w 2 2 76 56 re S\n");
  b.stream(11, "/Type /Metadata /Subtype /XML", kMetadata);
  b.obj(12,
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 "
        "30] /Contents <DEADBEEF00112233> /Name (Signer) >>");
  b.obj(13, std::string("<< /Title ") + kTitleLiteral + " /Producer " + kProducerLiteral + " >>");
  b.stream(14, "/Type /EmbeddedFile", kEmbedded);
  return b.build("/Root 1 0 R /Info 13 0 R");
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// qpdf with the given arguments from in to a new file `name`; its path.
std::string qpdf(const std::string& args, const std::string& in, const std::string& name) {
  const std::string out = qtest::temp_dir() + "/" + name;
  std::string log;
  const int rc =
      qtest::run_command("qpdf " + args + " " + shell_quote(in) + " " + shell_quote(out), &log);
  EXPECT_TRUE(rc == 0 || rc == 3) << "qpdf " << args << ": " << log;
  return out;
}

struct method_case {
  const char* name;
  const char* bits;     // the key length qpdf is given
  const char* options;  // after the key length
};

// qpdf writes RC4 and revision 5 only when told that weak cryptography is
// wanted; the flag is harmless for the others.
const method_case kMethods[] = {
    {"Rc4_40", "40", ""},
    {"Rc4_128", "128", "--use-aes=n"},
    {"Aes128", "128", "--use-aes=y"},
    {"Aes256_R5", "256", "--force-R5"},
    {"Aes256_R6", "256", ""},
};

struct password_case {
  const char* name;
  const char* user;
  const char* owner;
};

const password_case kPasswords[] = {
    {"EmptyUser", "", "owner pw"},
    {"UserPassword", "user pw", "owner pw"},
};

struct layout_case {
  const char* name;
  const char* options;
};

const layout_case kLayouts[] = {
    {"Objects", "--object-streams=disable"},
    {"ObjectStreams", "--object-streams=generate"},
};

// Test names in the output, instead of the bytes of the records.
void PrintTo(const method_case& c, std::ostream* os) { *os << c.name; }
void PrintTo(const password_case& c, std::ostream* os) { *os << c.name; }
void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

// The source encrypted by qpdf: `general` options go before --encrypt,
// `more` after the method's own.
std::string encrypt(const std::string& src, const method_case& m, const password_case& pw,
                    const std::string& general, const std::string& name,
                    const std::string& more = "") {
  return qpdf("--allow-weak-crypto " + general + " --encrypt " + shell_quote(pw.user) + " " +
                  shell_quote(pw.owner) + " " + m.bits + " " + m.options + " " + more + " --",
              src, name);
}

// Flattens in to out with the password (null: none); the result.
int flatten(const std::string& in, const std::string& out, const char* password) {
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.password = password;
  std::remove(out.c_str());
  return quorvel_flatten(in.c_str(), out.c_str(), &opt);
}

bool exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

struct counts {
  int32_t rc, fields, annotations;
  bool operator==(const counts& o) const {
    return rc == o.rc && fields == o.fields && annotations == o.annotations;
  }
};

counts count(const std::string& path, const char* password) {
  quorvel_options opt;
  quorvel_options_init(&opt);
  opt.password = password;
  counts c{0, -1, -1};
  c.rc = quorvel_count(path.c_str(), &opt, &c.fields, &c.annotations);
  return c;
}

int64_t page_count(const std::string& path) {
  quorvel::doc d{};
  int64_t n = quorvel::doc_load(path.c_str(), &d) == 0 ? d.pages.count : -1;
  quorvel::doc_free(&d);
  return n;
}

// ---------------------------------------------------------------------------
// Every method, password kind and layout
// ---------------------------------------------------------------------------

class Encrypted
    : public testing::TestWithParam<std::tuple<method_case, password_case, layout_case>> {};

TEST_P(Encrypted, FlattensLikeTheUnencryptedFile) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const method_case& m = std::get<0>(GetParam());
  const password_case& pw = std::get<1>(GetParam());
  const layout_case& layout = std::get<2>(GetParam());
  const std::string dir = qtest::temp_dir();
  const std::string src = qtest::write_temp(source_pdf(), "source.pdf");
  const std::string enc = encrypt(src, m, pw, layout.options, "encrypted.pdf");
  const std::string plain_out = dir + "/plain-out.pdf", enc_out = dir + "/encrypted-out.pdf";
  const char* user = *pw.user ? pw.user : nullptr;

  ASSERT_EQ(flatten(src, plain_out, nullptr), 0) << quorvel_last_error();
  ASSERT_EQ(flatten(enc, enc_out, user), 0) << quorvel_last_error();
  EXPECT_STREQ(quorvel_last_error(), "");
  EXPECT_EQ(qtest::qpdf_problems(enc_out), "");
  const std::string written = qtest::read_file(enc_out);
  EXPECT_EQ(written.find("/Encrypt"), std::string::npos) << "the output is written unencrypted";

  EXPECT_EQ(page_count(enc_out), page_count(plain_out));
  EXPECT_EQ(page_count(enc_out), 1);
  EXPECT_EQ(count(enc, user), count(src, nullptr));
  EXPECT_EQ(count(enc_out, nullptr), count(plain_out, nullptr));
  EXPECT_EQ(count(src, nullptr), (counts{0, 2, 3}));

  qtest::Raster a, b;
  if (qtest::render_page(plain_out, 1, 72, &a) && qtest::render_page(enc_out, 1, 72, &b)) {
    EXPECT_EQ(qtest::differing_pixels(a, b, 0), 0);
  }

  // The owner password opens the file too, as does any password when the
  // empty one is the user password.
  ASSERT_EQ(flatten(enc, enc_out, pw.owner), 0) << quorvel_last_error();
  EXPECT_EQ(qtest::read_file(enc_out), written);
  if (!user) {
    EXPECT_EQ(flatten(enc, enc_out, "not the password"), 0) << quorvel_last_error();
    return;
  }

  // Without the password, or with a wrong one, nothing is written.
  const std::string refused_out = dir + "/refused.pdf";
  EXPECT_EQ(flatten(enc, refused_out, nullptr), -1);
  EXPECT_EQ(quorvel_last_error(), "input: " + std::string(kRequired) + enc);
  EXPECT_FALSE(exists(refused_out));
  EXPECT_EQ(flatten(enc, refused_out, ""), -1);
  EXPECT_EQ(quorvel_last_error(), "input: " + std::string(kRequired) + enc);
  EXPECT_EQ(flatten(enc, refused_out, "user p"), -1);
  EXPECT_EQ(quorvel_last_error(), "input: " + std::string(kWrong) + enc);
  EXPECT_FALSE(exists(refused_out));
  // An output that exists already stays as it was.
  const std::string kept = qtest::write_temp("keep me", "kept.pdf");
  EXPECT_EQ(quorvel_all(enc.c_str(), kept.c_str()), -1);
  EXPECT_EQ(qtest::read_file(kept), "keep me");

  // The counts follow the same rules.
  EXPECT_EQ(count(enc, nullptr).rc, -1);
  EXPECT_EQ(quorvel_last_error(), kRequired + enc);
  EXPECT_EQ(count(enc, "wrong").rc, -1);
  EXPECT_EQ(quorvel_last_error(), kWrong + enc);
  EXPECT_EQ(quorvel_field_count(enc.c_str()), -1);
  EXPECT_EQ(quorvel_last_error(), kRequired + enc);

  // From memory, with "<memory>" in the messages.
  const std::string bytes = qtest::read_file(enc);
  quorvel_options opt;
  quorvel_options_init(&opt);
  void* out = nullptr;
  size_t out_len = 0;
  EXPECT_EQ(quorvel_flatten_mem(bytes.data(), bytes.size(), &out, &out_len, &opt), -1);
  EXPECT_EQ(quorvel_last_error(), std::string("input: ") + kRequired + "<memory>");
  EXPECT_EQ(out, nullptr);
  opt.password = user;
  ASSERT_EQ(quorvel_flatten_mem(bytes.data(), bytes.size(), &out, &out_len, &opt), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(out), out_len), written);
  quorvel_free(out);
}

std::string case_name(
    const testing::TestParamInfo<std::tuple<method_case, password_case, layout_case>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
         std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Methods, Encrypted,
                         testing::Combine(testing::ValuesIn(kMethods),
                                          testing::ValuesIn(kPasswords),
                                          testing::ValuesIn(kLayouts)),
                         case_name);

// An edit that shifts every offset leaves startxref pointing nowhere; the
// file is still known to be encrypted (by its trailer, or by its newest
// cross-reference stream) and opens.
TEST(Encrypted, AStaleStartxrefStillFindsTheEncryption) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string src = qtest::write_temp(source_pdf(), "source.pdf");
  const std::string plain_out = qtest::temp_dir() + "/stale-plain.pdf";
  ASSERT_EQ(flatten(src, plain_out, nullptr), 0) << quorvel_last_error();
  for (const layout_case& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    std::string bytes =
        qtest::read_file(encrypt(src, kMethods[2], kPasswords[1], layout.options, "stale.pdf"));
    bytes.insert(bytes.find('\n') + 1, "% an added comment line\n");
    const std::string enc = qtest::write_temp(bytes, "stale-shifted.pdf");
    const std::string out = enc + ".out.pdf";
    EXPECT_EQ(flatten(enc, out, nullptr), -1);
    EXPECT_EQ(quorvel_last_error(), "input: " + std::string(kRequired) + enc);
    ASSERT_EQ(flatten(enc, out, kPasswords[1].user), 0) << quorvel_last_error();
    EXPECT_EQ(count(out, nullptr), count(plain_out, nullptr));
    qtest::Raster a, b;
    if (qtest::render_page(plain_out, 1, 72, &a) && qtest::render_page(out, 1, 72, &b)) {
      EXPECT_EQ(qtest::differing_pixels(a, b, 0), 0);
    }
  }
}

// A file cut short after its encryption dictionary has lost the trailer
// (or cross-reference stream) that names it, and perhaps the /ID the key
// of revisions 2 to 4 is made from: it is never read as a plain file, whose
// ciphertext would be written as content. Each cut either decrypts (the
// dictionary is whole, and the /ID is there or not needed) or fails with
// what is missing.
TEST(Encrypted, AFileCutAfterItsEncryptionDictionaryIsNeverReadAsPlain) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string src = qtest::write_temp(source_pdf(), "source.pdf");
  const std::string kPlain = "(Encrypted \\(but readable\\)) Tj";
  for (const method_case& m : kMethods) {
    for (const layout_case& layout : kLayouts) {
      const std::string bytes =
          qtest::read_file(encrypt(src, m, kPasswords[1], layout.options, "cut.pdf"));
      // From the cut just past its /Filter /Standard on, the dictionary is
      // plainly an encryption dictionary. (A file cut before has nothing
      // left to tell that it is encrypted.)
      const size_t filter = bytes.rfind("/Filter /Standard");
      ASSERT_NE(filter, std::string::npos);
      const size_t start = filter + std::strlen("/Filter /Standard") + 1;
      std::map<std::string, int> outcomes;
      for (size_t cut = start; cut < bytes.size(); cut += (bytes.size() - start) / 40 + 1) {
        SCOPED_TRACE(std::string(m.name) + ", " + layout.name + ", cut at " + std::to_string(cut) +
                     " of " + std::to_string(bytes.size()));
        const std::string in = qtest::write_temp(bytes.substr(0, cut), "cut-encrypted.pdf");
        const std::string out = in + ".out.pdf";
        if (flatten(in, out, kPasswords[1].user) != 0) {
          const std::string error = quorvel_last_error();
          EXPECT_TRUE(error == "input: " + std::string(kDictionaryCut) + in ||
                      error == "input: " + std::string(kIdLost) + in)
              << error;
          outcomes[error.substr(0, error.size() - in.size())]++;
          continue;
        }
        qtest::LoadedDoc ld(qtest::read_file(out));
        ASSERT_EQ(ld.rc, 0) << ld.error;
        const std::string content = ld.page_content(0);
        EXPECT_NE(content.find(kPlain), std::string::npos) << content;
        outcomes["decrypted"]++;
      }
      SCOPED_TRACE(std::string(m.name) + ", " + layout.name);
      EXPECT_GT(outcomes[std::string("input: ") + kDictionaryCut], 0);
      // Revisions 5 and 6 need no /ID: whole, their dictionary decrypts.
      const bool aes256 = std::string(m.bits) == "256";
      EXPECT_EQ(outcomes[std::string("input: ") + kIdLost] > 0, !aes256);
      EXPECT_GT(outcomes["decrypted"], 0);
    }
  }
}

// ---------------------------------------------------------------------------
// What the loaded document holds
// ---------------------------------------------------------------------------

// The bytes of the string value of /key in object num of d; "<none>" when
// there is no such string.
std::string string_value(const quorvel::doc& d, int64_t num, const char* key) {
  const quorvel::obj_entry* e = quorvel::obj_lookup(&d.obj_index, num);
  quorvel::dict_span s;
  if (!e || !quorvel::entry_span(d.data, d.size, e, &s)) return "<none>";
  int64_t k = quorvel::find_name(s.text, s.end, s.start, s.end, key);
  if (k < 0) return "<none>";
  int64_t q = quorvel::skip_ws(s.text, k + 1 + static_cast<int64_t>(std::strlen(key)), s.end);
  std::string out;
  return quorvel::read_string_token(s.text, s.end, q, &out) < 0 ? "<none>" : out;
}

// The number of the first object whose dictionary holds /key.
int64_t object_with(const quorvel::doc& d, const char* key) {
  for (uint32_t i = 0; i < d.obj_index.count; i++) {
    const quorvel::obj_entry* e = &d.obj_index.items[i];
    quorvel::dict_span s;
    if (quorvel::entry_span(d.data, d.size, e, &s) &&
        quorvel::find_name(s.text, s.end, s.start, s.end, key) >= 0)
      return e->num();
  }
  return -1;
}

// The object number of the reference /key holds in object num; -1 when none.
int64_t ref_value(const quorvel::doc& d, int64_t num, const char* key) {
  const quorvel::obj_entry* e = quorvel::obj_lookup(&d.obj_index, num);
  quorvel::dict_span s;
  if (!e || !quorvel::entry_span(d.data, d.size, e, &s)) return -1;
  int64_t k = quorvel::find_name(s.text, s.end, s.start, s.end, key);
  if (k < 0) return -1;
  int64_t q = k + 1 + static_cast<int64_t>(std::strlen(key));
  return quorvel::parse_int_at(s.text, s.end, &q);
}

// The decoded content of stream object num.
std::string stream_text(const quorvel::doc& d, int64_t num) {
  const quorvel::obj_entry* e = quorvel::obj_lookup(&d.obj_index, num);
  if (!e) return "<none>";
  quorvel::stream_content c;
  quorvel::decoded_stream(d, e, 0, &c);
  if (c.status != quorvel::content_status::ok) return "<none>";
  return std::string(c.data, static_cast<size_t>(c.len));
}

class EncryptedDoc : public testing::TestWithParam<std::tuple<method_case, layout_case>> {};

// Strings come back byte for byte (written as literal strings, or in
// hexadecimal when they hold "obj"); a signature's /Contents, which is never
// encrypted, stays as it was; metadata reads the same whether it was
// encrypted or left in clear text; the page content decrypts and inflates.
TEST_P(EncryptedDoc, StringsAndStreamsAreTheSourceBytes) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const method_case& m = std::get<0>(GetParam());
  const layout_case& layout = std::get<1>(GetParam());
  const std::string src = qtest::write_temp(source_pdf(), "source.pdf");
  for (const char* metadata : {"", "--cleartext-metadata"}) {
    if (*metadata && std::string(m.bits) == "40") continue;  // needs revision 4 or later
    SCOPED_TRACE(metadata);
    const std::string enc = encrypt(src, m, kPasswords[1], layout.options, "doc.pdf", metadata);
    const std::string raw = qtest::read_file(enc);
    EXPECT_EQ(raw.find("plain metadata") != std::string::npos, *metadata != 0);

    quorvel::load_options lo;
    lo.password = kPasswords[1].user;
    quorvel::doc d{};
    ASSERT_EQ(quorvel::doc_load(enc.c_str(), &d, lo), 0) << quorvel::g_err;
    EXPECT_EQ(d.encrypted, 1);
    EXPECT_EQ(string_value(d, d.info_obj, "Title"), kTitle);
    EXPECT_EQ(string_value(d, d.info_obj, "Producer"), kProducer);
    const int64_t sig = object_with(d, "ByteRange");
    EXPECT_EQ(string_value(d, sig, "Contents"), std::string("\xDE\xAD\xBE\xEF\x00\x11\x22\x33", 8));
    EXPECT_EQ(string_value(d, sig, "Name"), "Signer");
    EXPECT_EQ(stream_text(d, ref_value(d, d.root_obj, "Metadata")), kMetadata);
    ASSERT_EQ(d.pages.count, 1u);
    const std::string content = stream_text(d, ref_value(d, d.pages.items[0].page_num, "Contents"));
    EXPECT_NE(content.find("(Encrypted \\(but readable\\)) Tj"), std::string::npos) << content;
    quorvel::doc_free(&d);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, EncryptedDoc,
                         testing::Combine(testing::ValuesIn(kMethods), testing::ValuesIn(kLayouts)),
                         [](const testing::TestParamInfo<std::tuple<method_case, layout_case>>& i) {
                           return std::string(std::get<0>(i.param).name) + "_" +
                                  std::get<1>(i.param).name;
                         });

// ---------------------------------------------------------------------------
// Hostile encryption records and damaged encrypted data
// ---------------------------------------------------------------------------

// What a damaged file gives: it opens (with the bytes that decrypt), it
// opens and its page shows the source's text, or it is refused with one of
// the messages.
enum class outcome { opens, reads, required, unsupported };

// The source encrypted without a user password in qpdf's plain-text form,
// where the encryption dictionary, the trailer and the stream data can be
// edited as text: rc4 (revision 3, 128 bits), aes128 (revision 4), aes256
// (revision 6). Made once per base.
const std::string& base_file(const std::string& base) {
  static std::map<std::string, std::string> made;
  auto it = made.find(base);
  if (it != made.end()) return it->second;
  const method_case& m = base == "rc4" ? kMethods[1] : base == "aes128" ? kMethods[2] : kMethods[4];
  const std::string src = qtest::write_temp(source_pdf(), "source.pdf");
  const std::string enc =
      encrypt(src, m, kPasswords[0], "--qdf --object-streams=disable", "base-" + base + ".pdf");
  return made[base] = qtest::read_file(enc);
}

// [begin, end) of the encryption dictionary's object, from «N 0 obj» to
// "endobj"; its number in *num.
std::pair<size_t, size_t> encrypt_object(const std::string& b, std::string* num) {
  std::smatch m;
  if (!std::regex_search(b, m, std::regex("/Encrypt (\\d+) 0 R"))) return {0, 0};
  *num = m[1];
  size_t start = b.find("\n" + *num + " 0 obj\n");
  if (start == std::string::npos) return {0, 0};
  return {start + 1, b.find("endobj", start)};
}

// The first match of re in [from, to) of b replaced by with.
std::string replace_in(const std::string& b, size_t from, size_t to, const std::string& re,
                       const std::string& with) {
  const std::string part = b.substr(from, to - from);
  const std::string changed =
      std::regex_replace(part, std::regex(re), with, std::regex_constants::format_first_only);
  EXPECT_NE(changed, part) << "no " << re;
  return b.substr(0, from) + changed + b.substr(to);
}

std::string in_encrypt(const std::string& b, const std::string& re, const std::string& with) {
  std::string num;
  auto r = encrypt_object(b, &num);
  return replace_in(b, r.first, r.second, re, with);
}

std::string in_trailer(const std::string& b, const std::string& re, const std::string& with) {
  return replace_in(b, b.rfind("trailer"), b.size(), re, with);
}

// The encryption dictionary written into the trailer instead of its object.
std::string inline_encrypt(const std::string& b) {
  std::string num;
  auto r = encrypt_object(b, &num);
  size_t dict = b.find("<<", r.first);
  std::string text = b.substr(dict, b.rfind(">>", r.second) + 2 - dict);
  return in_trailer(b, "/Encrypt \\d+ 0 R", "/Encrypt " + text);
}

// The stored data of page 1's content stream changed by edit, and its
// length object changed to match (a stale length would let the data run
// into the next stream whenever its last byte is a letter, which random
// ciphertext decides).
std::string in_content(const std::string& b, const std::function<void(std::string*)>& edit) {
  size_t at = b.find("%% Contents for page 1");
  std::smatch m;
  std::string rest = b.substr(at);
  if (!std::regex_search(rest, m, std::regex("/Length (\\d+) 0 R"))) return b;
  const std::string length_obj = m[1];
  size_t data = b.find("stream\n", at) + 7;
  size_t end = b.find("endstream", data);
  std::string d = b.substr(data, end - data);
  edit(&d);
  const std::string changed = b.substr(0, data) + d + b.substr(end);
  if (d.size() == end - data) return changed;
  size_t obj = changed.find("\n" + length_obj + " 0 obj\n", data);
  return replace_in(changed, obj, changed.find("endobj", obj), "obj\\n\\d+",
                    "obj\n" + std::to_string(d.size()));
}

// The first digit of /U changed: a value of the right size that matches no
// password.
std::string changed_u(const std::string& b) {
  std::string num;
  size_t at = b.find("/U <", encrypt_object(b, &num).first) + 4;
  std::string out = b;
  out[at] = out[at] == '0' ? '1' : '0';
  return out;
}

// Where a damage applies: a change of the encryption dictionary or of the
// trailer (the first match of a pattern replaced), the dictionary moved into
// the trailer, /U changed, or the stored data of page 1's content stream.
enum class place { encrypt, trailer, inline_dict, changed_u, content };
constexpr int64_t kAsItIs = INT64_MIN;

struct hostile_case {
  const char* name;
  const char* base;
  place where;
  const char* pattern;   // encrypt, trailer: the pattern to replace
  const char* with;      // and its replacement
  int64_t content_size;  // content: the data cut to this size, or by -n bytes, or kAsItIs
  bool flip;             // content: the last byte changed (the padding then fails)
  outcome expected;
  const char* warning = "";  // the run's warnings when it opens
};

std::string damage(const std::string& b, const hostile_case& c) {
  switch (c.where) {
    case place::encrypt:
      return in_encrypt(b, c.pattern, c.with);
    case place::trailer:
      return in_trailer(b, c.pattern, c.with);
    case place::inline_dict:
      return inline_encrypt(b);
    case place::changed_u:
      return changed_u(b);
    case place::content:
      break;
  }
  return in_content(b, [&](std::string* d) {
    if (c.content_size >= 0) d->resize(static_cast<size_t>(c.content_size));
    if (c.content_size < 0 && c.content_size != kAsItIs)
      d->resize(d->size() - static_cast<size_t>(-c.content_size));
    if (c.flip) d->back() ^= 0x5A;
  });
}

// A hexadecimal string of the encryption dictionary.
#define HEX "<[0-9a-fA-F]+>"
const char kId[] = "/ID \\[[^\\]]*\\]";
const char kEncryptRef[] = "/Encrypt \\d+ 0 R";

const hostile_case kHostile[] = {
    // Key lengths.
    {"HugeLength", "aes128", place::encrypt, "/Length 128", "/Length 99999999999999999999999", 0,
     false, outcome::unsupported},
    {"LengthBeyond128Bits", "rc4", place::encrypt, "/Length 128", "/Length 4096", 0, false,
     outcome::unsupported},
    {"NegativeLength", "rc4", place::encrypt, "/Length 128", "/Length -8", 0, false,
     outcome::unsupported},
    {"OtherValidLength", "rc4", place::encrypt, "/Length 128", "/Length 56", 0, false,
     outcome::required},
    {"AesKeyTooShort", "aes128", place::encrypt, "/Length 16 >> >> (.*)/Length 128",
     "/Length 4 >> >> $1", 0, false, outcome::unsupported},
    {"LengthIgnoredByRevision6", "aes256", place::encrypt, "/Length 256", "/Length 1", 0, false,
     outcome::opens},
    // Truncated and changed values.
    {"ShortO", "aes128", place::encrypt, "/O " HEX, "/O <0102>", 0, false, outcome::unsupported},
    {"ShortU", "aes128", place::encrypt, "/U " HEX, "/U <0102>", 0, false, outcome::unsupported},
    {"ShortO_R6", "aes256", place::encrypt, "/O " HEX, "/O <0102>", 0, false, outcome::unsupported},
    {"ShortU_R6", "aes256", place::encrypt, "/U " HEX, "/U ()", 0, false, outcome::unsupported},
    {"ShortOE", "aes256", place::encrypt, "/OE " HEX, "/OE <01>", 0, false, outcome::unsupported},
    {"ShortUE", "aes256", place::encrypt, "/UE " HEX, "/UE <01>", 0, false, outcome::unsupported},
    {"ShortPerms", "aes256", place::encrypt, "/Perms " HEX, "/Perms <01>", 0, false,
     outcome::opens},
    {"OtherPerms", "aes256", place::encrypt, "/Perms " HEX,
     "/Perms <00112233445566778899AABBCCDDEEFF>", 0, false, outcome::opens},
    {"ChangedU", "aes128", place::changed_u, "", "", 0, false, outcome::required},
    {"ChangedU_R6", "aes256", place::changed_u, "", "", 0, false, outcome::required},
    {"HugeP", "aes128", place::encrypt, "/P -?\\d+", "/P 99999999999999999999", 0, false,
     outcome::required},
    {"MetadataFlagAdded", "aes128", place::encrypt, "/Filter", "/EncryptMetadata false /Filter", 0,
     false, outcome::required},
    // Versions, revisions, handlers and methods.
    {"Revision7", "aes128", place::encrypt, "/R 4", "/R 7", 0, false, outcome::unsupported},
    {"Revision1", "aes128", place::encrypt, "/R 4", "/R 1", 0, false, outcome::unsupported},
    {"Version3", "aes128", place::encrypt, "/V 4", "/V 3", 0, false, outcome::unsupported},
    {"OtherHandler", "aes128", place::encrypt, "/Filter /Standard", "/Filter /Adobe.PubSec", 0,
     false, outcome::unsupported},
    {"UnknownMethod", "aes128", place::encrypt, "/CFM /AESV2", "/CFM /AESV4", 0, false,
     outcome::unsupported},
    {"UndefinedFilter", "aes128", place::encrypt, "/StmF /StdCF", "/StmF /Other", 0, false,
     outcome::unsupported},
    // Revision 6 knows AES-256 alone: a filter that names AES-128's method,
    // or leaves the data to the handler, is read as AES-256 (as qpdf reads
    // it, saying so for /None); RC4 cannot be meant there. Revision 4 has no
    // method of its own for /None to stand for.
    {"Aes128MethodUnderRevision6", "aes256", place::encrypt, "/CFM /AESV3 /Length 32",
     "/CFM /AESV2 /Length 0", 0, false, outcome::reads},
    {"NoMethodUnderRevision6", "aes256", place::encrypt, "/CFM /AESV3", "/CFM /None", 0, false,
     outcome::reads,
     "the crypt filter /StdCF names no method (/CFM /None): its data is decrypted with AES-256, "
     "the method of encryption version 5\n"},
    {"Rc4MethodUnderRevision6", "aes256", place::encrypt, "/CFM /AESV3", "/CFM /V2", 0, false,
     outcome::unsupported},
    {"NoMethodUnderRevision4", "aes128", place::encrypt, "/CFM /AESV2", "/CFM /None", 0, false,
     outcome::unsupported},
    {"IdentityOverEncryptedData", "aes128", place::encrypt, "/StmF /StdCF /StrF /StdCF",
     "/StmF /Identity /StrF /Identity", 0, false, outcome::opens},
    // The trailer.
    {"MissingObject", "aes128", place::trailer, kEncryptRef, "/Encrypt 999 0 R", 0, false,
     outcome::unsupported},
    {"NullDictionary", "aes128", place::trailer, kEncryptRef, "/Encrypt null", 0, false,
     outcome::unsupported},
    {"NoId", "aes128", place::trailer, kId, "", 0, false, outcome::required},
    {"NoId_R6", "aes256", place::trailer, kId, "", 0, false, outcome::opens},
    {"InlineDictionary_Rc4", "rc4", place::inline_dict, "", "", 0, false, outcome::opens},
    {"InlineDictionary_Aes128", "aes128", place::inline_dict, "", "", 0, false, outcome::opens},
    {"InlineDictionary_Aes256", "aes256", place::inline_dict, "", "", 0, false, outcome::opens},
    // Stream data.
    {"AesDataNotWholeBlocks", "aes128", place::content, "", "", -5, false, outcome::opens},
    {"AesDataNotWholeBlocks_R6", "aes256", place::content, "", "", -5, false, outcome::opens},
    {"AesDataShorterThanTheIv", "aes128", place::content, "", "", 10, false, outcome::opens},
    {"AesDataEmpty", "aes256", place::content, "", "", 0, false, outcome::opens},
    {"AesBadPadding", "aes128", place::content, "", "", kAsItIs, true, outcome::opens},
    {"AesBadPadding_R6", "aes256", place::content, "", "", kAsItIs, true, outcome::opens},
    {"Rc4DataCut", "rc4", place::content, "", "", 3, false, outcome::opens},
};
#undef HEX

class Hostile : public testing::TestWithParam<hostile_case> {};

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.name; }

TEST_P(Hostile, FailsClearlyOrGivesTheBytesThatDecrypt) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const hostile_case& c = GetParam();
  const std::string& base = base_file(c.base);
  ASSERT_FALSE(base.empty());
  const std::string damaged = damage(base, c);
  ASSERT_NE(damaged, base);
  void* out = nullptr;
  size_t out_len = 0;
  const int32_t rc = quorvel_flatten_mem(damaged.data(), damaged.size(), &out, &out_len, nullptr);
  const std::string err = quorvel_last_error();
  if (c.expected == outcome::opens || c.expected == outcome::reads) {
    ASSERT_EQ(rc, 0) << err;
    EXPECT_STREQ(quorvel_last_warnings(nullptr), c.warning);
    // What was written is an unencrypted file that loads again.
    char* copy = static_cast<char*>(std::malloc(out_len));
    std::memcpy(copy, out, out_len);
    quorvel::doc d{};
    EXPECT_EQ(quorvel::doc_load_bytes(&d, copy, static_cast<int64_t>(out_len), "out"), 0)
        << quorvel::g_err;
    EXPECT_EQ(d.encrypted, 0);
    if (c.expected == outcome::reads) {
      ASSERT_EQ(d.pages.count, 1u);
      const std::string content =
          stream_text(d, ref_value(d, d.pages.items[0].page_num, "Contents"));
      EXPECT_NE(content.find("(Encrypted \\(but readable\\)) Tj"), std::string::npos)
          << "the content is not the plain text";
    }
    quorvel::doc_free(&d);
    quorvel_free(out);
    return;
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(err, std::string("input: ") +
                     (c.expected == outcome::required ? kRequired : kUnsupported) + "<memory>");
}

INSTANTIATE_TEST_SUITE_P(Records, Hostile, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<hostile_case>& i) {
                           return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------
// AES data that its /Length cuts short
// ---------------------------------------------------------------------------

// The file key qpdf finds for one of the base files, as bytes.
std::string file_key(const std::string& base) {
  const std::string path = qtest::write_temp(base, "keyed.pdf");
  std::string report;
  qtest::run_command("qpdf --show-encryption --show-encryption-key " + shell_quote(path), &report);
  std::smatch m;
  if (!std::regex_search(report, m, std::regex("Encryption key = ([0-9a-f]+)"))) return "";
  const std::string hex = m[1];
  std::string key;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    key += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return key;
}

// The base with page 1's content stream encrypted again, the same plaintext
// under another IV, so that its last stored byte is `last`, and the stream's
// /Length one byte short: the loader takes that byte for the line end before
// "endstream".
std::string cut_by_a_blank(const std::string& base, quorvel::sec_method method, char last) {
  const std::string key = file_key(base);
  const size_t at = base.find("%% Contents for page 1");
  std::smatch m;
  const std::string rest = base.substr(at);
  if (key.empty() || !std::regex_search(rest, m, std::regex("(\\d+) 0 obj\n<<\n  /Length (\\d+)")))
    return "";
  quorvel::sec_file_key fk{};
  std::memcpy(fk.bytes, key.data(), key.size());
  fk.len = key.size();
  unsigned char ok[32];
  const size_t ok_len = quorvel::sec_object_key(fk, method, std::stoll(m[1]), 0, ok);
  std::string with_iv;  // the data written, empty until an IV gives the last byte
  const std::string edited = in_content(base, [&](std::string* d) {
    quorvel::aes_dec_key dk;
    quorvel::aes_enc_key ek;
    quorvel::aes_dec_init(&dk, ok, ok_len);
    quorvel::aes_enc_init(&ek, ok, ok_len);
    std::string plain(d->size(), '\0');
    auto* p = reinterpret_cast<unsigned char*>(&plain[0]);
    plain.resize(quorvel::aes_cbc_decrypt_pdf(
        &dk, reinterpret_cast<const unsigned char*>(d->data()), d->size(), p));
    const size_t pad = 16 - plain.size() % 16;
    plain.append(pad, static_cast<char>(pad));
    for (unsigned i = 0; i < 65536; i++) {
      unsigned char iv[16] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8)};
      std::string sealed(plain.size(), '\0');
      quorvel::aes_cbc_encrypt(&ek, iv, reinterpret_cast<const unsigned char*>(plain.data()),
                               reinterpret_cast<unsigned char*>(&sealed[0]), plain.size());
      if (sealed.back() == last) {
        *d = std::string(reinterpret_cast<const char*>(iv), 16) + sealed;
        with_iv = *d;
        return;
      }
    }
  });
  if (with_iv.empty()) return "";
  // in_content() set the length object to the data's size: one less.
  const std::string length_obj = m[2];
  const size_t obj = edited.find("\n" + length_obj + " 0 obj\n", at);
  return replace_in(edited, obj, edited.find("endobj", obj), "obj\\n\\d+",
                    "obj\n" + std::to_string(with_iv.size() - 1));
}

// AES data is whole blocks: a /Length that ends it inside its last block,
// where the bytes before "endstream" read as blanks, is short, and the data
// runs on to the keyword. Every output path keeps the whole content.
TEST(EncryptedStreams, AesDataCutShortByItsLengthIsKeptWhole) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string whole_content =
      "BT /F1 14 Tf 20 160 Td (Encrypted \\(but readable\\)) Tj ET 0 0 1 rg 20 20 40 40 re f\n";
  for (const char* base_name : {"aes128", "aes256"}) {
    const quorvel::sec_method method = std::string(base_name) == "aes128"
                                           ? quorvel::sec_method::aes128
                                           : quorvel::sec_method::aes256;
    for (char last : {' ', '\t', '\r', '\n'}) {
      SCOPED_TRACE(std::string(base_name) + " ending in byte " + std::to_string(last));
      const std::string damaged = cut_by_a_blank(base_file(base_name), method, last);
      ASSERT_FALSE(damaged.empty());
      for (int32_t compress : {0, 1}) {
        quorvel_options opt;
        quorvel_options_init(&opt);
        opt.compress = compress;
        void* out = nullptr;
        size_t out_len = 0;
        ASSERT_EQ(quorvel_flatten_mem(damaged.data(), damaged.size(), &out, &out_len, &opt), 0)
            << quorvel_last_error();
        EXPECT_STREQ(quorvel_last_warnings(nullptr), "");
        char* copy = static_cast<char*>(std::malloc(out_len));
        std::memcpy(copy, out, out_len);
        quorvel_free(out);
        quorvel::doc d{};
        ASSERT_EQ(quorvel::doc_load_bytes(&d, copy, static_cast<int64_t>(out_len), "out"), 0);
        ASSERT_EQ(d.pages.count, 1u);
        const std::string content =
            stream_text(d, ref_value(d, d.pages.items[0].page_num, "Contents"));
        EXPECT_NE(content.find(whole_content), std::string::npos) << content;
        quorvel::doc_free(&d);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Crypt filters of single streams and of embedded files
// ---------------------------------------------------------------------------

// The decoded content of the first stream whose dictionary holds /key.
std::string stream_with(const std::string& pdf, const char* key) {
  char* copy = static_cast<char*>(std::malloc(pdf.size()));
  std::memcpy(copy, pdf.data(), pdf.size());
  quorvel::doc d{};
  std::string out = "<not loaded>";
  if (quorvel::doc_load_bytes(&d, copy, static_cast<int64_t>(pdf.size()), "mem") == 0)
    out = stream_text(d, object_with(d, key));
  quorvel::doc_free(&d);
  return out;
}

// A stream whose /Filter is /Crypt is decrypted by the crypt filter that its
// /DecodeParms name: /Identity (or none) leaves its bytes as they are, a
// filter of /CF decrypts. /EFF names the filter of embedded files.
TEST(CryptFilters, StreamsAndEmbeddedFilesFollowTheirFilter) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string& base = base_file("aes128");
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(stream_with(base, "EmbeddedFile"), kEmbedded);

  // Page content in clear text behind an /Identity crypt filter, and the
  // same with the filter named by default.
  const std::string plain = "0 0 1 rg 10 10 50 50 re f\n";
  const std::string clear = in_content(base, [&](std::string* d) { *d = plain; });
  for (const char* filter :
       {"/Filter /Crypt /DecodeParms << /Name /Identity >>",
        "/Filter [/Crypt] /DecodeParms [<< /Type /CryptFilterDecodeParms >>]"}) {
    SCOPED_TRACE(filter);
    const std::string marked = replace_in(clear, clear.find("%% Contents for page 1"), clear.size(),
                                          "/Length", std::string(filter) + " /Marked 1 /Length");
    EXPECT_EQ(stream_with(marked, "Marked"), plain);
  }
  // The encrypted content behind the standard filter named explicitly.
  const std::string named =
      replace_in(base, base.find("%% Contents for page 1"), base.size(), "/Length",
                 "/Filter /Crypt /DecodeParms << /Name /StdCF >> "
                 "/Marked 1 /Length");
  EXPECT_NE(stream_with(named, "Marked").find("(Encrypted \\(but readable\\)) Tj"),
            std::string::npos);

  // Embedded files left unencrypted by /EFF /Identity keep their stored
  // bytes: here the ciphertext, which no longer reads as the file.
  const std::string identity =
      in_encrypt(base, "/Filter /Standard", "/EFF /Identity /Filter /Standard");
  const std::string stored = stream_with(identity, "EmbeddedFile");
  EXPECT_NE(stored, kEmbedded);
  EXPECT_EQ(stored.size(), 16 + 32u) << "the IV and two blocks, as stored";
  EXPECT_EQ(stream_with(in_encrypt(base, "/Filter /Standard", "/EFF /StdCF /Filter /Standard"),
                        "EmbeddedFile"),
            kEmbedded);
}

// ---------------------------------------------------------------------------
// String tokens
// ---------------------------------------------------------------------------

// Bytes read from string tokens, and bytes written as a token and read
// back.
TEST(StringToken, ReadsAndWritesBack) {
  struct read_case {
    const char* token;
    std::string bytes;
  };
  const read_case reads[] = {
      {"(plain)", "plain"},
      {"(a \\(b\\) \\\\ c)", "a (b) \\ c"},
      {"(n\\nr\\rt\\tb\\bf\\f)", "n\nr\rt\tb\bf\f"},
      {"(\\101\\7\\0601)",
       "A\x07\x30"
       "1"},
      {"(line\\\ncontinued\\\r\nhere)", "linecontinuedhere"},
      {"(cr\rcrlf\r\nend)", "cr\ncrlf\nend"},
      {"(nested (balanced) parens)", "nested (balanced) parens"},
      {"(drop \\q backslash)", "drop q backslash"},
      {"<48 65 6c6C 6F>", "Hello"},
      {"<414>", "A@"},
      {"<>", ""},
      {"()", ""},
  };
  for (const read_case& r : reads) {
    std::string out;
    const int64_t len = static_cast<int64_t>(std::strlen(r.token));
    EXPECT_EQ(quorvel::read_string_token(r.token, len, 0, &out), len) << r.token;
    EXPECT_EQ(out, r.bytes) << r.token;
  }
  std::string out = "x";
  EXPECT_EQ(quorvel::read_string_token("(open", 5, 0, &out), -1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(quorvel::read_string_token("<<>>", 4, 0, &out), -1);
  EXPECT_EQ(quorvel::read_string_token("<41", 3, 0, &out), -1);

  const std::string writes[] = {
      "",       "plain", "(", ")(", "\\", "cr\r lf\n", std::string("\0\xFF", 2), "an obj inside",
      "endobj", "ob j"};
  for (const std::string& w : writes) {
    std::string token(quorvel::string_token_room(w.size()), '\0');
    token.resize(quorvel::write_string_token(reinterpret_cast<const unsigned char*>(w.data()),
                                             w.size(), &token[0]));
    EXPECT_EQ(token.find("obj"), std::string::npos) << token;
    std::string back;
    EXPECT_EQ(
        quorvel::read_string_token(token.data(), static_cast<int64_t>(token.size()), 0, &back),
        static_cast<int64_t>(token.size()));
    EXPECT_EQ(back, w) << token;
  }
}

}  // namespace
