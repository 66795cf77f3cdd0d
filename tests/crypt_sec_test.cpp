// The standard security handler: password checks and object decryption on
// files that qpdf encrypts in the test (every method and revision, with and
// without a user password), on the encrypted files of the corpus, and on
// hostile parameter records built by hand.
//
// The files are read with a small parser of this test's own: enough PDF
// syntax to find the trailer, the /Encrypt dictionary, /ID and the streams
// and strings to decrypt. The qpdf and corpus tests skip when qpdf or the
// corpus is absent.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "crypt/sec_handler.h"
#include "crypt/sec_object.h"
#include "crypt/sec_password.h"
#include "support/pdf_builder.h"

namespace {

using namespace quorvel;

// ---------------------------------------------------------------------------
// A small PDF reader for the test
// ---------------------------------------------------------------------------

struct pdf_value {
  // The default null_v doubles as the failure result: value() returns it at the end of the input,
  // past the depth limit and for a bare word it does not know, so callers test kind instead of a
  // separate error flag.
  enum kind_t { null_v, boolean, number, string, name, array, dict, ref };
  kind_t kind = null_v;
  std::string text;  // string bytes, or a name without its slash
  int64_t num = 0;   // number, or a reference's object number
  int64_t gen = 0;   // a reference's generation
  bool flag = false;
  std::vector<pdf_value> items;
  // Entries keep the order of the file and may repeat a key; get() returns the first match.
  std::vector<std::pair<std::string, pdf_value>> entries;

