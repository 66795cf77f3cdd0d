// Speed of the cryptography that opening an encrypted file costs:
// - AES-256-CBC decryption of a 4 MiB stream in the PDF form (IV in front,
//   padding at the end), as every stream of a revision 5/6 file is read;
// - AES-128 the same way, with the per-object key set-up included;
// - RC4 over 4 MiB (revisions 2 to 4 with the V2 method);
// - many small AES-128 strings (32 bytes each), where the per-object key
//   digest and key expansion dominate;
// - the revision 6 password check: one hash for a wrong user password, and
//   the whole check of a wrong password (user, then owner: two hashes), which
//   is what opening a file with no or a mistyped password costs.
// Throughput is reported in bytes per second of input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/rc4.h"
#include "crypt/sec_handler.h"
#include "crypt/sec_hash.h"
#include "crypt/sec_object.h"

namespace {

using namespace quorvel;
using bytes = std::vector<unsigned char>;

bytes random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(rng());
  return b;
}

constexpr size_t kLarge = 4 << 20;

sec_file_key file_key(size_t len, unsigned seed) {
  sec_file_key fk{};
  const bytes key = random_bytes(len, seed);
  std::copy(key.begin(), key.end(), fk.bytes);
  fk.len = len;
  return fk;
}

// Encrypted data of a large stream: IV, then whole blocks (its padding is
// whatever the random bytes decrypt to, which costs the same).
void BM_aes256_cbc_decrypt_stream(benchmark::State& state) {
  const bytes key = random_bytes(32, 1);
  const bytes data = random_bytes(16 + kLarge, 2);
  bytes out(data.size());
  aes_dec_key k;
  aes_dec_init(&k, key.data(), key.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(aes_cbc_decrypt_pdf(&k, data.data(), data.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_aes256_cbc_decrypt_stream);

void BM_sec_decrypt_aes128_stream(benchmark::State& state) {
  const sec_file_key fk = file_key(16, 3);
  const bytes data = random_bytes(16 + kLarge, 4);
  bytes out(data.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        sec_decrypt(fk, sec_method::aes128, 12, 0, data.data(), data.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_sec_decrypt_aes128_stream);

void BM_rc4_stream(benchmark::State& state) {
  const bytes key = random_bytes(16, 5);
  bytes data = random_bytes(kLarge, 6);
  for (auto _ : state) {
    rc4(key.data(), key.size(), data.data(), data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_rc4_stream);

void BM_sec_decrypt_aes128_small_strings(benchmark::State& state) {
  const sec_file_key fk = file_key(16, 7);
  const bytes data = random_bytes(32, 8);
  unsigned char out[32];
  int64_t num = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        sec_decrypt(fk, sec_method::aes128, num++, 0, data.data(), data.size(), out));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_sec_decrypt_aes128_small_strings);

void BM_r6_hash(benchmark::State& state) {
  const bytes salt = random_bytes(8, 9);
  const std::string pw = "a password of ordinary length";
  unsigned char out[32];
  for (auto _ : state) {
    sec_hash(6, reinterpret_cast<const unsigned char*>(pw.data()), pw.size(), salt.data(), nullptr,
             0, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_r6_hash)->Unit(benchmark::kMillisecond);

void BM_r6_wrong_password_check(benchmark::State& state) {
  sec_params p;
  p.v = 5;
  p.r = 6;
  const bytes ou = random_bytes(48, 10);
  p.o.assign(ou.begin(), ou.end());
  p.u.assign(ou.rbegin(), ou.rend());
  p.oe.assign(32, 'e');
  p.ue.assign(32, 'u');
  p.stm = p.str = sec_method::aes256;
  for (auto _ : state) benchmark::DoNotOptimize(sec_authenticate(p, "wrong", 5).status);
}
BENCHMARK(BM_r6_wrong_password_check)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
