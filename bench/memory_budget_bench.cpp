// The memory budget measured as peak resident memory: hostile probes built
// here (object streams that decode to hundreds of MiB, page content and
// appearance streams that inflate hugely, filter chains with large
// intermediate results, inputs just under and just over the budget), each
// flattened by the quorvel tool under /usr/bin/time -v, whose "Maximum
// resident set size" is compared with the bound the header states:
//
//   the input's size + the budget (64 x the input's size + 256 MiB)
//   + a fixed allowance (kAllowance below)
//
// A probe passes when the run's peak stays within that bound, whether the
// run succeeds or fails with "input needs more memory than allowed"; a
// probe built to fit the budget must also succeed, and one built to pass it
// must fail with that message.
//
// How to run (a Release build: `cmake --preset bench && cmake --build
// --preset bench`):
//
//   build/bench/bench/memory_budget_bench               every probe
//   build/bench/bench/memory_budget_bench --only NAME   probes whose name holds NAME
//   build/bench/bench/memory_budget_bench --keep DIR    write the probes into DIR (kept)
//   build/bench/bench/memory_budget_bench --tool PATH   another quorvel executable
//
// Each probe runs on one thread and on all (-j 1 and the default), with
// the tool's default compact output and with --no-compress, and writing to
// a file or to standard output (the output then is held in memory, which
// counts against the budget).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/pdf_builder.h"
#include "syntax/budget.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// What a run may hold besides the input and the budget: the program and
// its libraries, thread stacks, the per-object records of the index, the
// output pieces waiting for the disk, and the allocator's slack.
constexpr uint64_t kAllowance = 64 * kMiB;

