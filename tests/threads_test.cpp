// Many runs at once: eight threads flatten and count different files (small
// generated ones, and real ones from the corpus when it is there), each
// several files many times, through the path and the memory entry points.
// Every output must be byte for byte the single-threaded one, and every
// thread must read its own failure and warning texts. The test is meant to
// run under ThreadSanitizer as well (the tsan preset), which reports any
// data race the runs have.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "quorvel.h"
#include "support/pdf_builder.h"

namespace {

using qtest::PdfBuilder;

constexpr int kThreads = 8;
constexpr int kRounds = 4;

// Small inputs that take different paths through the library.
std::vector<std::string> generated_inputs() {
  std::vector<std::string> pdfs;
  // Annotations with and without appearances, of several kinds.
  pdfs.push_back(qtest::simple_pdf(
      " /Annots [10 0 R 11 0 R 12 0 R 13 0 R]",
      {{10, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] >>"},
       {11, "<< /Type /Annot /Subtype /Circle /Rect [60 10 90 50] /IC [0 1 0] >>"},
       {12,
        "<< /Type /Annot /Subtype /FreeText /Rect [10 60 190 90] /Contents (Hello, threads) "
        "/DA (/Helv 10 Tf 0 g) >>"},
       {13, "<< /Type /Annot /Subtype /Link /Rect [10 100 60 120] >>"}}));
  // A form: a filled text field without an appearance (one is generated),
  // a check box with appearances, a field whose widgets are its kids.
  {
    PdfBuilder b;
    b.obj(1,
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R] "
          "/DA (/Helv 0 Tf 0 g) /NeedAppearances true >> >>")
        .obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .obj(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
             "/Annots [10 0 R 11 0 R 13 0 R 14 0 R] >>")
        .obj(10,
             "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ada Lovelace) "
             "/Rect [10 10 200 30] /DA (/Helv 12 Tf 0 0 1 rg) >>")
        .obj(11,
             "<< /Type /Annot /Subtype /Widget /FT /Btn /T (ok) /V /Yes /AS /Yes "
             "/Rect [10 40 30 60] /AP << /N << /Yes 20 0 R /Off 21 0 R >> >> >>")
        .obj(12, "<< /FT /Tx /T (multi) /V (one\\rtwo) /Ff 4096 /Kids [13 0 R 14 0 R] >>")
        .obj(13, "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /Rect [10 70 200 120] >>")
        .obj(14, "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /Rect [10 130 200 180] >>")
        .stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g 4 4 12 12 re f", true)
        .stream(21, "/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
    pdfs.push_back(b.build("/Root 1 0 R"));
  }
  // Compressed page content and an object stream holding the annotations.
  {
    PdfBuilder b;
    b.obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
        .obj(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
             "/Annots [10 0 R] >>")
        .obj(4,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [5 0 R 6 0 R] "
             "/Annots [11 0 R] >>")
        .stream(5, "", std::string(2000, ' ') + "0 0 1 rg 10 10 50 50 re f", true)
        .stream(6, "", "1 0 0 rg 60 60 20 20 re f", true)
        .objstm(9, {{10, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>"},
                    {11,
                     "<< /Type /Annot /Subtype /Ink /Rect [0 0 100 100] "
                     "/InkList [[10 10 50 80 90 20]] >>"}});
    pdfs.push_back(b.build("/Root 1 0 R"));
  }
  return pdfs;
}

// One kind of run: how a file is flattened.
struct Variant {
  int mode;
  const char* pages;
  int keep_links;
  bool memory;  // quorvel_flatten_mem rather than quorvel_flatten
};

const Variant kVariants[] = {
    {QUORVEL_MODE_ALL, nullptr, 0, false},
    {QUORVEL_MODE_FORMS, nullptr, 0, true},
    {QUORVEL_MODE_ANNOTATIONS, "1", 1, false},
    {QUORVEL_MODE_ALL, "2-,9", 0, true},
};

quorvel_options options_of(const Variant& v) {
  quorvel_options o;
  quorvel_options_init(&o);
  o.mode = v.mode;
  o.pages = v.pages;
  o.keep_links = v.keep_links;
  return o;
}

// What one run gives: its result, output bytes, error and warning texts.
struct Outcome {
  int rc = 0;
  std::string out, error, warnings;
  int32_t fields = -1, annotations = -1;
  bool operator==(const Outcome& o) const {
    return rc == o.rc && out == o.out && error == o.error && warnings == o.warnings &&
           fields == o.fields && annotations == o.annotations;
  }
};

Outcome run(const std::string& in, const std::string& bytes, const Variant& v,
            const std::string& out_path) {
  quorvel_options opt = options_of(v);
  Outcome r;
  if (v.memory) {
    void* out = nullptr;
    size_t len = 0;
    r.rc = quorvel_flatten_mem(bytes.data(), bytes.size(), &out, &len, &opt);
    if (r.rc == 0) r.out.assign(static_cast<char*>(out), len);
    quorvel_free(out);
  } else {
    r.rc = quorvel_flatten(in.c_str(), out_path.c_str(), &opt);
    if (r.rc == 0) r.out = qtest::read_file(out_path);
  }
  r.error = quorvel_last_error();
  r.warnings = quorvel_last_warnings(nullptr);
  if (quorvel_count(in.c_str(), nullptr, &r.fields, &r.annotations) != 0)
    r.error += " | count: " + std::string(quorvel_last_error());
  return r;
}

// Real files, spread over the corpus: every k-th of those below 2 MB.
std::vector<std::string> corpus_sample(size_t want) {
  std::vector<std::string> all;
  std::string dir = qtest::corpus_dir();
  if (dir.empty()) return all;
  namespace fs = std::filesystem;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() != ".pdf") continue;
    if (e.file_size() > (2u << 20)) continue;
    all.push_back(e.path().string());
  }
  std::sort(all.begin(), all.end());
  std::vector<std::string> picked;
  size_t step = std::max<size_t>(1, all.size() / want);
  for (size_t k = 0; k < all.size() && picked.size() < want; k += step) picked.push_back(all[k]);
  return picked;
}

