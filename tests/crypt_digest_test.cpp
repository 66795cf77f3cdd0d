// The message digests (MD5, SHA-256, SHA-384, SHA-512) against their
// published test vectors, plus the padding boundaries: one chained vector
// covers every message length from 0 to 299 bytes, and the incremental form
// must give the one-shot digest for any split of a message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "crypt/md5.h"
#include "crypt/sha256.h"
#include "crypt/sha512.h"

namespace {

using namespace quorvel;

std::string hex(const unsigned char* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// One digest, seen through a uniform interface: one-shot, and incremental
// with the message fed in pieces of the given sizes (cycled).
struct digest_algo {
  const char* name;
  size_t size;
  std::string (*once)(const std::string&);
  std::string (*pieces)(const std::string&, const std::vector<size_t>&);
};

template <class Ctx, size_t N, void (*Init)(Ctx*), void (*Update)(Ctx*, const void*, size_t),
          void (*Final)(Ctx*, unsigned char*)>
std::string feed(const std::string& m, const std::vector<size_t>& sizes) {
  Ctx c;
  Init(&c);
  size_t at = 0;
  for (size_t i = 0; at < m.size(); ++i) {
    size_t n = sizes[i % sizes.size()];
    if (n > m.size() - at) n = m.size() - at;
    Update(&c, m.data() + at, n);
    at += n;
  }
  Update(&c, nullptr, 0);  // an empty piece is allowed anywhere
  unsigned char out[64];
  Final(&c, out);
  return hex(out, N);
}

template <size_t N, void (*Once)(const void*, size_t, unsigned char*)>
std::string once(const std::string& m) {
  unsigned char out[64];
  Once(m.data(), m.size(), out);
  return hex(out, N);
}

void md5_fin(md5_ctx* c, unsigned char* o) { md5_final(c, o); }
void sha256_fin(sha256_ctx* c, unsigned char* o) { sha256_final(c, o); }
void sha384_fin(sha512_ctx* c, unsigned char* o) { sha384_final(c, o); }
void sha512_fin(sha512_ctx* c, unsigned char* o) { sha512_final(c, o); }
void md5_once(const void* d, size_t n, unsigned char* o) { md5(d, n, o); }
void sha256_once(const void* d, size_t n, unsigned char* o) { sha256(d, n, o); }
void sha384_once(const void* d, size_t n, unsigned char* o) { sha384(d, n, o); }
void sha512_once(const void* d, size_t n, unsigned char* o) { sha512(d, n, o); }

const digest_algo kMd5{"md5", 16, once<16, md5_once>,
                       feed<md5_ctx, 16, md5_init, md5_update, md5_fin>};
const digest_algo kSha256{"sha256", 32, once<32, sha256_once>,
                          feed<sha256_ctx, 32, sha256_init, sha256_update, sha256_fin>};
const digest_algo kSha384{"sha384", 48, once<48, sha384_once>,
                          feed<sha512_ctx, 48, sha384_init, sha512_update, sha384_fin>};
const digest_algo kSha512{"sha512", 64, once<64, sha512_once>,
                          feed<sha512_ctx, 64, sha512_init, sha512_update, sha512_fin>};

const std::string kAbc = "abc";
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
    "qrsmnopqrstnopqrstu";
const std::string kMillionA(1000000, 'a');

struct vector_case {
  const digest_algo* algo;
  const std::string* message;
  const char* digest;
};

// FIPS 180-4's examples (the one-block, two-block and long messages) and
// RFC 1321's test suite.
const std::string kRfc1321[] = {
    "",
    "a",
    "abc",
    "message digest",
    "abcdefghijklmnopqrstuvwxyz",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890"};
const vector_case kVectors[] = {
    {&kMd5, &kRfc1321[0], "d41d8cd98f00b204e9800998ecf8427e"},
    {&kMd5, &kRfc1321[1], "0cc175b9c0f1b6a831c399e269772661"},
    {&kMd5, &kRfc1321[2], "900150983cd24fb0d6963f7d28e17f72"},
    {&kMd5, &kRfc1321[3], "f96b697d7cb7938d525a2f31aaf161d0"},
    {&kMd5, &kRfc1321[4], "c3fcd3d76192e4007dfb496cca67e13b"},
    {&kMd5, &kRfc1321[5], "d174ab98d277d9f5a5611c2c9f419d9f"},
    {&kMd5, &kRfc1321[6], "57edf4a22be3c955ac49da2e2107b67a"},
    {&kSha256, &kRfc1321[0], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {&kSha256, &kAbc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {&kSha256, &k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {&kSha256, &kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {&kSha384, &kRfc1321[0],
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b"
     "95b"},
    {&kSha384, &kAbc,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c82"
     "5a7"},
    {&kSha384, &k448,
     "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c84"
     "52b"},
    {&kSha384, &k896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746"
     "039"},
    {&kSha384, &kMillionA,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8"
     "985"},
    {&kSha512, &kRfc1321[0],
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877ee"
     "c2f"
     "63b931bd47417a81a538327af927da3e"},
    {&kSha512, &kAbc,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3fee"
     "bbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {&kSha512, &k448,
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789"
     "ca0"
     "31ad85c7a71dd70354ec631238ca3445"},
    {&kSha512, &k896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b54"
     "33a"
     "c7d329eeb6dd26545e96e55b874be909"},
    {&kSha512, &kMillionA,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c"
     "31b"
     "eb009c5c2c49aa2e4eadb217ad8cc09b"},
};

TEST(CryptDigest, PublishedVectorsOneShotAndInPieces) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(std::string(v.algo->name) + " of " + std::to_string(v.message->size()) + " bytes");
    EXPECT_EQ(v.algo->once(*v.message), v.digest);
    // Pieces that cross block boundaries at every offset: 1 byte, a block
    // less one, a block and a half, and large runs.
    EXPECT_EQ(v.algo->pieces(*v.message, {1, 63, 1}), v.digest);
    EXPECT_EQ(v.algo->pieces(*v.message, {127, 192, 5}), v.digest);
    EXPECT_EQ(v.algo->pieces(*v.message, {4096}), v.digest);
  }
}

// Every length from 0 to 299 bytes (messages (7i + n) mod 256 of length n)
// is hashed and the digests are chained into one more digest, so a padding
// fault at any length near a block boundary (55/56/64 for the 64-byte
// digests, 111/112/128 for the 128-byte ones) changes the result. The
// expected values come from an independent implementation.
TEST(CryptDigest, EveryLengthUpTo300ChainedIntoOneDigest) {
  struct chain_case {
    const digest_algo* algo;
    const char* digest;
  };
  const chain_case cases[] = {
      {&kMd5, "07078cab541bc45f0a66e2c0213a32f4"},
      {&kSha256, "d5238871a46ac4a1a75ac3fb19d645b0b3b9e5f35f5f720e2b240d605c6b694e"},
      {&kSha384,
       "e3a73ee7e40ce4f9bb660f1ec279e2e3145ce11a3d066daaf5ba43639ef37a5e105d92e2090d8f782a96ca4c974"
       "57b"
       "29"},
      {&kSha512,
       "30d6c78a55e1f152f00703601a37b39b96c6c8fa2b3e66fb9c8182466b108d39d5dd84827c69cadb4376853da7e"
       "c31"
       "ea83a0a7a0e5a713bac426e0f0ceea8424"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.algo->name);
    std::string chained;
    for (size_t n = 0; n < 300; ++n) {
      std::string m(n, '\0');
      for (size_t i = 0; i < n; ++i) m[i] = static_cast<char>((i * 7 + n) & 0xff);
      const std::string d = c.algo->once(m);
      ASSERT_EQ(c.algo->pieces(m, {3, 61}), d) << "length " << n;
      for (size_t i = 0; i < d.size(); i += 2)
        chained += static_cast<char>(std::stoi(d.substr(i, 2), nullptr, 16));
    }
    EXPECT_EQ(c.algo->once(chained), c.digest);
  }
}

}  // namespace