// zlib data of `prefix`, then `chunk` repeated `count` times, then
// `suffix`, compressed as it streams (the decoded size can be far larger
// than what is held here).
std::string deflate_repeated(const std::string& prefix, const std::string& chunk, uint64_t count,
                             const std::string& suffix) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  std::string out;
  std::vector<unsigned char> buf(1 << 20);
  auto feed = [&](const std::string& s, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    z.avail_in = static_cast<uInt>(s.size());
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  feed(prefix, Z_NO_FLUSH);
  // The chunk is fed in batches of about 4 MiB, so that a small chunk does
  // not cost a call per copy.
  std::string batch;
  const uint64_t per = chunk.empty() ? 1 : std::max<uint64_t>(1, (4 * kMiB) / chunk.size());
  for (uint64_t i = 0; i < per; i++) batch += chunk;
  uint64_t left = count;
  while (left >= per) {
    feed(batch, Z_NO_FLUSH);
    left -= per;
  }
  std::string rest;
  for (uint64_t i = 0; i < left; i++) rest += chunk;
  feed(rest, Z_NO_FLUSH);
  feed(suffix, Z_FINISH);
  while (true) {
    z.next_out = buf.data();
    z.avail_out = static_cast<uInt>(buf.size());
    int r = deflate(&z, Z_FINISH);
    out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    if (r == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

// The hex form of bytes (for a /ASCIIHexDecode step).
std::string hex_of(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// An object stream of `members` members of `member_len` bytes each, their
// numbers from `first_num` on: its dictionary entries and compressed data.
struct objstm_data {
  std::string dict;
  std::string data;
};
objstm_data make_objstm(int64_t first_num, uint64_t members, uint64_t member_len) {
  std::string head;
  for (uint64_t m = 0; m < members; m++)
    head += std::to_string(first_num + static_cast<int64_t>(m)) + " " +
            std::to_string(m * member_len) + " ";
  head += "\n";
  // Each member is one string object, "(xx...x)" and a line end.
  const std::string member = member_len >= 3 ? "(" + std::string(member_len - 3, 'x') + ")\n"
                                             : std::string(member_len, '1');
  objstm_data o;
  o.dict = " /Type /ObjStm /N " + std::to_string(members) + " /First " +
           std::to_string(head.size()) + " /Filter /FlateDecode";
  o.data = deflate_repeated(head, member, members, "");
  return o;
}

// An object stream whose text is one small member followed by `pad` bytes
// of spaces that no member uses.
objstm_data make_padded_objstm(int64_t num, uint64_t pad) {
  std::string head = std::to_string(num) + " 0\n";
  objstm_data o;
  o.dict = " /Type /ObjStm /N 1 /First " + std::to_string(head.size()) + " /Filter /FlateDecode";
  o.data = deflate_repeated(head + "(small) ", std::string(4096, ' '), pad / 4096, "");
  return o;
}

// A one-page document whose page holds one Square annotation (so that the
// page's content is rewritten), with the extra page entries and objects
// given, padded with an unreferenced stream to `input_size` bytes (when
// larger than what it holds already).
struct doc_parts {
  std::string page_extra;  // entries after /Annots
  std::vector<std::pair<int64_t, std::pair<std::string, std::string>>> streams;  // num, dict, data
  std::vector<std::pair<int64_t, std::string>> objects;
};
std::string build_doc(const doc_parts& parts, uint64_t input_size) {
  qtest::PdfBuilder b;
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R]" +
                  parts.page_extra + " >>")
      .obj(4, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] >>");
  for (const auto& o : parts.objects) b.obj(o.first, o.second);
  for (const auto& s : parts.streams) b.stream(s.first, s.second.first, s.second.second, false);
  const uint64_t now = b.bytes().size() + 200;
  if (input_size > now) b.stream(9999, "", std::string(input_size - now, '%'), false);
  return b.build("/Root 1 0 R");
}

// A document of `pages` pages, each with a Square annotation and its own
// content stream that inflates to `content` bytes.
std::string build_pages(uint32_t pages, uint64_t content) {
  qtest::PdfBuilder b;
  std::string kids;
  const std::string data = deflate_repeated("", "q Q\n", content / 4, "");
  for (uint32_t p = 0; p < pages; p++) {
    const int64_t page = 10 + int64_t{p} * 3;
    kids += std::to_string(page) + " 0 R ";
    b.obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" +
                    std::to_string(page + 1) + " 0 R] /Contents " + std::to_string(page + 2) +
                    " 0 R >>")
        .obj(page + 1, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] >>")
        .stream(page + 2, " /Filter /FlateDecode", data, false);
  }
  b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  return b.build("/Root 1 0 R");
}

// The budget of an input of n bytes, and the bound on a run's peak.
uint64_t budget_of(uint64_t n) { return quorvel::budget_for_input(n); }
uint64_t bound_of(uint64_t n) { return n + budget_of(n) + kAllowance; }

enum class expect { either, success, failure };

struct probe {
  std::string name;
  std::string what;
  expect outcome;
  std::function<std::string()> make;
};

// The probes. Sizes are chosen against the budget of a 6 MB input
// (64 x 6 MB + 256 MiB = 622 MiB) unless a probe says otherwise.
std::vector<probe> probes() {
  const uint64_t in6 = 6000000;
  const uint64_t b6 = budget_of(in6);
  std::vector<probe> v;
  v.push_back({"objstm-members-2x512", "two object streams of 512 MiB of members each",
               expect::failure, [=] {
                 doc_parts p;
                 for (int s = 0; s < 2; s++) {
                   objstm_data o = make_objstm(100 + s * 10000, 8192, 65536);
                   p.streams.push_back({50 + s, {o.dict, o.data}});
                 }
                 return build_doc(p, in6);
               }});
  v.push_back({"objstm-members-under", "one object stream of members, 40% of the budget",
               expect::success, [=] {
                 doc_parts p;
                 objstm_data o = make_objstm(100, b6 * 4 / 10 / 65536, 65536);
                 p.streams.push_back({50, {o.dict, o.data}});
                 return build_doc(p, in6);
               }});
  v.push_back({"objstm-padding-2x512", "two object streams of one member and 512 MiB unused",
               expect::either, [=] {
                 doc_parts p;
                 for (int s = 0; s < 2; s++) {
                   objstm_data o = make_padded_objstm(100 + s, 512 * kMiB);
                   p.streams.push_back({50 + s, {o.dict, o.data}});
                 }
                 return build_doc(p, in6);
               }});
  v.push_back({"objstm-tiny-members", "100 object streams of 100,000 two-byte members",
               expect::either, [=] {
                 doc_parts p;
                 for (int s = 0; s < 100; s++) {
                   objstm_data o = make_objstm(100, 100000, 2);
                   p.streams.push_back({50 + s, {o.dict, o.data}});
                 }
                 return build_doc(p, in6);
               }});
  // Compact output holds a page's content twice while it compresses it
  // (the decoded pieces and the joined text), exact output once.
  // A page whose content inflates to `share` of the budget.
  auto content = [=](const char* name, const char* what, expect e, double share) {
    return probe{name, what, e, [=] {
                   doc_parts p;
                   p.page_extra = " /Contents 5 0 R";
                   const uint64_t n = static_cast<uint64_t>(static_cast<double>(b6) * share);
                   p.streams.push_back(
                       {5, {" /Filter /FlateDecode", deflate_repeated("", "q Q\n", n / 4, "")}});
                   return build_doc(p, in6);
                 }};
  };
  // Compact output holds a page's content twice while it compresses it
  // (the decoded pieces and the joined text), exact output once.
  v.push_back(content("content-under", "page content inflating to 45% of the budget",
                      expect::success, 0.45));
  v.push_back(
      content("content-80pct", "page content inflating to 80% of the budget", expect::either, 0.8));
  v.push_back(content("content-over", "page content inflating to 1.5 times the budget",
                      expect::failure, 1.5));
  v.push_back({"content-chain-hex", "content [/FlateDecode /ASCIIHexDecode], hex 70% of the budget",
               expect::either, [=] {
                 doc_parts p;
                 p.page_extra = " /Contents 5 0 R";
                 p.streams.push_back(
                     {5,
                      {" /Filter [/FlateDecode /ASCIIHexDecode]",
                       deflate_repeated("", hex_of("q Q\n"), b6 * 7 / 10 / 8, "")}});
                 return build_doc(p, in6);
               }});
  v.push_back({"pages-16x30pct", "16 pages whose content inflates to 30% of the budget each",
               expect::success, [=] { return build_pages(16, budget_of(2000000) * 3 / 10); }});
  v.push_back(
      {"appearance-under", "an appearance stream inflating to 40% of the budget", expect::success,
       [=] {
         doc_parts p;
         p.objects.push_back(
             {4, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N 6 0 R >> >>"});
         p.streams.push_back({6,
                              {" /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Filter "
                               "/FlateDecode",
                               deflate_repeated("", "q Q\n", b6 * 4 / 10 / 4, "")}});
         return build_doc(p, in6);
       }});
  return v;
}

struct run_result {
  int status = -1;
  uint64_t peak = 0;  // bytes
  std::string err;
};

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

run_result run_tool(const std::string& tool, const std::string& args, const std::string& dir) {
  const std::string time_out = dir + "/time.txt";
  const std::string cmd = "/usr/bin/time -v -o '" + time_out + "' '" + tool + "' " + args + " 2>'" +
                          dir + "/stderr.txt'";
  run_result r;
  int st = std::system(cmd.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  const std::string t = read_all(time_out);
  const char* key = "Maximum resident set size (kbytes):";
  size_t k = t.find(key);
  if (k != std::string::npos)
    r.peak = std::strtoull(t.c_str() + k + std::strlen(key), nullptr, 10) * 1024;
  r.err = read_all(dir + "/stderr.txt");
  while (!r.err.empty() && r.err.back() == '\n') r.err.pop_back();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tool = QUORVEL_BENCH_TOOL;
  std::string only, keep;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--tool" && i + 1 < argc)
      tool = argv[++i];
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (a == "--keep" && i + 1 < argc)
      keep = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--only NAME] [--keep DIR] [--tool PATH]\n", argv[0]);
      return 2;
    }
  }
  if (access("/usr/bin/time", X_OK) != 0) {
    std::fprintf(stderr, "memory_budget_bench needs /usr/bin/time (Debian package time)\n");
    return 2;
  }
  if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no quorvel tool at '%s' (--tool PATH)\n", tool.c_str());
    return 2;
  }
  std::string dir = keep;
  if (dir.empty()) {
    char tmpl[] = "/tmp/quorvel-memory-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    dir = tmpl;
  } else {
    mkdir(dir.c_str(), 0755);
  }

  struct variant {
    const char* name;
    const char* args;
    bool to_stdout;
  };
  const variant variants[] = {
      {"compact -j1", "-j 1", false},
      {"compact", "", false},
      {"exact -j1", "--no-compress -j 1", false},
      {"exact", "--no-compress", false},
      {"compact to stdout", "", true},
  };
  std::printf("bound = input + budget (64 x input + 256 MiB) + %llu MiB allowance\n\n",
              static_cast<unsigned long long>(kAllowance / kMiB));
  std::printf("%-22s %-18s %9s %9s %9s %9s %6s  %s\n", "probe", "run", "input", "budget", "peak",
              "bound", "exit", "result");
  int failed = 0;
  for (const probe& p : probes()) {
    if (!only.empty() && p.name.find(only) == std::string::npos) continue;
    const std::string in = dir + "/" + p.name + ".pdf";
    struct stat st;
    if (keep.empty() || stat(in.c_str(), &st) != 0) {
      std::ofstream f(in, std::ios::binary);
      f << p.make();
    }
    if (stat(in.c_str(), &st) != 0) return 2;
    const uint64_t n = static_cast<uint64_t>(st.st_size);
    for (const variant& v : variants) {
      const std::string out = v.to_stdout ? "- >/dev/null" : "'" + dir + "/out.pdf'";
      run_result r =
          run_tool(tool, std::string("flatten -q ") + v.args + " '" + in + "' " + out, dir);
      bool ok = r.peak > 0 && r.peak <= bound_of(n);
      const bool over_msg = r.err.find("input needs more memory than allowed") != std::string::npos;
      std::string why;
      if (r.peak == 0)
        why = " (no peak measured)";
      else if (r.peak > bound_of(n))
        why = " (peak above the bound)";
      if (r.status != 0 && r.status != 3 && !over_msg) {
        ok = false;
        why += " (failed otherwise: " + r.err + ")";
      }
      if (p.outcome == expect::success && r.status != 0 && r.status != 3) {
        ok = false;
        why += " (should succeed)";
      }
      if (p.outcome == expect::failure && !over_msg) {
        ok = false;
        why += " (should fail over the budget)";
      }
      if (!ok) failed++;
      std::printf("%-22s %-18s %7.1fMB %7.0fMiB %7.0fMiB %7.0fMiB %6d  %s%s\n", p.name.c_str(),
                  v.name, static_cast<double>(n) / 1e6,
                  static_cast<double>(budget_of(n)) / static_cast<double>(kMiB),
                  static_cast<double>(r.peak) / static_cast<double>(kMiB),
                  static_cast<double>(bound_of(n)) / static_cast<double>(kMiB), r.status,
                  ok ? "PASS" : "FAIL", why.c_str());
      std::fflush(stdout);
    }
  }
  std::remove((dir + "/out.pdf").c_str());
  std::remove((dir + "/time.txt").c_str());
  std::remove((dir + "/stderr.txt").c_str());
  if (keep.empty()) {
    for (const probe& p : probes()) std::remove((dir + "/" + p.name + ".pdf").c_str());
    rmdir(dir.c_str());
  }
  std::printf("\n%s: %d probe run(s) above the bound or not as expected\n",
              failed ? "FAIL" : "PASS", failed);
  return failed ? 1 : 0;
}