struct Job {
  std::string path, bytes;
  Variant variant;
  Outcome want;
};

TEST(Threads, RunsAtOnceMatchSingleThreadedRuns) {
  std::vector<std::string> inputs;
  int n = 0;
  for (const std::string& pdf : generated_inputs())
    inputs.push_back(qtest::write_temp(pdf, "gen" + std::to_string(n++) + ".pdf"));
  inputs.push_back(qtest::write_temp("not a PDF file at all", "bad.pdf"));
  for (const std::string& f : corpus_sample(3 * kThreads)) inputs.push_back(f);

  // Single-threaded first: the outcome each job must give again.
  std::vector<Job> jobs;
  for (size_t i = 0; i < inputs.size(); i++) {
    for (size_t k = 0; k < sizeof kVariants / sizeof kVariants[0]; k++) {
      if (i >= 4 && k % 2 != i % 2) continue;  // two variants per real file
      Job j;
      j.path = inputs[i];
      j.bytes = qtest::read_file(inputs[i]);
      j.variant = kVariants[k];
      j.want = run(j.path, j.bytes, j.variant, qtest::temp_dir() + "/single.pdf");
      if (j.variant.memory) {
        // Messages name the input "<memory>" there; the file's name otherwise.
        Variant by_path = j.variant;
        by_path.memory = false;
        Outcome p = run(j.path, j.bytes, by_path, qtest::temp_dir() + "/single.pdf");
        EXPECT_EQ(p.out, j.want.out) << j.path << ": memory and path outputs differ";
      }
      jobs.push_back(j);
    }
  }
  int failures = 0, warned = 0;
  for (const Job& j : jobs) {
    failures += j.want.rc != 0;
    warned += !j.want.warnings.empty();
  }
  EXPECT_GT(failures, 0) << "no failing run: the error texts go unchecked";
  EXPECT_GT(warned, 0) << "no run with warnings: the warning texts go unchecked";

  // Then eight threads, each with its own share of the jobs, round after
  // round; between runs each flattens a path of its own that is missing, and
  // must read exactly its own message.
  std::vector<std::vector<std::string>> problems(kThreads);
  std::atomic<int> ready{0};
  auto worker = [&](int t) {
    std::vector<std::string>& bad = problems[static_cast<size_t>(t)];
    std::string out_path = qtest::temp_dir() + "/thread" + std::to_string(t) + ".pdf";
    ready++;
    while (ready.load() < kThreads) std::this_thread::yield();  // start together
    for (int round = 0; round < kRounds; round++) {
      for (size_t k = static_cast<size_t>(t); k < jobs.size(); k += kThreads) {
        const Job& j = jobs[(k + static_cast<size_t>(round) * 3) % jobs.size()];
        Outcome got = run(j.path, j.bytes, j.variant, out_path);
        if (!(got == j.want))
          bad.push_back(j.path + " (mode " + std::to_string(j.variant.mode) + "): rc " +
                        std::to_string(got.rc) + " error \"" + got.error + "\" warnings \"" +
                        got.warnings + "\" " + std::to_string(got.out.size()) + " bytes");
        std::string missing = "/nonexistent/thread-" + std::to_string(t) + "-" +
                              std::to_string(round) + "-" + std::to_string(k) + ".pdf";
        if (quorvel_all(missing.c_str(), out_path.c_str()) != -1 ||
            std::string(quorvel_last_error()) !=
                "input: cannot open " + missing + ": No such file or directory")
          bad.push_back("thread " + std::to_string(t) + " read \"" + quorvel_last_error() +
                        "\" for " + missing);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) threads.emplace_back(worker, t);
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; t++)
    for (const std::string& p : problems[static_cast<size_t>(t)])
      ADD_FAILURE() << "thread " << t << ": " << p;
}

}  // namespace