  // Works on a value of any kind, since one that is not a dictionary has no entries and gives
  // nullptr, which pdf_file::resolve() accepts. The pointer leads into this value, so the value
  // must stay alive and unchanged while it is used: callers keep a trailer in a named variable, or
  // finish with the pointer within one expression.
  const pdf_value* get(const std::string& key) const {
    for (const auto& e : entries)
      if (e.first == key) return &e.second;
    return nullptr;
  }
};

// The six white-space bytes of PDF syntax. Zero is one of them, so the file is held as a counted
// string and not treated as zero-terminated text.
bool is_ws(char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
// The test for zero comes first because strchr also finds the terminator of its string: without it
// a zero byte would count as a delimiter.
bool is_delim(char c) { return c && std::strchr("()<>[]{}/%", c) != nullptr; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a byte that is no hex digit, so callers test the sign before combining two
// digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A recursive cursor over a string it does not own. It reports no errors: broken or cut input
// gives whatever was read up to that point, and the loops are built so that the position moves on
// or the loop ends.
class value_reader {
 public:
  value_reader(const std::string& s, size_t pos) : s_(s), pos_(pos) {}
  // Where the last value ended; pdf_file::stream() looks for the "stream" keyword from here.
  size_t pos() const { return pos_; }

  // The inner loop stops at the end-of-line byte of a comment, and the next pass takes that byte
  // as white space. This also steps over the "%%" lines that qpdf's QDF form puts between objects.
  void skip_ws() {
    while (pos_ < s_.size()) {
      if (is_ws(s_[pos_])) {
        ++pos_;
      } else if (s_[pos_] == '%') {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  // Chooses the kind by the first byte and recurses for the contents of arrays and dictionaries.
  // At the end of the input, or more than 50 levels deep, it returns a null value, and it does the
  // same without moving on a stray delimiter such as ")". Each loop that calls it therefore has to
  // make its own progress.
  pdf_value value(int depth = 0) {
    pdf_value v;
    skip_ws();
    if (pos_ >= s_.size() || depth > 50) return v;
    const char c = s_[pos_];
    // The double bracket is tested before the single one, or each dictionary would be read as a
    // hex string.
    if (c == '<' && peek(1) == '<') {
      pos_ += 2;
      v.kind = pdf_value::dict;
      for (;;) {
        skip_ws();
        if (pos_ >= s_.size()) break;
        if (s_[pos_] == '>' && peek(1) == '>') {
          pos_ += 2;
          break;
        }
        // This also keeps the loop moving when value() stopped on a stray delimiter. In "/A ) /B
        // 1" the value of A is null with the position still on ")", this step passes it, and B is
        // read normally.
        if (s_[pos_] != '/') {  // junk: step over it
          ++pos_;
          continue;
        }
        std::string key = name();
        // A key with no value, as in "/Key >>", gets a null value: value() finds ">" and does not
        // move, so the next pass still sees the closing brackets.
        v.entries.emplace_back(key, value(depth + 1));
      }
    } else if (c == '<') {
      v.kind = pdf_value::string;
      v.text = hex_string();
    } else if (c == '(') {
      v.kind = pdf_value::string;
      v.text = literal_string();
    } else if (c == '[') {
      ++pos_;
      v.kind = pdf_value::array;
      for (;;) {
        skip_ws();
        if (pos_ >= s_.size()) break;
        if (s_[pos_] == ']') {
          ++pos_;
          break;
        }
        // A stray delimiter gives a null item without moving the position. Comparing with this
        // saved position lets the loop skip one byte, where it would otherwise add null items
        // without end.
        const size_t before = pos_;
        v.items.push_back(value(depth + 1));
        if (pos_ == before) ++pos_;
      }
    } else if (c == '/') {
      v.kind = pdf_value::name;
      v.text = name();
    } else if (is_digit(c) || c == '-' || c == '+' || c == '.') {
      v.kind = pdf_value::number;
      // Only the integer part is kept, so 12.7 reads as 12; the digits after the point are stepped
      // over so that they are not taken for the next value.
      v.num = integer();
      while (pos_ < s_.size() && (is_digit(s_[pos_]) || s_[pos_] == '.')) ++pos_;  // fraction
      // A number may begin a reference, which takes two more tokens to tell. In "[5 0 R]" the R
      // makes it a reference to object 5. In "[5 0 3]" the third token is no R, so the position
      // returns to just after the 5 and the 0 is read again as a value of its own.
      const size_t save = pos_;
      skip_ws();
      if (pos_ < s_.size() && is_digit(s_[pos_])) {
        const int64_t gen = integer();
        skip_ws();
        if (pos_ < s_.size() && s_[pos_] == 'R' &&
            (pos_ + 1 >= s_.size() || is_ws(s_[pos_ + 1]) || is_delim(s_[pos_ + 1]))) {
          // The object number is already in num, so only the kind and the generation remain to be
          // set.
          ++pos_;
          v.kind = pdf_value::ref;
          v.gen = gen;
          return v;
        }
      }
      pos_ = save;
    } else {
      // Words other than true and false, such as null or endobj, are consumed and leave the value
      // null. A stray delimiter gives an empty word and leaves the position where it was.
      std::string word;
      while (pos_ < s_.size() && !is_ws(s_[pos_]) && !is_delim(s_[pos_])) word += s_[pos_++];
      if (word == "true" || word == "false") {
        v.kind = pdf_value::boolean;
        v.flag = word == "true";
      }
    }
    return v;
  }

 private:
  // Looks ahead without reading past the end; the zero returned there equals none of the
  // characters that callers compare it with.
  char peek(size_t k) const { return pos_ + k < s_.size() ? s_[pos_ + k] : '\0'; }

  // The caller has checked that a byte is there to read. Accumulation stops once the number
  // reaches 2^50, and since 2^50 * 10 + 9 is far below 2^63, a long run of digits cannot overflow.
  // A sign without digits reads as 0.
  int64_t integer() {
    bool neg = false;
    if (s_[pos_] == '-' || s_[pos_] == '+') neg = s_[pos_++] == '-';
    int64_t n = 0;
    while (pos_ < s_.size() && is_digit(s_[pos_]) && n < (int64_t(1) << 50))
      n = n * 10 + (s_[pos_++] - '0');
    return neg ? -n : n;
  }

  std::string name() {
    ++pos_;  // the slash
    std::string n;
    while (pos_ < s_.size() && !is_ws(s_[pos_]) && !is_delim(s_[pos_])) {
      // A "#" with two hex digits stands for one byte: "Fi#6Cter" gives 6 * 16 + 12 = 108, the
      // letter l, and so the name "Filter". A "#" without two hex digits after it is kept as an
      // ordinary character.
      if (s_[pos_] == '#' && hex_digit(peek(1)) >= 0 && hex_digit(peek(2)) >= 0) {
        n += static_cast<char>(hex_digit(peek(1)) * 16 + hex_digit(peek(2)));
        pos_ += 3;
      } else {
        n += s_[pos_++];
      }
    }
    return n;
  }

  std::string hex_string() {
    ++pos_;
    std::string out;
    // Holds the first digit of a pair until the second arrives, with -1 for none waiting. The
    // string "<48656>" gives the bytes 0x48 and 0x65, and the digit left over becomes 0x60.
    int high = -1;
    while (pos_ < s_.size() && s_[pos_] != '>') {
      const int d = hex_digit(s_[pos_++]);
      if (d < 0) continue;  // whitespace (or junk) between digits
      if (high < 0) {
        high = d;
      } else {
        out += static_cast<char>(high * 16 + d);
        high = -1;
      }
    }
    if (high >= 0) out += static_cast<char>(high * 16);  // an odd last digit is followed by 0
    ++pos_;
    return out;
  }

  // Escapes \n \r \t \b \f \( \) \\, up to three octal digits, a backslash
  // before an end of line (which continues the line), and an unescaped end
  // of line of any form read as one newline.
  std::string literal_string() {
    ++pos_;
    std::string out;
    // Counts open parentheses, because balanced ones need no escape inside a string. In "(a(b)c)"
    // the inner pair goes to 2 and back to 1 and is kept as text, and the last one reaches 0 and
    // ends the string. Escaped parentheses are handled in the branch above the count and do not
    // change it.
    int depth = 1;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '\\') {
        if (pos_ >= s_.size()) break;
        const char e = s_[pos_++];
        switch (e) {
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case '\r':
            // A carriage return and line feed together are one end of line, so both go; otherwise
            // the line feed would land in the string.
            if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
            break;
          case '\n':
            break;
          default:
            if (e >= '0' && e <= '7') {
              // The first digit is already read, so at most two more follow: \351 gives 3 * 64 + 5
              // * 8 + 1 = 233, the byte 0xE9, and \0053 gives byte 5 and then the character "3".
              // The mask keeps the low eight bits of a value such as \777.
              int v = e - '0';
              for (int k = 0; k < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++k)
                v = v * 8 + (s_[pos_++] - '0');
              out += static_cast<char>(v & 0xff);
            } else {
              out += e;  // \( \) \\ and unknown escapes: the character itself
            }
        }
      } else if (c == '(') {
        ++depth;
        out += c;
      } else if (c == ')') {
        if (--depth == 0) break;
        out += c;
      } else if (c == '\r') {
        // For an encrypted string this conversion would change the ciphertext, so a writer has to
        // escape a carriage return in it or use the hex form.
        out += '\n';
        if (pos_ < s_.size() && s_[pos_] == '\n') ++pos_;
      } else {
        out += c;
      }
    }
    return out;
  }

  // Held by reference and not copied, so the string has to outlive the reader. pdf_file creates a
  // short-lived reader over its own bytes for each call.
  const std::string& s_;
  size_t pos_;
};

// A whole file: its objects by number (the last definition of each), the
// trailer, and stream data.
class pdf_file {
 public:
  // The bytes are moved in first and then indexed. Nothing changes them afterwards, so the offsets
  // kept in the index stay right.
  explicit pdf_file(std::string bytes) : s_(std::move(bytes)) { index(); }

  const std::string& bytes() const { return s_; }
  // Only the position is remembered, not a parsed value: object() and stream() parse the object
  // again on each call.
  struct place {
    size_t pos;  // just past "obj"
    int64_t gen;
  };
  // Ordered by object number, with one entry per number even if the file defines that number with
  // several generations.
  const std::map<int64_t, place>& objects() const { return objects_; }

  // The value of object num (a null value when there is none).
  pdf_value object(int64_t num) const {
    auto it = objects_.find(num);
    if (it == objects_.end()) return {};
    value_reader r(s_, it->second.pos);
    return r.value();
  }

  // A reference resolved to its object, anything else as it is.
  pdf_value resolve(const pdf_value* v) const {
    // Accepts nullptr so that the result of get() can be passed straight in, and a missing entry
    // then becomes a null value. One level of reference is followed: an object that is itself a
    // reference is returned as one.
    if (!v) return {};
    return v->kind == pdf_value::ref ? object(v->num) : *v;
  }

  // The trailer: the entries of every trailer dictionary and
  // cross-reference stream dictionary, later ones overriding earlier ones
  // (the first-page trailer of a linearized file may be the only one with
  // /Encrypt).
  pdf_value trailer() const {
    // Keyed by byte position, because the two searches below find text trailers first and
    // cross-reference streams second. The map puts both sorts back into file order, on which the
    // overriding depends.
    std::map<size_t, pdf_value> dicts;  // by position in the file
    for (size_t at = s_.find("trailer"); at != std::string::npos; at = s_.find("trailer", at + 7)) {
      value_reader r(s_, at + 7);
      // The word can also occur in other text or data; what follows it there is rarely a
      // dictionary, and anything else is dropped.
      pdf_value t = r.value();
      if (t.kind == pdf_value::dict) dicts[at] = t;
    }
    // Parses each object of the file to find the cross-reference streams, so callers with large
    // files should call trailer() once and keep the result.
    for (const auto& o : objects_) {
      pdf_value v = object(o.first);
      const pdf_value* type = v.get("Type");
      if (type && type->text == "XRef") dicts[o.second.pos] = v;
    }
    pdf_value merged;
    merged.kind = pdf_value::dict;
    for (const auto& d : dicts) {
      // Merges entry by entry and does not replace the whole dictionary. If the first trailer has
      // /Encrypt and a later one lacks it, the entry survives, while a /Size in both takes the
      // later value.
      for (const auto& e : d.second.entries) {
        bool replaced = false;
        for (auto& m : merged.entries)
          if (m.first == e.first) {
            m.second = e.second;
            replaced = true;
          }
        if (!replaced) merged.entries.push_back(e);
      }
    }
    return merged;
  }

  // Whether object num is a stream, and its raw data.
  bool stream(int64_t num, pdf_value* dict, std::string* data) const {
    // For an object that does not exist neither output is touched. For one that exists but is no
    // stream, *dict holds its value and the result is false; *data is set just before returning
    // true.
    auto it = objects_.find(num);
    if (it == objects_.end()) return false;
    value_reader r(s_, it->second.pos);
    *dict = r.value();
    r.skip_ws();
    size_t at = r.pos();
    if (dict->kind != pdf_value::dict || s_.compare(at, 6, "stream") != 0) return false;
    at += 6;
    // At most one carriage return and one line feed are removed after the keyword. Further bytes
    // belong to the data even if they look like line ends, as encrypted bytes can.
    if (at < s_.size() && s_[at] == '\r') ++at;
    if (at < s_.size() && s_[at] == '\n') ++at;
    // The length is often a reference to an object placed after the stream, which is why it goes
    // through resolve().
    const pdf_value len = resolve(dict->get("Length"));
    const size_t end_kw = s_.find("endstream", at);
    size_t n = 0;
    // The sign and the remaining size are checked before the cast, so a negative or oversized
    // length goes to the keyword search below and does not reach substr().
    if (len.kind == pdf_value::number && len.num >= 0 &&
        static_cast<uint64_t>(len.num) <= s_.size() - at) {
      n = static_cast<size_t>(len.num);
      // A /Length that does not lead to "endstream" is wrong: take the bytes
      // before the keyword instead.
      size_t after = at + n;
      while (after < s_.size() && is_ws(s_[after])) ++after;
      if (s_.compare(after, 9, "endstream") != 0) n = std::string::npos;
    } else {
      n = std::string::npos;
    }
    if (n == std::string::npos) {
      if (end_kw == std::string::npos) return false;
      // One line end before the keyword is taken as a separator: "data\r\nendstream" loses the
      // line feed, then the carriage return. Encrypted data may itself end in such a byte, which
      // is why a /Length that fits is preferred.
      size_t e = end_kw;
      if (e > at && s_[e - 1] == '\n') --e;
      if (e > at && s_[e - 1] == '\r') --e;
      n = e - at;
    }
    *data = s_.substr(at, n);
    return true;
  }

 private:
  // Every "N G obj": the position after "obj", by object number.
  void index() {
    // Finds the keyword and walks backwards over the generation and the number. For "12 0 obj" the
    // steps are space, 0, space, 12. Objects packed inside object streams have no such header and
    // do not enter the index.
    for (size_t at = s_.find("obj"); at != std::string::npos; at = s_.find("obj", at + 3)) {
      if (at + 3 < s_.size() && !is_ws(s_[at + 3]) && !is_delim(s_[at + 3])) continue;
      // Both helpers below move this position to the left, so the order in which they are called
      // spells out the header from right to left.
      size_t p = at;
      auto back_ws = [&] {
        size_t k = p;
        while (k > 0 && is_ws(s_[k - 1])) --k;
        const bool moved = k < p;
        p = k;
        return moved;
      };
      auto back_digits = [&] {
        size_t k = p;
        while (k > 0 && is_digit(s_[k - 1])) --k;
        const bool moved = k < p;
        const size_t start = k;
        p = k;
        return moved ? start : std::string::npos;
      };
      // Rejects "endobj", which also contains "obj" but has no white space before it.
      if (!back_ws()) continue;
      const size_t gen_at = back_digits();
      if (gen_at == std::string::npos || !back_ws()) continue;
      const size_t num_at = back_digits();
      if (num_at == std::string::npos) continue;
      // The number has to start a token: in "x12 0 obj" the digits follow a letter and are not an
      // object number.
      if (num_at > 0 && !is_ws(s_[num_at - 1]) && !is_delim(s_[num_at - 1])) continue;
      // Twelve bytes are copied to bound the work; strtoll stops at the first byte that is no
      // digit, so the text after the number does no harm.
      const int64_t num = std::strtoll(s_.substr(num_at, 12).c_str(), nullptr, 10);
      const int64_t gen = std::strtoll(s_.substr(gen_at, 12).c_str(), nullptr, 10);
      // The scan runs forward, so a definition appended by an incremental update replaces the
      // earlier one.
      objects_[num] = place{at + 3, gen};
    }
  }

  std::string s_;
  std::map<int64_t, place> objects_;
};

// Follows the name in /StmF or /StrF into the /CF dictionary: with /StmF /StdCF and /CF << /StdCF
// << /CFM /AESV2 >> >> the result is AES-128. A missing filter name, Identity, a filter absent
// from /CF and a missing /CFM all mean no encryption.
sec_method cfm_method(const pdf_file& f, const pdf_value& enc, const char* key) {
  const pdf_value* filter = enc.get(key);
  if (!filter || filter->text == "Identity") return sec_method::none;
  const pdf_value cf = f.resolve(enc.get("CF"));
  const pdf_value sub = f.resolve(cf.get(filter->text));
  const pdf_value* cfm = sub.get("CFM");
  if (!cfm || cfm->text == "None") return sec_method::none;
  if (cfm->text == "V2") return sec_method::rc4;
  if (cfm->text == "AESV2") return sec_method::aes128;
  if (cfm->text == "AESV3") return sec_method::aes256;
  // Kept distinct from none, so that the handler can refuse it with bad_method and the data is not
  // taken as plain.
  return static_cast<sec_method>(99);  // a method this handler does not know
}

// The handler's parameters as the loader will pass them; the /Encrypt
// dictionary's /Filter in *filter.
sec_params read_params(const pdf_file& f, std::string* filter = nullptr) {
  // Kept in a variable because get() returns pointers into it. Without /Encrypt the lookups below
  // find nothing: the numbers take their defaults, the strings stay empty, and revision 0 is
  // refused by the handler.
  const pdf_value t = f.trailer();
  const pdf_value enc = f.resolve(t.get("Encrypt"));
  sec_params p;
  // Entries may be references, so each is resolved; the default stands in for an entry that is
  // missing or not a number.
  auto num = [&](const char* k, int64_t dflt) {
    const pdf_value v = f.resolve(enc.get(k));
    return v.kind == pdf_value::number ? v.num : dflt;
  };
  auto str = [&](const char* k) { return f.resolve(enc.get(k)).text; };
  p.v = num("V", 0);
  p.r = num("R", 0);
  // 40 bits is the default that PDF gives for /Length. The value is passed on as the file has it,
  // and judging it is left to the handler.
  p.length = num("Length", 40);
  p.p = num("P", 0);
  p.o = str("O");
  p.u = str("U");
  p.oe = str("OE");
  p.ue = str("UE");
  p.perms = str("Perms");
  const pdf_value em = f.resolve(enc.get("EncryptMetadata"));
  // True unless the file holds a boolean false; an absent entry or one of another type counts as
  // true, the PDF default.
  p.encrypt_metadata = em.kind != pdf_value::boolean || em.flag;
  const pdf_value id = f.resolve(t.get("ID"));
  // Only the first of the two file identifiers goes into the key. A missing /ID leaves it empty,
  // which the handler has to accept.
  if (id.kind == pdf_value::array && !id.items.empty()) p.id0 = id.items[0].text;
  // Crypt filters exist from /V 4 on. Below that the methods keep the values a fresh sec_params
  // has, and the qpdf tests of revisions 2 and 3 expect those to be RC4.
  if (p.v >= 4) {
    p.stm = cfm_method(f, enc, "StmF");
    p.str = cfm_method(f, enc, "StrF");
  }
  if (filter) *filter = enc.get("Filter") ? enc.get("Filter")->text : "";
  return p;
}

std::string decrypt(const sec_file_key& key, sec_method m, int64_t num, int64_t gen,
                    const std::string& data) {
  // As large as the input, which is enough: RC4 keeps the length, and AES output is shorter by the
  // IV and the padding. A refusal is recorded as a test failure and gives an empty string, so the
  // comparison in the caller still runs.
  std::string out(data.size(), '\0');
  const int64_t n =
      sec_decrypt(key, m, num, gen, reinterpret_cast<const unsigned char*>(data.data()),
                  data.size(), reinterpret_cast<unsigned char*>(&out[0]));
  EXPECT_GE(n, 0) << "the key cannot serve the method";
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

sec_auth check(const sec_params& p, const std::string& password) {
  return sec_authenticate(p, password.data(), password.size());
}

std::string key_hex(const sec_file_key& k) {
  std::ostringstream s;
  // Each half of the byte is printed separately, since a stream in hex drops leading zeros: 0x0a
  // would otherwise come out as "a".
  for (size_t i = 0; i < k.len; ++i) s << std::hex << (k.bytes[i] >> 4) << (k.bytes[i] & 15);
  return s.str();
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
  // added and the string reopened: it's becomes 'it'\''s'. An empty string still gives '', which
  // keeps an empty user password as an argument in its own place.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// ---------------------------------------------------------------------------
// Files encrypted by qpdf
// ---------------------------------------------------------------------------

const std::string kContent = "BT /F1 12 Tf 20 100 Td (Encrypted \\(but readable\\)) Tj ET\n";
// The decoded form of the escaped /Title in source_pdf(), where \351 is the byte 0xE9. The two
// have to be changed together.
const std::string kTitle = "Title (with parens) \\ and \xE9";

// A one-page file with a content stream and an information dictionary whose
// /Title is a string; `filler` more objects, referenced from the catalog
// before the page tree, push the page's objects to high numbers.
std::string source_pdf(int filler = 0) {
  std::string refs;
  for (int i = 0; i < filler; ++i) refs += std::to_string(10 + i) + " 0 R ";
  std::vector<std::pair<int, std::string>> objs = {
      {1, "<< /Type /Catalog " + (filler ? "/AAFiller [" + refs + "] " : std::string()) +
              "/Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>"},
      {4, "<< /Length " + std::to_string(kContent.size()) + " >>\nstream\n" + kContent +
              "\nendstream"},
      {5, "<< /Title (Title \\(with parens\\) \\\\ and \\351) >>"},
  };
  // Filler starts at 10, so numbers 6 to 9 are never used and appear in the table as free entries.
  for (int i = 0; i < filler; ++i) objs.emplace_back(10 + i, std::to_string(i));
  // Written here rather than with the test builder, whose table is
  // quadratic in the number of objects.
  std::string out = "%PDF-1.7\n";
  std::map<int, size_t> offsets;
  for (const auto& o : objs) {
    offsets[o.first] = out.size();
    out += std::to_string(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The map is ordered, so its last key is the highest object number, and /Size is one more than
  // that.
  const int size = offsets.rbegin()->first + 1;
  out += "xref\n0 " + std::to_string(size) + "\n";
  // Table entries have a fixed size of 20 bytes, including the space before the line feed, because
  // readers find an entry by multiplying its number.
  char line[32];
  for (int n = 0; n < size; ++n) {
    auto it = offsets.find(n);
    // Numbers without an object, 0 and the gap before the filler, become free entries; leaving
    // them out would shift the entries after them.
    if (it == offsets.end())
      std::snprintf(line, sizeof line, "0000000000 65535 f \n");
    else
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(size) +
         " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Runs qpdf in QDF form (uncompressed streams, no object streams, content
// left as written) with the extra arguments; the output file's bytes.
std::string qpdf_write(const std::string& in, const std::string& args, const std::string& name) {
  // The arguments go into the shell command as they are, so a caller quotes whatever needs it. The
  // name is fixed per use, and a second call with the same name replaces the file.
  const std::string out = qtest::temp_dir() + "/" + name;
  std::string log;
  const int rc = qtest::run_command("qpdf --qdf --object-streams=disable --normalize-content=n " +
                                        args + " " + shell_quote(in) + " " + shell_quote(out),
                                    &log);
  // qpdf exits with 3 when it succeeded with warnings, which is good enough here.
  EXPECT_TRUE(rc == 0 || rc == 3) << "qpdf failed: " << log;
  return qtest::read_file(out);
}

// Object number of page 1's content stream: the first line after qpdf's
// QDF comment lines ("%% Contents for page 1", "%% Original object ID").
int64_t content_object(const pdf_file& f) {
  const std::string& b = f.bytes();
  // Steps over consecutive comment lines and then reads the number that opens "N 0 obj". Returns
  // -1 when the marker is missing; no object has that number, so the caller's stream() check then
  // fails.
  size_t at = b.find("%% Contents for page 1");
  while (at != std::string::npos && b.compare(at, 2, "%%") == 0) {
    at = b.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? -1 : std::strtoll(b.c_str() + at, nullptr, 10);
}

// One way to encrypt: the options for qpdf, and what read_params() and the handler are expected to
// find in the result. The options are in two fields because qpdf takes some before --encrypt and
// others after the passwords and the key length.
struct qpdf_case {
  const char* name;
  const char* global;  // before --encrypt
  const char* args;    // after the key length
  int bits;
  int64_t r;
  sec_method method;
  bool encrypt_metadata;
};

// qpdf writes RC4 only when told that weak cryptography is wanted.
const char kWeak[] = "--allow-weak-crypto";

const qpdf_case kQpdfCases[] = {
    {"Rc4_40_R2", kWeak, "", 40, 2, sec_method::rc4, true},
    {"Rc4_128_R3", kWeak, "--use-aes=n", 128, 3, sec_method::rc4, true},
    {"Rc4_128_R4", kWeak, "--use-aes=n --force-V4", 128, 4, sec_method::rc4, true},
    {"Aes128_R4", "", "--use-aes=y", 128, 4, sec_method::aes128, true},
    {"Aes128_R4_ClearMetadata", "", "--use-aes=y --cleartext-metadata", 128, 4, sec_method::aes128,
     false},
    {"Aes256_R5", "", "--force-R5", 256, 5, sec_method::aes256, true},
    {"Aes256_R6", "", "", 256, 6, sec_method::aes256, true},
    {"Aes256_R6_ClearMetadata", "", "--cleartext-metadata", 256, 6, sec_method::aes256, false},
};

struct password_case {
  const char* name;
  const char* user;
  const char* owner;
};

// No user password (the usual form with permissions only), an ASCII one,
// and one with characters outside ASCII (PDFDocEncoding for revisions 2 to
// 4, UTF-8 for 5 and 6).
const password_case kPasswords[] = {
    {"EmptyUser", "", "owner secret"},
    {"AsciiUser", "user-pw", "owner secret"},
    {"NonAsciiUser", "p\xC3\xA4sswort \xE2\x82\xAC", "\xC3\xB6wner"},
};

// Each test pairs one method with one set of passwords, so a failure names both.
class QpdfEncrypted : public testing::TestWithParam<std::tuple<qpdf_case, password_case>> {};

TEST_P(QpdfEncrypted, PasswordsAuthenticateAndDecryptToThePlainFile) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const qpdf_case& c = std::get<0>(GetParam());
  const password_case& pw = std::get<1>(GetParam());
  const std::string src = qtest::write_temp(source_pdf(), "source.pdf");
  // The plain file goes through qpdf as well, although source_pdf() could be read directly:
  // content_object() needs the comment lines of the QDF form.
  const pdf_file plain(qpdf_write(src, "", "plain.pdf"));
  const pdf_file enc(qpdf_write(src,
                                std::string(c.global) + " --encrypt " + shell_quote(pw.user) + " " +
                                    shell_quote(pw.owner) + " " + std::to_string(c.bits) + " " +
                                    c.args + " --",
                                "encrypted.pdf"));
  ASSERT_FALSE(enc.bytes().empty());

  const sec_params p = read_params(enc);
  // Confirms that the options produced the intended revision before anything is judged by it;
  // otherwise a change in qpdf's defaults would quietly test another method.
  ASSERT_EQ(p.r, c.r);
  EXPECT_EQ(p.stm, c.method);
  EXPECT_EQ(p.str, c.method);
  EXPECT_EQ(p.encrypt_metadata, c.encrypt_metadata);

  // The table holds the passwords in UTF-8 for all revisions, so for revisions 2 to 4 the handler
  // has to convert the non-ASCII ones to PDFDocEncoding itself.
  const sec_auth user = check(p, pw.user);
  ASSERT_EQ(user.status, sec_status::user) << sec_status_text(user.status);
  // The key length in bytes: 40 bits give 5, 128 give 16 and 256 give 32.
  EXPECT_EQ(user.key.len, c.bits == 40 ? 5u : c.bits == 128 ? 16u : 32u);
  const sec_auth owner = check(p, pw.owner);
  ASSERT_EQ(owner.status, sec_status::owner) << sec_status_text(owner.status);
  EXPECT_EQ(key_hex(owner.key), key_hex(user.key)) << "both passwords give one file key";
  // /Perms exists from revision 5 on; older files have nothing to compare.
  EXPECT_EQ(user.perms, c.r >= 5 ? sec_perms::valid : sec_perms::not_used);
  EXPECT_EQ(owner.perms, user.perms);

  // Near misses: the owner password without its last letter, the user password with a space added,
  // and the user password in capitals.
  for (const char* wrong : {"wrong", "owner secre", "user-pw ", "USER-PW"}) {
    const sec_auth w = check(p, wrong);
    EXPECT_EQ(w.status, sec_status::wrong_password) << wrong;
    EXPECT_EQ(w.key.len, 0u);
  }
  // With an empty user password the empty string is the right one, so it is tried as a wrong one
  // only in the other cases.
  if (*pw.user) {
    EXPECT_EQ(check(p, "").status, sec_status::wrong_password);
  }

  // The page's content stream decrypts to the bytes the unencrypted file
  // holds.
  const int64_t enc_num = content_object(enc), plain_num = content_object(plain);
  pdf_value dict;
  std::string enc_data, plain_data;
  ASSERT_TRUE(enc.stream(enc_num, &dict, &enc_data));
  ASSERT_TRUE(plain.stream(plain_num, &dict, &plain_data));
  EXPECT_EQ(plain_data, kContent);
  // Shows that the data really was encrypted. A file left in the clear would otherwise look like a
  // successful decryption.
  EXPECT_EQ(enc_data.find("Encrypted"), std::string::npos);
  EXPECT_EQ(decrypt(user.key, p.stm, enc_num, 0, enc_data), plain_data);

  // So does the information dictionary's /Title, a string.
  const pdf_value enc_trailer = enc.trailer();
  // Points into enc_trailer, which is why the trailer is kept in a variable.
  const pdf_value* info = enc_trailer.get("Info");
  // The key for a string in RC4 and AES-128 depends on the number of the object that holds it, so
  // the dictionary has to be an object with a number of its own.
  ASSERT_TRUE(info && info->kind == pdf_value::ref);
  const pdf_value enc_info = enc.object(info->num);
  const pdf_value plain_info = plain.resolve(plain.trailer().get("Info"));
  ASSERT_TRUE(enc_info.get("Title") && plain_info.get("Title"));
  EXPECT_EQ(plain_info.get("Title")->text, kTitle);
  EXPECT_EQ(decrypt(user.key, p.str, info->num, 0, enc_info.get("Title")->text), kTitle);
}

// gtest allows letters, digits and underscores in test names, which the name fields of both tables
// keep to. A result looks like Aes256_R6_AsciiUser.
std::string qpdf_case_name(
    const testing::TestParamInfo<std::tuple<qpdf_case, password_case>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Methods, QpdfEncrypted,
                         testing::Combine(testing::ValuesIn(kQpdfCases),
                                          testing::ValuesIn(kPasswords)),
                         qpdf_case_name);

// Object numbers above 65535 use the third byte of the number in the object
// key (RC4 and AES-128 alike).
TEST(QpdfEncryptedLarge, ObjectNumbersPast16Bits) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string src = qtest::write_temp(source_pdf(66000), "large.pdf");
  for (const char* args : {"--encrypt u o 128 --use-aes=y --",
                           "--allow-weak-crypto --encrypt u o 128 --use-aes=n --"}) {
    SCOPED_TRACE(args);
    const pdf_file enc(qpdf_write(src, args, "large-encrypted.pdf"));
    const sec_params p = read_params(enc);
    const sec_auth a = check(p, "u");
    ASSERT_EQ(a.status, sec_status::user);
    const int64_t num = content_object(enc);
    // Guards the premise: if qpdf numbered the content stream lower, the third byte would be zero
    // and the test would prove nothing.
    ASSERT_GT(num, 65535);
    pdf_value dict;
    std::string data;
    ASSERT_TRUE(enc.stream(num, &dict, &data));
    EXPECT_EQ(decrypt(a.key, p.stm, num, 0, data), kContent);
    // The masked number differs from the real one in the third byte alone. Object 66010 is 0x101DA
    // and becomes 0x1DA, or 474, so a key built from two bytes would be the same for both and
    // would decrypt the data here too.
    EXPECT_NE(decrypt(a.key, p.stm, num & 0xffff, 0, data), kContent)
        << "the third byte of the number made no difference";
  }
}

// ---------------------------------------------------------------------------
// Changes to a valid record
// ---------------------------------------------------------------------------

// What each change to the record of a qpdf-encrypted file does: the
// revision 2-4 key covers /O, /P, /ID and /EncryptMetadata, the revision 6
// key none of them, and /Perms only reports.
TEST(SecHandler, ChangesToARealRecord) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string src = qtest::write_temp(source_pdf(), "source.pdf");
  // Both records come from real files, so the right password is known and each row below shows the
  // effect of a single change.
  const sec_params r4 =
      read_params(pdf_file(qpdf_write(src, "--encrypt u o 128 --use-aes=y --", "r4.pdf")));
  const sec_params r6 = read_params(pdf_file(qpdf_write(src, "--encrypt u o 256 --", "r6.pdf")));
  ASSERT_EQ(r4.r, 4);
  ASSERT_EQ(r6.r, 6);

  // A row that expects wrong_password also expects not_used, because /Perms cannot be decrypted
  // without the file key.
  struct change_case {
    const char* what;
    const sec_params* base;
    void (*change)(sec_params*);
    const char* password;
    sec_status status;
    sec_perms perms;
  };
  // Some rows show what is not compared. /P written unsigned has the same low 32 bits as the
  // signed form. Revision 4 compares the first 16 bytes of /U, so a change at byte 20 goes
  // unnoticed. With a changed /UE in revision 6 the password still matches the hash in /U, but the
  // key unwrapped from /UE is wrong, and the /Perms mismatch is the one sign of it.
  const change_case cases[] = {
      {"R4 unchanged", &r4, [](sec_params*) {}, "u", sec_status::user, sec_perms::not_used},
      {"R4 /P changed", &r4, [](sec_params* p) { p->p ^= 4; }, "u", sec_status::wrong_password,
       sec_perms::not_used},
      {"R4 /P written unsigned", &r4, [](sec_params* p) { p->p = uint32_t(p->p); }, "u",
       sec_status::user, sec_perms::not_used},
      {"R4 /ID changed", &r4, [](sec_params* p) { p->id0[0] ^= 1; }, "u",
       sec_status::wrong_password, sec_perms::not_used},
      {"R4 /EncryptMetadata false", &r4, [](sec_params* p) { p->encrypt_metadata = false; }, "u",
       sec_status::wrong_password, sec_perms::not_used},
      {"R4 /O changed, user", &r4, [](sec_params* p) { p->o[5] ^= 1; }, "u",
       sec_status::wrong_password, sec_perms::not_used},
      {"R4 /U changed past 16 bytes", &r4, [](sec_params* p) { p->u[20] ^= 1; }, "u",
       sec_status::user, sec_perms::not_used},
      {"R4 /U longer than 32 bytes", &r4, [](sec_params* p) { p->u += "extra"; }, "o",
       sec_status::owner, sec_perms::not_used},
      {"R6 unchanged", &r6, [](sec_params*) {}, "u", sec_status::user, sec_perms::valid},
      {"R6 /P changed", &r6, [](sec_params* p) { p->p ^= 4; }, "u", sec_status::user,
       sec_perms::mismatch},
      {"R6 /EncryptMetadata false", &r6, [](sec_params* p) { p->encrypt_metadata = false; }, "u",
       sec_status::user, sec_perms::mismatch},
      {"R6 /Perms cut short", &r6, [](sec_params* p) { p->perms.resize(15); }, "o",
       sec_status::owner, sec_perms::missing},
      {"R6 /Perms absent", &r6, [](sec_params* p) { p->perms.clear(); }, "u", sec_status::user,
       sec_perms::missing},
      {"R6 /UE changed: a wrong key, seen by /Perms", &r6, [](sec_params* p) { p->ue[3] ^= 1; },
       "u", sec_status::user, sec_perms::mismatch},
      {"R6 /ID changed", &r6, [](sec_params* p) { p->id0 = "other"; }, "u", sec_status::user,
       sec_perms::valid},
      {"R6 /U hash changed, user", &r6, [](sec_params* p) { p->u[0] ^= 1; }, "u",
       sec_status::wrong_password, sec_perms::not_used},
      {"R6 /U salt changed, owner (the owner hash covers /U)", &r6,
       [](sec_params* p) { p->u[40] ^= 1; }, "o", sec_status::wrong_password, sec_perms::not_used},
      {"R6 /O changed, user unaffected", &r6, [](sec_params* p) { p->o[0] ^= 1; }, "u",
       sec_status::user, sec_perms::valid},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so that changes do not add up.
    sec_params p = *c.base;
    c.change(&p);
    const sec_auth a = check(p, c.password);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << sec_status_text(a.status);
    EXPECT_EQ(a.perms, c.perms) << c.what;
  }
}

// Only the first 127 bytes of a revision 6 password count, and only the
// first 32 of a revision 2-4 one.
TEST(SecHandler, LongPasswordsAreCut) {
  if (!qtest::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string src = qtest::write_temp(source_pdf(), "source.pdf");
  // Exactly at the two limits, and made of plain letters so that they can go into the command line
  // without quotes.
  const std::string p127(127, 'k'), p32(32, 'k');
  const sec_params r6 =
      read_params(pdf_file(qpdf_write(src, "--encrypt " + p127 + " o 256 --", "long6.pdf")));
  const sec_params r3 = read_params(pdf_file(qpdf_write(
      src, "--allow-weak-crypto --encrypt " + p32 + " o 128 --use-aes=n --", "long3.pdf")));
  EXPECT_EQ(check(r6, p127).status, sec_status::user);
  // Bytes past the limit are ignored, so the longer password has to open the file as well.
  EXPECT_EQ(check(r6, p127 + "and more").status, sec_status::user);
  // One character shorter has to fail, which shows that the cut does not come before the limit.
  EXPECT_EQ(check(r6, p127.substr(1)).status, sec_status::wrong_password);
  EXPECT_EQ(check(r3, p32).status, sec_status::user);
  EXPECT_EQ(check(r3, p32 + std::string(10000, 'x')).status, sec_status::user);
  EXPECT_EQ(check(r3, p32.substr(1)).status, sec_status::wrong_password);
}

// ---------------------------------------------------------------------------
// Hostile records
// ---------------------------------------------------------------------------

// A record with entries of the right sizes (random bytes: no password fits).
sec_params sound_record(int64_t r) {
  sec_params p;
  p.r = r;
  // Pairs each revision with a /V that fits it: 2 and 3 with 2, 4 with 4, and the later ones with
  // 5.
  p.v = r <= 3 ? 2 : r == 4 ? 4 : 5;
  p.length = 128;
  // From revision 5 on, /O and /U hold a 32-byte hash followed by two 8-byte salts, 48 bytes in
  // all; earlier ones are 32 bytes.
  const size_t ou = r >= 5 ? 48 : 32;
  for (size_t i = 0; i < ou; ++i) {
    // The bytes follow a formula, so each run sees the same record and a failure can be repeated.
    p.o += static_cast<char>(i * 7 + 1);
    p.u += static_cast<char>(i * 11 + 3);
  }
  if (r >= 5) {
    p.oe.assign(32, 'e');
    p.ue.assign(32, 'f');
    p.perms.assign(16, 'g');
    p.stm = p.str = sec_method::aes256;
  } else if (r == 4) {
    p.stm = p.str = sec_method::aes128;
  }
  p.id0 = "0123456789abcdef";
  p.p = -4;
  return p;
}

// In this table wrong_password is the good outcome: it means the record passed the checks of its
// entries and the password was really tried. Any other status names the entry that stopped it.
TEST(SecHandler, HostileRecordsGiveAClearStatus) {
  struct hostile_case {
    const char* what;
    // Selects the sound record to start from. The change may then overwrite the revision, as the
    // "R" rows do.
    int64_t r;
    void (*change)(sec_params*);
    sec_status status;
  };
  // The /Length rows show that small values are read as bytes and larger ones as bits: 5 and 16
  // pass as bytes, 17 and 39 fit neither reading, 41 is no multiple of 8, and 136 would be 17
  // bytes. For AES-128 the object key has n + 5 bytes and needs 16, so 80 bits (10 + 5 = 15) are
  // refused and 88 bits (11 + 5 = 16) pass.
  const hostile_case cases[] = {
      {"sound R2", 2, [](sec_params*) {}, sec_status::wrong_password},
      {"sound R3", 3, [](sec_params*) {}, sec_status::wrong_password},
      {"sound R4", 4, [](sec_params*) {}, sec_status::wrong_password},
      {"sound R5", 5, [](sec_params*) {}, sec_status::wrong_password},
      {"sound R6", 6, [](sec_params*) {}, sec_status::wrong_password},
      {"R 0", 3, [](sec_params* p) { p->r = 0; }, sec_status::bad_revision},
      {"R 1", 3, [](sec_params* p) { p->r = 1; }, sec_status::bad_revision},
      {"R 7", 6, [](sec_params* p) { p->r = 7; }, sec_status::bad_revision},
      {"R negative", 3, [](sec_params* p) { p->r = -3; }, sec_status::bad_revision},
      {"R huge", 3, [](sec_params* p) { p->r = INT64_MAX; }, sec_status::bad_revision},
      {"V 0", 3, [](sec_params* p) { p->v = 0; }, sec_status::bad_version},
      {"V 3 (unpublished)", 3, [](sec_params* p) { p->v = 3; }, sec_status::bad_version},
      {"V 6", 6, [](sec_params* p) { p->v = 6; }, sec_status::bad_version},
      {"unknown stream method", 4, [](sec_params* p) { p->stm = static_cast<sec_method>(9); },
       sec_status::bad_method},
      {"unknown string method", 6, [](sec_params* p) { p->str = static_cast<sec_method>(200); },
       sec_status::bad_method},
      {"AES-256 with R4", 4, [](sec_params* p) { p->stm = sec_method::aes256; },
       sec_status::bad_method},
      {"AES-256 with R3", 3, [](sec_params* p) { p->str = sec_method::aes256; },
       sec_status::bad_method},
      {"RC4 and AES-128 with R6 use the 32-byte key", 6,
       [](sec_params* p) {
         p->stm = sec_method::rc4;
         p->str = sec_method::aes128;
       },
       sec_status::wrong_password},
      {"Length 0", 3, [](sec_params* p) { p->length = 0; }, sec_status::bad_key_length},
      {"Length 4", 3, [](sec_params* p) { p->length = 4; }, sec_status::bad_key_length},
      {"Length 5 (bytes)", 3, [](sec_params* p) { p->length = 5; }, sec_status::wrong_password},
      {"Length 16 (bytes)", 4, [](sec_params* p) { p->length = 16; }, sec_status::wrong_password},
      {"Length 17", 3, [](sec_params* p) { p->length = 17; }, sec_status::bad_key_length},
      {"Length 39", 3, [](sec_params* p) { p->length = 39; }, sec_status::bad_key_length},
      {"Length 41", 3, [](sec_params* p) { p->length = 41; }, sec_status::bad_key_length},
      {"Length 136", 3, [](sec_params* p) { p->length = 136; }, sec_status::bad_key_length},
      {"Length 2^40", 3, [](sec_params* p) { p->length = int64_t(1) << 40; },
       sec_status::bad_key_length},
      {"Length -128", 3, [](sec_params* p) { p->length = -128; }, sec_status::bad_key_length},
      {"Length absurd is ignored by R2", 2, [](sec_params* p) { p->length = INT64_MIN; },
       sec_status::wrong_password},
      {"Length absurd is ignored by R6", 6, [](sec_params* p) { p->length = INT64_MAX; },
       sec_status::wrong_password},
      {"AES-128 with a 10-byte key", 4, [](sec_params* p) { p->length = 80; },
       sec_status::bad_key_length},
      {"AES-128 with an 11-byte key", 4, [](sec_params* p) { p->length = 88; },
       sec_status::wrong_password},
      {"RC4 with a 5-byte key in R4", 4,
       [](sec_params* p) {
         p->length = 40;
         p->stm = p->str = sec_method::rc4;
       },
       sec_status::wrong_password},
      {"O 31 bytes (R3)", 3, [](sec_params* p) { p->o.resize(31); }, sec_status::bad_o},
      {"O empty (R2)", 2, [](sec_params* p) { p->o.clear(); }, sec_status::bad_o},
      {"O 47 bytes (R6)", 6, [](sec_params* p) { p->o.resize(47); }, sec_status::bad_o},
      {"O 32 bytes (R5)", 5, [](sec_params* p) { p->o.resize(32); }, sec_status::bad_o},
      {"O very long (R3)", 3, [](sec_params* p) { p->o.resize(100000, 'x'); },
       sec_status::wrong_password},
      {"U 31 bytes (R2)", 2, [](sec_params* p) { p->u.resize(31); }, sec_status::bad_u},
      {"U 15 bytes (R3)", 3, [](sec_params* p) { p->u.resize(15); }, sec_status::bad_u},
      {"U 16 bytes (R4) is enough", 4, [](sec_params* p) { p->u.resize(16); },
       sec_status::wrong_password},
      {"U 47 bytes (R6)", 6, [](sec_params* p) { p->u.resize(47); }, sec_status::bad_u},
      {"U empty (R5)", 5, [](sec_params* p) { p->u.clear(); }, sec_status::bad_u},
      {"U 127 bytes (R6)", 6, [](sec_params* p) { p->u.resize(127); }, sec_status::wrong_password},
      {"OE 31 bytes", 6, [](sec_params* p) { p->oe.resize(31); }, sec_status::bad_oe},
      {"UE 31 bytes", 6, [](sec_params* p) { p->ue.resize(31); }, sec_status::bad_ue},
      {"UE empty", 5, [](sec_params* p) { p->ue.clear(); }, sec_status::bad_ue},
      {"OE and UE are not needed by R4", 4,
       [](sec_params* p) {
         p->oe.clear();
         p->ue.clear();
       },
       sec_status::wrong_password},
      {"Perms absent is no failure", 6, [](sec_params* p) { p->perms.clear(); },
       sec_status::wrong_password},
      {"ID absent", 3, [](sec_params* p) { p->id0.clear(); }, sec_status::wrong_password},
      {"ID very long", 4, [](sec_params* p) { p->id0.assign(1 << 20, 'i'); },
       sec_status::wrong_password},
      {"revision is checked before the entries", 9,
       [](sec_params* p) {
         // /O and /Length are both made bad as well, so the expected status can come about only if
         // the revision is looked at first.
         p->o.clear();
         p->length = 3;
       },
       sec_status::bad_revision},
  };
  for (const auto& c : cases) {
    sec_params p = sound_record(c.r);
    c.change(&p);
    // The status of a broken record must not depend on the password, so each row is tried with an
    // empty one, a short one and one of 2^20 bytes.
    for (const std::string& pw : {std::string(), std::string("pw"), std::string(1 << 20, 'p')}) {
      const sec_auth a = check(p, pw);
      EXPECT_EQ(a.status, c.status)
          << c.what << " (password of " << pw.size() << " bytes): " << sec_status_text(a.status);
      // A failed check hands out no key, so a caller that overlooks the status has nothing to
      // decrypt with.
      EXPECT_EQ(a.key.len, 0u) << c.what;
    }
  }
  // An empty password may arrive as a null pointer with length 0.
  EXPECT_EQ(sec_authenticate(sound_record(6), nullptr, 0).status, sec_status::wrong_password);
}

// Walks the values from 0 to bad_ue, so it relies on that being the last status. One added after
// it would not be visited until this bound is moved.
TEST(SecHandler, EveryStatusHasItsOwnText) {
  std::map<std::string, int> seen;
  for (int s = 0; s <= static_cast<int>(sec_status::bad_ue); ++s) {
    const char* t = sec_status_text(static_cast<sec_status>(s));
    ASSERT_NE(t, nullptr);
    EXPECT_NE(*t, '\0');
    // The map is keyed by the text and not by the pointer, so two statuses with equal wording
    // collide even if their strings are separate.
    EXPECT_EQ(seen[t]++, 0) << "shared text: " << t;
  }
  // A value outside the enumeration still has to give some text, since callers print the result
  // directly.
  EXPECT_NE(sec_status_text(static_cast<sec_status>(250)), nullptr);
}

// ---------------------------------------------------------------------------
// Object keys and decryption
// ---------------------------------------------------------------------------

TEST(SecObject, KeysUseTheLowBytesOfNumberAndGeneration) {
  sec_file_key k{};
  for (size_t i = 0; i < 16; ++i) k.bytes[i] = static_cast<unsigned char>(i + 1);
  k.len = 16;
  // Takes the file key by reference, so the changes to k.len further down apply to later calls. An
  // empty result means that the key was refused.
  auto key = [&](sec_method m, int64_t num, int64_t gen) {
    unsigned char out[32];
    const size_t n = sec_object_key(k, m, num, gen, out);
    return std::string(reinterpret_cast<char*>(out), n);
  };
  for (sec_method m : {sec_method::rc4, sec_method::aes128}) {
    EXPECT_EQ(key(m, 5, 0).size(), 16u);
    // Three bytes of the number and two of the generation count: 0x1000005 loses its top byte and
    // becomes 5, 0x10001 becomes generation 1, and -1 becomes 0xffffff.
    EXPECT_EQ(key(m, 0x1000005, 0), key(m, 5, 0));
    EXPECT_EQ(key(m, 5, 0x10001), key(m, 5, 1));
    EXPECT_EQ(key(m, -1, 0), key(m, 0xffffff, 0));
    // The opposite check: a change in the third byte of the number, or in either byte of the
    // generation, has to give another key.
    EXPECT_NE(key(m, 0x10005, 0), key(m, 5, 0));
    EXPECT_NE(key(m, 5, 0x100), key(m, 5, 0));
    EXPECT_NE(key(m, 5, 1), key(m, 5, 0));
  }
  EXPECT_NE(key(sec_method::rc4, 5, 0), key(sec_method::aes128, 5, 0)) << "AES adds sAlT";
  k.len = 5;
  // The object key has n + 5 bytes, with a limit of 16: here 5 + 5 = 10, while the 16-byte file
  // key above gave 16 and not 21.
  EXPECT_EQ(key(sec_method::rc4, 5, 0).size(), 10u) << "n + 5 bytes";
  EXPECT_EQ(key(sec_method::aes128, 5, 0).size(), 0u) << "AES-128 needs 16 bytes";
  EXPECT_EQ(key(sec_method::aes256, 5, 0).size(), 0u);
  k.len = 32;
  EXPECT_EQ(key(sec_method::aes256, 5, 0), std::string(reinterpret_cast<char*>(k.bytes), 32))
      << "AES-256 uses the file key itself";
  // Number and generation play no part in AES-256, so two different objects share one key.
  EXPECT_EQ(key(sec_method::aes256, 5, 0), key(sec_method::aes256, 6, 1));
  EXPECT_EQ(key(sec_method::none, 5, 0).size(), 0u);
}

// Each row has to be refused before any byte is written. Lengths above 32 matter because the key
// record holds 32 bytes, and using such a length would read past it.
TEST(SecObject, KeysThatCannotServeTheMethodAreRefused) {
  struct refuse_case {
    const char* what;
    size_t len;
    sec_method m;
  };
  const refuse_case cases[] = {
      {"rc4, empty key", 0, sec_method::rc4},
      {"rc4, key length past the record", 33, sec_method::rc4},
      {"rc4, absurd key length", SIZE_MAX, sec_method::rc4},
      {"aes128, 10-byte key", 10, sec_method::aes128},
      {"aes256, 16-byte key", 16, sec_method::aes256},
      {"aes256, 33-byte key", 33, sec_method::aes256},
      {"unknown method", 16, static_cast<sec_method>(7)},
  };
  unsigned char data[40], out[40];
  std::memset(data, 'd', sizeof data);
  for (const auto& c : cases) {
    sec_file_key k{};
    k.len = c.len;
    // A known filling, so that the check below can tell whether a refused call wrote to the
    // output.
    std::memset(out, 'o', sizeof out);
    EXPECT_EQ(sec_decrypt(k, c.m, 1, 0, data, sizeof data, out), -1) << c.what;
    EXPECT_EQ(out[0], 'o') << c.what << ": wrote output";
  }
}

TEST(SecObject, DecryptionShapes) {
  sec_file_key k{};
  k.len = 32;
  const std::string data = "plain bytes stay as they are";
  // none: a copy, or nothing to do in place.
  EXPECT_EQ(decrypt(k, sec_method::none, 1, 0, data), data);
  // Input and output are the same buffer here, which callers may use to avoid a second one.
  std::string inplace = data;
  unsigned char* p = reinterpret_cast<unsigned char*>(&inplace[0]);
  EXPECT_EQ(sec_decrypt(k, sec_method::none, 1, 0, p, inplace.size(), p),
            static_cast<int64_t>(data.size()));
  EXPECT_EQ(inplace, data);
  // RC4 keeps the length; RC4 twice is the identity.
  k.len = 16;
  const std::string once = decrypt(k, sec_method::rc4, 3, 0, data);
  EXPECT_EQ(once.size(), data.size());
  EXPECT_NE(once, data);
  EXPECT_EQ(decrypt(k, sec_method::rc4, 3, 0, once), data);
  // AES data too short for an IV gives nothing; a partial block is dropped.
  for (sec_method m : {sec_method::aes128, sec_method::aes256}) {
    k.len = m == sec_method::aes128 ? 16 : 32;
    // The first 16 bytes are the IV: 15 are too few for it, 16 leave no data, and 31 leave a
    // partial block that is dropped. With 37 bytes one whole block remains and 5 bytes are
    // dropped, so at most 16 come out. The exact count depends on what the last block looks like
    // as padding, hence the upper bound.
    EXPECT_EQ(decrypt(k, m, 3, 0, ""), "");
    EXPECT_EQ(decrypt(k, m, 3, 0, std::string(15, 'x')), "");
    EXPECT_EQ(decrypt(k, m, 3, 0, std::string(16, 'x')), "");
    EXPECT_EQ(decrypt(k, m, 3, 0, std::string(31, 'x')), "");
    EXPECT_LE(decrypt(k, m, 3, 0, std::string(37, 'x')).size(), 16u);
  }
  // Empty input is fine for every method.
  k.len = 16;
  EXPECT_EQ(decrypt(k, sec_method::rc4, 3, 0, ""), "");
}

// ---------------------------------------------------------------------------
// PDFDocEncoding of passwords
// ---------------------------------------------------------------------------

TEST(SecPassword, Utf8ToPdfDocEncoding) {
  struct pw_case {
    const char* what;
    std::string utf8;
    int len;  // -1: no conversion
    std::string want;
  };
  // The accepted rows map a character to its single byte: C3 A9 is U+00E9 and gives E9, and the
  // euro sign gives A0. One unsuitable character makes the whole conversion fail. In the last row
  // the bad byte stands at position 40, past the 32 bytes that count, so it is not reached and the
  // result is 32.
  const pw_case cases[] = {
      {"ASCII", "abc 123", 7, "abc 123"},
      {"empty", "", 0, ""},
      {"Latin-1 letters", "\xC3\xA9\xC3\xBF", 2, "\xE9\xFF"},
      {"euro sign", "\xE2\x82\xAC", 1, "\xA0"},
      {"bullet and em dash", "\xE2\x80\xA2\xE2\x80\x94", 2, "\x80\x84"},
      {"breve (the low range)", "\xCB\x98", 1, "\x18"},
      {"fi ligature", "\xEF\xAC\x81", 1, "\x93"},
      {"no byte for a CJK character", "\xE4\xB8\xAD", -1, ""},
      {"no byte for U+0080", "\xC2\x80", -1, ""},
      {"no byte for a soft hyphen", "\xC2\xAD", -1, ""},
      {"no byte for DEL", "\x7F", -1, ""},
      {"no byte for U+0019", "\x19", -1, ""},
      {"truncated sequence", "ab\xC3", -1, ""},
      {"stray continuation byte", "\x80", -1, ""},
      {"overlong slash", "\xC0\xAF", -1, ""},
      {"overlong three-byte", "\xE0\x80\xAF", -1, ""},
      {"surrogate", "\xED\xA0\x80", -1, ""},
      {"past U+10FFFF", "\xF4\x90\x80\x80", -1, ""},
      {"Latin-1 byte that is not UTF-8", "\xE9", -1, ""},
      {"only 32 bytes are converted", std::string(40, 'a') + "\xFF", 32, std::string(32, 'a')},
  };
  for (const auto& c : cases) {
    // The returned count says how much of this buffer is filled, so the string below is built from
    // that length.
    unsigned char out[kSecPaddedPassword];
    const int n = sec_password_pdfdoc(c.utf8.data(), c.utf8.size(), out);
    EXPECT_EQ(n, c.len) << c.what;
    if (n >= 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.want) << c.what;
    }
  }
}

// ---------------------------------------------------------------------------
// The corpus
// ---------------------------------------------------------------------------

struct corpus_case {
  // Relative to the corpus directory. An empty path marks the placeholder used when there are no
  // files.
  std::string path;
  std::string password;  // "" when the file opens without one
};

// The encrypted files of the manifest, with the password its notes give.
std::vector<corpus_case> encrypted_corpus() {
  // Runs when the tests are registered, before any of them starts, so it must cope with a missing
  // corpus by itself and cannot skip.
  std::vector<corpus_case> out;
  const std::string dir = qtest::corpus_dir();
  if (!dir.empty()) {
    std::istringstream in(qtest::read_file(dir + "/MANIFEST.tsv"));
    std::string line;
    std::vector<std::string> header;
    // getline gives no last column when a line ends in a tab, so a row can have fewer columns than
    // the header, and each index is checked before use.
    auto split = [](const std::string& s) {
      std::vector<std::string> cols;
      std::string col;
      std::istringstream ss(s);
      while (std::getline(ss, col, '\t')) cols.push_back(col);
      return cols;
    };
    if (std::getline(in, line)) header = split(line);
    // Columns are found by their heading, so their order may change. The starting value lies past
    // the last column and means that the heading is missing.
    size_t enc_col = header.size(), notes_col = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] == "encrypted") enc_col = i;
      if (header[i] == "notes") notes_col = i;
    }
    while (std::getline(in, line)) {
      const auto cols = split(line);
      if (enc_col >= cols.size() || cols[enc_col] != "1") continue;
      // The path is the first column; the check above has shown that the row has at least one.
      corpus_case c{cols[0], ""};
      const std::string notes = notes_col < cols.size() ? cols[notes_col] : "";
      const size_t at = notes.find("password '");
      if (at != std::string::npos) {
        // Skips the 10 characters of the search text, so a note with password 'abc' gives abc.
        // Without a closing quote the password stays empty.
        const size_t from = at + 10, to = notes.find('\'', from);
        if (to != std::string::npos) c.password = notes.substr(from, to - from);
      }
      out.push_back(c);
    }
  }
  // With no files, one placeholder keeps the suite from being empty, so the run shows a skipped
  // test named NoCorpus.
  if (out.empty()) out.push_back({"", ""});
  return out;
}

// Inflates all of data into *out; true when the zlib stream is sound up to
// its end or to the end of the data.
bool inflate_all(const std::string& data, std::string* out) {
  z_stream zs{};
  // The structure was set to zero above, which selects zlib's own memory functions.
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  unsigned char chunk[65536];
  int rc;
  // Each pass offers an empty chunk and appends what was filled. The loop ends by itself on cut
  // data, because inflate() returns Z_BUF_ERROR when it can make no progress.
  do {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    out->append(reinterpret_cast<char*>(chunk), sizeof chunk - zs.avail_out);
  } while (rc == Z_OK);
  // Data that ends early passes if all input was used and some output came out. What was decoded
  // stays in *out even when the result is false, and inflated() returns it without looking at the
  // result.
  const bool ok = rc == Z_STREAM_END || (rc == Z_BUF_ERROR && zs.avail_in == 0 && zs.total_out);
  inflateEnd(&zs);
  return ok;
}

bool inflates(const std::string& data) {
  std::string out;
  return inflate_all(data, &out);
}

std::string inflated(const std::string& data) {
  std::string out;
  inflate_all(data, &out);
  return out;
}

// In an array the first filter is the one that decoding applies first, so it alone decides whether
// the decrypted bytes are a zlib stream.
bool is_flate(const pdf_value& filter) {
  if (filter.kind == pdf_value::name) return filter.text == "FlateDecode";
  return filter.kind == pdf_value::array && !filter.items.empty() &&
         filter.items[0].text == "FlateDecode";
}

// Such a stream names its own crypt filter, so the method from /StmF need not apply to it and the
// corpus test leaves it out.
bool has_crypt_filter(const pdf_value& filter) {
  if (filter.kind == pdf_value::name) return filter.text == "Crypt";
  for (const auto& f : filter.items)
    if (f.text == "Crypt") return true;
  return false;
}

// qpdf's decryption of a file, in QDF form with the stream data left
// filtered, and where each object of the input went.
struct qpdf_decrypted {
  // A pointer because pdf_file cannot be made without bytes; it stays null when qpdf is absent.
  std::unique_ptr<pdf_file> file;
  std::map<std::pair<int64_t, int64_t>, int64_t> by_original;  // (num, gen) -> number
};

// qpdf renumbers objects and notes the old number above each one. For "%% Original object ID: 12
// 0" followed by a line starting "7 0 obj", the map gets (12, 0) -> 7.
qpdf_decrypted qpdf_decrypt(const std::string& path, const std::string& password) {
  qpdf_decrypted d;
  d.file.reset(new pdf_file(
      qpdf_write(path, "--decrypt --stream-data=preserve --password=" + shell_quote(password),
                 "decrypted.pdf")));
  const std::string& b = d.file->bytes();
  const std::string tag = "%% Original object ID: ";
  for (size_t at = b.find(tag); at != std::string::npos; at = b.find(tag, at + 1)) {
    char* end = nullptr;
    const int64_t num = std::strtoll(b.c_str() + at + tag.size(), &end, 10);
    // Continues from where the first number ended, so the generation is read from the same comment
    // line.
    const int64_t gen = std::strtoll(end, &end, 10);
    const size_t next = b.find('\n', at);
    if (next == std::string::npos) break;
    d.by_original[{num, gen}] = std::strtoll(b.c_str() + next + 1, nullptr, 10);
  }
  return d;
}

// Compares the strings of a value of the encrypted file, decrypted, with
// the same places of qpdf's value; counts the strings compared.
int compare_strings(const sec_file_key& key, sec_method m, int64_t num, int64_t gen,
                    const pdf_value& enc, const pdf_value& plain, const std::string& where) {
  // Descends both values side by side. References are not followed: the object they lead to is
  // compared under its own number, which its key needs. Where the kinds or the array sizes differ,
  // nothing is compared and the count stays as it is.
  int n = 0;
  if (enc.kind == pdf_value::string && plain.kind == pdf_value::string) {
    EXPECT_EQ(decrypt(key, m, num, gen, enc.text), plain.text) << where;
    return 1;
  }
  if (enc.kind == pdf_value::array && plain.kind == pdf_value::array &&
      enc.items.size() == plain.items.size()) {
    for (size_t i = 0; i < enc.items.size(); ++i)
      n += compare_strings(key, m, num, gen, enc.items[i], plain.items[i],
                           where + "[" + std::to_string(i) + "]");
  }
  if (enc.kind == pdf_value::dict && plain.kind == pdf_value::dict) {
    // A signature's /Contents (a dictionary with /ByteRange, direct or not)
    // is the one string left unencrypted.
    const bool signature = enc.get("ByteRange") != nullptr;
    // A key that qpdf's output lacks is passed over, since qpdf may drop or change entries when it
    // writes the file.
    for (const auto& e : enc.entries)
      if (const pdf_value* q = plain.get(e.first); q && !(signature && e.first == "Contents"))
        n += compare_strings(key, m, num, gen, e.second, *q, where + "/" + e.first);
  }
  return n;
}

class CorpusEncrypted : public testing::TestWithParam<corpus_case> {};

// Every encrypted file with the standard handler opens with its password
// (or none) and refuses a wrong one. Every Flate stream it holds inflates
// once decrypted, which a wrong key would not allow; and with qpdf at hand,
// every stream and string decrypts to the bytes qpdf's decryption gives.
TEST_P(CorpusEncrypted, OpensAndDecryptsLikeQpdf) {
  const corpus_case& c = GetParam();
  if (c.path.empty()) GTEST_SKIP() << "corpus not present";
  const std::string path = qtest::corpus_dir() + "/" + c.path;
  const std::string bytes = qtest::read_file(path);
  if (bytes.empty()) GTEST_SKIP() << "listed file missing: " << c.path;
  const pdf_file f(bytes);
  std::string filter;
  const sec_params p = read_params(f, &filter);
  if (filter != "Standard") {
    // Another security handler: nothing for this one to check, except that
    // its values (if any) are refused cleanly.
    EXPECT_FALSE(sec_ok(check(p, c.password).status));
    return;
  }
  const sec_auth a = check(p, c.password);
  // Revisions past 6 have to be refused with a clear status, and there is no key to go on with.
  if (p.r > 6) {
    EXPECT_EQ(a.status, sec_status::bad_revision);
    return;
  }
  ASSERT_TRUE(sec_ok(a.status)) << "R" << p.r << ": " << sec_status_text(a.status);
  if (p.r >= 5) {
    EXPECT_EQ(a.perms, sec_perms::valid);
  }
  // The wrong password depends on the file: one that opens without a password gets some text, and
  // one that needs a password gets the empty string.
  EXPECT_EQ(check(p, c.password.empty() ? "not the password" : "").status,
            sec_status::wrong_password);

  const bool have_qpdf = qtest::have_program("qpdf");
  // Without qpdf its map stays empty, so the lookups below find nothing and the null file pointer
  // is not used.
  qpdf_decrypted q;
  if (have_qpdf) q = qpdf_decrypt(path, c.password);
  const pdf_value trailer = f.trailer();
  const pdf_value* enc_ref = trailer.get("Encrypt");
  // When /Encrypt is written directly in the trailer there is no object to leave out, and -1
  // matches no object number.
  const int64_t encrypt_num = enc_ref && enc_ref->kind == pdf_value::ref ? enc_ref->num : -1;
  int flate = 0, streams = 0, strings = 0;
  for (const auto& o : f.objects()) {
    const int64_t num = o.first, gen = o.second.gen;
    if (num == encrypt_num) continue;  // the one object that is not encrypted
    pdf_value dict;
    std::string data;
    const bool is_stream = f.stream(num, &dict, &data);
    const pdf_value value = is_stream ? dict : f.object(num);
    const pdf_value* type = value.get("Type");
    if (type && type->text == "XRef") continue;  // never encrypted
    auto it = q.by_original.find({num, gen});
    pdf_value q_dict;
    std::string q_data;
    const bool q_stream = it != q.by_original.end() && q.file->stream(it->second, &q_dict, &q_data);
    // Strings are compared for streams too, since a stream's dictionary can hold some. They use
    // the /StrF method, while the stream data further down uses /StmF.
    if (it != q.by_original.end())
      strings += compare_strings(a.key, p.str, num, gen, value,
                                 q_stream ? q_dict : q.file->object(it->second),
                                 "object " + std::to_string(num));
    if (!is_stream) continue;
    // With /EncryptMetadata false this stream is stored in the clear, and decrypting it would
    // spoil it.
    if (type && type->text == "Metadata" && !p.encrypt_metadata) continue;
    const pdf_value filters = f.resolve(dict.get("Filter"));
    if (has_crypt_filter(filters)) continue;
    const std::string plain = decrypt(a.key, p.stm, num, gen, data);
    if (q_stream) {
      ++streams;
      // qpdf writes metadata uncompressed even when told to keep filters.
      const bool q_inflated = is_flate(filters) && !q_dict.get("Filter");
      // If qpdf has removed the Flate filter, the decrypted bytes are inflated first so that both
      // sides are in the same form; otherwise the filtered bytes are compared directly.
      EXPECT_EQ(q_inflated ? inflated(plain) : plain, q_data) << "stream " << num;
    }
    // Streams that were not encrypted are not counted, because their inflating says nothing about
    // the key.
    if (is_flate(filters) && p.stm != sec_method::none) {
      ++flate;
      EXPECT_TRUE(inflates(plain)) << "stream " << num << " does not inflate after decryption";
    }
  }
  // With neither qpdf nor a Flate stream nothing was verified, so the test reports a skip and does
  // not pass silently.
  if (!have_qpdf && flate == 0) GTEST_SKIP() << "no Flate stream, and no qpdf to compare others";
  EXPECT_GT(flate + streams, 0) << "no stream to check";
  // Prints how much was compared, so a file that passes on very few streams or strings can be
  // noticed.
  std::printf("  %s: R%lld, %d Flate streams, %d streams and %d strings compared with qpdf\n",
              c.path.c_str(), static_cast<long long>(p.r), flate, streams, strings);
}

// Characters that gtest does not allow become underscores, which can make two paths equal, as with
// a-b.pdf and a_b.pdf. The index at the end keeps the names apart: dir/a.pdf at index 3 gives
// dir_a_pdf_3.
std::string corpus_name(const testing::TestParamInfo<corpus_case>& info) {
  if (info.param.path.empty()) return "NoCorpus";
  std::string s;
  for (char ch : info.param.path)
    s += ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) ? ch
                                                                                            : '_';
  return s + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusEncrypted, testing::ValuesIn(encrypted_corpus()),
                         corpus_name);

}  // namespace
