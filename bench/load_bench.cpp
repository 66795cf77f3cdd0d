// Loading and counting generated documents of 200 and 2,000 pages, about 40
// objects per page, written with a classic cross-reference table or with
// object streams and a cross-reference stream. The time per page must not
// grow with the document: no step of the loader may be quadratic in the
// number of objects or pages.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/count.h"
#include "doc/doc.h"
#include "doc/load.h"

namespace {

// Returns the zlib stream that /FlateDecode expects. cap works in both directions: it goes in as
// the worst-case size from compressBound, so the buffer is large enough even for data that does
// not shrink, and comes back as the number of bytes written, to which the string is then cut.
std::string deflate(const std::string& s) {
  uLongf cap = compressBound(static_cast<uLong>(s.size()));
  std::string out(cap, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &cap, reinterpret_cast<const Bytef*>(s.data()),
            static_cast<uLong>(s.size()), 6);
  out.resize(cap);
  return out;
}

std::string ref(int64_t n) { return std::to_string(n) + " 0 R"; }

// A finished file on disk. objects is the highest number handed out, so it also counts the object
// streams and the cross-reference stream where those are written: 8,007 for 200 pages in the
// classic form, 8,063 with object streams.
struct Generated {
  std::string path;
  int64_t objects = 0;
  size_t bytes = 0;
};

// Objects per page: the page, its content stream, resources, a font, 12
// widget fields with an appearance stream each, and 4 links with an action
// and a border style each: 40.
Generated generate(int pages, bool objstm) {
  // Kept apart from the streams because PDF does not allow a stream object inside an object
  // stream; only this list can be packed.
  std::vector<std::pair<int64_t, std::string>> dicts;    // non-stream objects
  std::vector<std::pair<int64_t, std::string>> streams;  // (num, whole object body)
  // Numbers are reserved before any body is written, so an object can refer to one that comes
  // later. Every reserved number must end up in dicts or streams.
  int64_t next = 1;
  const int64_t catalog = next++, root_pages = next++, form = next++;
  const int per_node = 50;
  std::vector<int64_t> nodes;
  // Rounds up, so a partly filled last node still gets a number: 200 pages give 4 nodes, numbered
  // 4 to 7, and the first page is object 8.
  for (int i = 0; i < (pages + per_node - 1) / per_node; i++) nodes.push_back(next++);

  std::vector<int64_t> page_nums, parent_fields;
  // /Length has to be the compressed size, so the data is deflated before the dictionary is put
  // together. The newline before endstream is not counted in it.
  auto stream_body = [](const std::string& dict, const std::string& data) {
    std::string z = deflate(data);
    return "<< " + dict + " /Filter /FlateDecode /Length " + std::to_string(z.size()) +
           " >>\nstream\n" + z + "\nendstream";
  };
  for (int p = 0; p < pages; p++) {
    int64_t page = next++, content = next++, res = next++, font = next++;
    page_nums.push_back(page);
    std::string annots;
    std::string content_text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(p) + ") Tj ET\n";
    for (int k = 0; k < 40; k++) content_text += "0 0 m 100 " + std::to_string(k) + " l S\n";
    streams.push_back({content, stream_body("", content_text)});
    dicts.push_back({res, "<< /Font << /F1 " + ref(font) + " >> >>"});
    dicts.push_back({font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    for (int w = 0; w < 12; w++) {
      // Field and widget are one merged object, which is why the same number goes into the page's
      // /Annots and, through parent_fields, into the form's /Fields.
      int64_t field = next++, ap = next++;
      annots += ref(field) + " ";
      parent_fields.push_back(field);
      double y = 700 - 40.0 * w;
      char rect[96];
      std::snprintf(rect, sizeof rect, "[72 %.1f 300 %.1f]", y, y + 20);
      dicts.push_back({field, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + std::to_string(p) +
                                  "_" + std::to_string(w) + ") /Rect " + rect + " /P " + ref(page) +
                                  " /AP << /N " + ref(ap) + " >> /F 4 /DA (/Helv 10 Tf 0 g) >>"});
      streams.push_back({ap, stream_body("/Type /XObject /Subtype /Form /BBox [0 0 228 20]",
                                         "/Tx BMC q BT /Helv 10 Tf 2 6 Td (value) Tj ET Q EMC")});
    }
    for (int l = 0; l < 4; l++) {
      int64_t link = next++, action = next++, bs = next++;
      annots += ref(link) + " ";
      dicts.push_back({link, "<< /Type /Annot /Subtype /Link /Rect [400 " +
                                 std::to_string(100 + 30 * l) + " 500 " +
                                 std::to_string(120 + 30 * l) + "] /A " + ref(action) + " /BS " +
                                 ref(bs) + " >>"});
      dicts.push_back(
          {action, "<< /S /URI /URI (https://example.com/" + std::to_string(p) + ") >>"});
      dicts.push_back({bs, "<< /W 0 /S /S >>"});
    }
    // Written after both loops because annots must hold all 16 references by then. Integer
    // division picks the parent: pages 0 to 49 go to the first node, page 50 to the second.
    dicts.push_back({page, "<< /Type /Page /Parent " +
                               ref(nodes[static_cast<size_t>(p / per_node)]) +
                               " /MediaBox [0 0 612 792] /Contents " + ref(content) +
                               " /Resources " + ref(res) + " /Annots [" + annots + "] >>"});
  }
  std::string node_refs;
  for (size_t i = 0; i < nodes.size(); i++) {
    std::string kids;
    int count = 0;
    // The bounds must match the p / per_node used for /Parent, or the tree's links would disagree.
    // count comes from the loop itself, so it stays right for a short last node.
    for (int p = static_cast<int>(i) * per_node;
         p < pages && p < static_cast<int>(i + 1) * per_node; p++, count++)
      kids += ref(page_nums[static_cast<size_t>(p)]) + " ";
    dicts.push_back({nodes[i], "<< /Type /Pages /Parent " + ref(root_pages) + " /Kids [" + kids +
                                   "] /Count " + std::to_string(count) + " >>"});
    node_refs += ref(nodes[i]) + " ";
  }
  // /Count is the number of pages below the root, not the number of its direct kids.
  dicts.push_back({root_pages, "<< /Type /Pages /Kids [" + node_refs + "] /Count " +
                                   std::to_string(pages) + " >>"});
  std::string fields;
  for (int64_t f : parent_fields) fields += ref(f) + " ";
  dicts.push_back({form, "<< /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) >>"});
  dicts.push_back(
      {catalog, "<< /Type /Catalog /Pages " + ref(root_pages) + " /AcroForm " + ref(form) + " >>"});

  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<int64_t, int64_t> offsets;
  // The offset is taken before the append, so it points at the first digit of the object number,
  // where a cross-reference entry must point.
  auto put = [&](int64_t num, const std::string& body) {
    offsets[num] = static_cast<int64_t>(out.size());
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  // Streams are written as ordinary objects in both forms; the branches below differ only in where
  // the dictionaries go.
  for (const auto& s : streams) put(s.first, s.second);
  if (!objstm) {
    for (const auto& d : dicts) put(d.first, d.second);
    int64_t xref = static_cast<int64_t>(out.size());
    out += "xref\n0 " + std::to_string(next) + "\n0000000000 65535 f \n";
    for (int64_t n = 1; n < next; n++) {
      char line[32];
      // Readers find entries by position, so each must be exactly 20 bytes: 10 digits, a space, 5
      // digits, a space, the letter, and the two-byte ending of space and newline.
      std::snprintf(line, sizeof line, "%010lld 00000 n \n",
                    static_cast<long long>(offsets.count(n) ? offsets[n] : 0));
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(next) + " /Root " + ref(catalog) +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  } else {
    // Packs up to 100 dictionaries per object stream. 200 pages make 5,407 of them, hence 55
    // streams, the last with 7 members.
    for (size_t i = 0; i < dicts.size(); i += 100) {
      std::string head, body;
      size_t n = 0;
      for (size_t j = i; j < dicts.size() && j < i + 100; j++, n++) {
        // The offset is the body's size before this member is added, relative to /First, which is
        // the length of head before compression. For 200 pages the first stream starts "10 0 11
        // 29", since object 10 takes 28 bytes and a newline.
        head += std::to_string(dicts[j].first) + " " + std::to_string(body.size()) + " ";
        body += dicts[j].second + "\n";
      }
      put(next++, stream_body("/Type /ObjStm /N " + std::to_string(n) + " /First " +
                                  std::to_string(head.size()),
                              head + body));
    }
    // The loader reads only /Root (and /Info, /Prev, /Encrypt) of the
    // cross-reference stream, so its entries are left empty here.
    int64_t xref = static_cast<int64_t>(out.size());
    // Taken before /Size is formatted, because /Size must be one more than the highest number,
    // this object's own included.
    int64_t xnum = next++;
    out += std::to_string(xnum) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(next) +
           " /Root " + ref(catalog) + " /W [1 4 2] /Length 0 >>\nstream\n\nendstream\nendobj\n";
    out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  }

  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base && *base ? base : "/tmp") + "/quorvel-load-bench-" +
                     std::to_string(getpid()) + "-" + std::to_string(pages) +
                     (objstm ? "-objstm" : "-plain") + ".pdf";
  FILE* f = std::fopen(path.c_str(), "wb");
  // A missing or truncated input would make the timings meaningless, so the whole run stops here.
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size()) std::abort();
  std::fclose(f);
  Generated g;
  g.path = path;
  g.objects = next - 1;
  g.bytes = out.size();
  return g;
}

// Generates each combination once, on first request, and reuses it when the benchmark function is
// called again. The returned reference stays valid as more files are added, because map nodes do
// not move.
const Generated& file_for(int pages, bool objstm) {
  static std::map<std::pair<int, bool>, Generated> files;
  auto key = std::make_pair(pages, objstm);
  auto it = files.find(key);
  if (it == files.end()) {
    it = files.emplace(key, generate(pages, objstm)).first;
    static bool registered = false;
    if (!registered) {
      registered = true;
      // Registered after the static map has been constructed, so at exit it runs before the map is
      // destroyed and can still read the paths.
      std::atexit([] {
        for (const auto& kv : files) std::remove(kv.second.path.c_str());
      });
    }
  }
  return it->second;
}

void BM_LoadAndCount(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const bool objstm = state.range(1) != 0;
  // Fetched before the loop, so generating the file is not timed.
  const Generated& g = file_for(pages, objstm);
  int64_t fields = 0, annots = 0;
  for (auto _ : state) {
    quorvel::doc d{};
    if (quorvel::doc_load(g.path.c_str(), &d) != 0) {
      state.SkipWithError("load failed");
      // The document is released after a failed load too.
      quorvel::doc_free(&d);
      break;
    }
    fields = quorvel::doc_field_count(&d);
    annots = quorvel::doc_annotation_count(&d);
    if (d.pages.count != static_cast<uint32_t>(pages)) state.SkipWithError("wrong page count");
    quorvel::doc_free(&d);
  }
  // Annotations must match the full total of 12 widgets and 4 links per page, 3,200 for 200 pages.
  // The expected field count is 1,024 at both sizes, although the files list 2,400 and 24,000
  // fields.
  if (fields != 1024 || annots != int64_t{pages} * 16) state.SkipWithError("wrong counts");
  state.counters["objects"] = static_cast<double>(g.objects);
  state.counters["MB"] = static_cast<double>(g.bytes) / 1e6;
  // Seconds per page: the figure that must stay flat from 200 to 2,000 pages.
  state.counters["per_page"] = benchmark::Counter(
      pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each format runs at two sizes a factor of ten apart, so their per_page figures can be compared
// directly.
BENCHMARK(BM_LoadAndCount)
    ->ArgNames({"pages", "objstm"})
    ->Args({200, 0})
    ->Args({2000, 0})
    ->Args({200, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond);

// Hostile input: nothing but object headers opening dictionaries that never
// close ("N 0 obj <<" lines), optionally with an unclosed string each. Every
// dictionary runs to the end of the file, so a scan that walks each one in
// full is quadratic; the time per MB must stay flat from 0.25 MB to 2.5 MB.
void BM_UnclosedDictionaries(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const bool strings = state.range(1) != 0;
  std::string pdf = "%PDF-1.4\n";
  for (int i = 1; i <= lines; i++)
    pdf += std::to_string(i) + (strings ? " 0 obj << (\n" : " 0 obj <<\n");
  for (auto _ : state) {
    quorvel::doc d{};
    // Each pass hands the loader a new heap copy, which this loop does not free itself. The
    // allocation and copy fall inside the timed region, but their cost is linear in the size.
    char* data = static_cast<char*>(std::malloc(pdf.size()));
    std::memcpy(data, pdf.data(), pdf.size());
    // No object survives: the load fails with the no-objects message.
    benchmark::DoNotOptimize(
        quorvel::doc_load_bytes(&d, data, static_cast<int64_t>(pdf.size()), "hostile.pdf"));
    quorvel::doc_free(&d);
  }
  state.counters["MB"] = static_cast<double>(pdf.size()) / 1e6;
  // The inverted rate gives seconds per megabyte: a pass of 0.5 s over 2.5 MB shows as 0.2 s.
  state.counters["per_MB"] = benchmark::Counter(
      static_cast<double>(pdf.size()) / 1e6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_UnclosedDictionaries)
    ->ArgNames({"lines", "strings"})
    ->Args({20000, 0})
    ->Args({200000, 0})
    ->Args({20000, 1})
    ->Args({200000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
