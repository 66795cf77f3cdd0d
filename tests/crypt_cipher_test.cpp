// The ciphers: RC4 against RFC 6229's key streams, AES against FIPS 197's
// example blocks and SP 800-38A's CBC vectors, a 10,000-fold iterated
// encryption that runs every table entry, and the PDF form of AES-CBC
// data (IV in front, PKCS#5 padding) with every kind of damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/rc4.h"

namespace {

using namespace quorvel;
using bytes = std::vector<unsigned char>;

// Two digits make one byte, so "0102" becomes {1, 2}. An odd last digit is dropped by the loop
// condition, and a pair that does not start with a hex digit makes std::stoi throw.
bytes unhex(const std::string& h) {
  bytes b;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    b.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

// Both schedules of one key.
struct key_pair {
  aes_enc_key enc;
  aes_dec_key dec;
};
key_pair expand(const bytes& key) {
  key_pair k;
  // These are EXPECT checks because the ASSERT macros return without a value and so can't be used
  // in a function that returns one. A key that is not 16, 24 or 32 bytes long is reported here,
  // but the pair still goes back to the caller without usable schedules.
  EXPECT_TRUE(aes_enc_init(&k.enc, key.data(), key.size()));
  EXPECT_TRUE(aes_dec_init(&k.dec, key.data(), key.size()));
  return k;
}

// ---------------------------------------------------------------------------
// RC4
// ---------------------------------------------------------------------------

struct rc4_row {
  const char* key;
  // The offset counts bytes from the start of the key stream, so everything before it has to be
  // generated first to reach the 16 bytes compared.
  size_t offset;
  const char* stream;  // 16 key-stream bytes at offset
};

// RFC 6229 section 2: 40-, 56-, 128- and 256-bit keys 0x0102..., and two of
// the section 3 keys.
const rc4_row kRfc6229[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {"0102030405", 1008, "45129048e6a0ed0b56b490338f078da5"},
    {"0102030405", 1024, "30abbcc7c20b01609f23ee2d5f6bb7df"},
    {"0102030405", 4080, "068326a2118416d21f9d04b2cd1ca050"},
    {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
    {"01020304050607", 0, "293f02d47f37c9b633f2af5285feb46b"},
    {"01020304050607", 16, "e620f1390d19bd84e2e0fd752031afc1"},
    {"01020304050607", 240, "914f02531c9218810df60f67e338154c"},
    {"01020304050607", 256, "d0fdb583073ce85ab83917740ec011d5"},
    {"01020304050607", 1008, "f3b9a7e3b297bf9ad804512f9063eff1"},
    {"01020304050607", 1024, "8ecb67a9ba1f55a5a067e2b026a3676f"},
    {"01020304050607", 4080, "f3172ceffc3b3d997c85ccd5af1a950c"},
    {"01020304050607", 4096, "e74b0b9731227fd37c0ec08a47ddd8b8"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
    {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
    {"0102030405060708090a0b0c0d0e0f10", 1008, "e7a72574f8782ae26aabcf9ebcd66065"},
    {"0102030405060708090a0b0c0d0e0f10", 1024, "bdf0324e6083dcc6d3cedd3ca8c53c16"},
    {"0102030405060708090a0b0c0d0e0f10", 4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
     "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 16,
     "cfa45c9f7e714b54bdfa80027cb14380"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 240,
     "114ae344ded71b35f2e60febad727fd8"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 256,
     "02e1e7056b0f623900496422943e97b6"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 1008,
     "c799b596738f6b018c76c74b1759bd90"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 1024,
     "7fec5bfd9f9b89ce6548309092d7e958"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4080,
     "a13a7c79c7e119b5ab0296ab28c300b9"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096,
     "f3e4c0a2e02d1d01f7f0a74618af2b48"},
    {"833222772a", 0, "80ad97bdc973df8a2e879e92a497efda"},
    {"833222772a", 16, "20f060c2f2e5126501d3d4fea10d5fc0"},
    {"833222772a", 240, "faa148e99046181fec6b2085f3b20ed9"},
    {"833222772a", 256, "f0daf5bab3d596839857846f73fbfe5a"},
    {"833222772a", 1008, "6da453dbf81e82334a3d8866cb50a1e3"},
    {"833222772a", 1024, "7828d074119cab5c22b294d7a9bfa0bb"},
    {"833222772a", 4080, "6349d126a37afcba89794f9804914fdc"},
    {"833222772a", 4096, "bf42c3018c2f7c66bfde524975768115"},
    {"ebb46227c6cc8b37641910833222772a", 0, "720c94b63edf44e131d950ca211a5a30"},
    {"ebb46227c6cc8b37641910833222772a", 16, "c366fdeacf9ca80436be7c358424d20b"},
    {"ebb46227c6cc8b37641910833222772a", 240, "b3394a40aabf75cba42282ef25a0059f"},
    {"ebb46227c6cc8b37641910833222772a", 256, "4847d81da4942dbc249defc48c922b9f"},
    {"ebb46227c6cc8b37641910833222772a", 1008, "b60595514f24bc9fe522a6cad7393644"},
    {"ebb46227c6cc8b37641910833222772a", 1024, "b515a8c5011754f59003058bdb81514e"},
    {"ebb46227c6cc8b37641910833222772a", 4080, "a2221a11b833ccb498a59540f0545f4a"},
    {"ebb46227c6cc8b37641910833222772a", 4096, "5bbeb4787d59e5373fdbea6c6f75c29b"},
};

TEST(CryptRc4, Rfc6229KeyStreamsWholeAndInPieces) {
  for (const auto& row : kRfc6229) {
    SCOPED_TRACE(std::string("key ") + row.key + " offset " + std::to_string(row.offset));
    const bytes key = unhex(row.key);
    const bytes want = unhex(row.stream);
    // Encrypting zeros yields the key stream itself.
    bytes zeros(row.offset + 16, 0), out(zeros.size());
    // The single call reads one buffer and writes another, and covers all offset + 16 bytes. Only
    // the last 16 are compared with the table, but the whole output then serves as the reference
    // for the run in pieces.
    ASSERT_TRUE(rc4(key.data(), key.size(), zeros.data(), out.data(), zeros.size()));
    EXPECT_EQ(bytes(out.begin() + row.offset, out.end()), want);
    // In place, in odd pieces: the stream continues across calls.
    rc4_state st;
    ASSERT_TRUE(rc4_init(&st, key.data(), key.size()));
    for (size_t at = 0; at < zeros.size();) {
      // The sizes repeat as 1, 2, 4, so calls start at many different positions in the stream. The
      // minimum cuts the last piece to fit: with 16 bytes in all, the piece at 15 would be 2 long
      // and becomes 1.
      const size_t n = std::min<size_t>(at % 7 + 1, zeros.size() - at);
      // Input and output are the same memory. Each zero byte is combined with the stream once and
      // becomes the stream byte itself, which is why `zeros` can be compared with `out`
      // afterwards. The state has to carry the position from call to call, since a restart would
      // repeat the first bytes.
      rc4_apply(&st, zeros.data() + at, zeros.data() + at, n);
      at += n;
    }
    EXPECT_EQ(zeros, out);
  }
}

TEST(CryptRc4, KeyLengthsOutside1To256AreRefused) {
  // The array really has 257 bytes, so the call with the refused length 257 names readable memory
  // and the refusal comes from the length alone.
  unsigned char key[257] = {1};
  unsigned char data[4] = {1, 2, 3, 4};
  const unsigned char before[4] = {1, 2, 3, 4};
  rc4_state st;
  // The fill gives the state a known, non-zero content, so even a partly written state would show
  // in the comparison after the two refused calls.
  std::memset(&st, 0x5a, sizeof st);
  const rc4_state untouched = st;
  EXPECT_FALSE(rc4_init(&st, key, 0));
  EXPECT_FALSE(rc4_init(&st, key, 257));
  EXPECT_EQ(std::memcmp(&st, &untouched, sizeof st), 0) << "a refused key changed the state";
  EXPECT_FALSE(rc4(key, 0, data, data, 4));
  EXPECT_FALSE(rc4(key, 257, data, data, 4));
  EXPECT_EQ(std::memcmp(data, before, 4), 0) << "a refused key wrote output";
  // Both ends of the permitted range are accepted. Only the return value matters here, as `data`
  // is overwritten and not looked at again.
  EXPECT_TRUE(rc4(key, 1, data, data, 4));
  EXPECT_TRUE(rc4(key, 256, data, data, 4));
}

// ---------------------------------------------------------------------------
// AES
// ---------------------------------------------------------------------------

struct block_case {
  // All three fields are hex text. The key's length, 16, 24 or 32 bytes, chooses the AES variant,
  // while plaintext and ciphertext are one 16-byte block each.
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS 197 appendix B (the worked example) and appendix C (one key of each
// length).
const block_case kFips197[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(CryptAes, Fips197BlocksBothWaysAndInPlace) {
  for (const auto& c : kFips197) {
    SCOPED_TRACE(std::string("key ") + c.key);
    const bytes key = unhex(c.key), plain = unhex(c.plain), cipher = unhex(c.cipher);
    const key_pair kp = expand(key);
    const aes_enc_key& ek = kp.enc;
    const aes_dec_key& dk = kp.dec;
    unsigned char b[16];
    aes_encrypt_block(&ek, plain.data(), b);
    EXPECT_EQ(bytes(b, b + 16), cipher);
    // Decryption reads and writes the same block, so it must take in all 16 bytes before it stores
    // the first result. It also starts from the block just produced, which ties the two schedules
    // of the key together.
    aes_decrypt_block(&dk, b, b);
    EXPECT_EQ(bytes(b, b + 16), plain);
  }
}

// FIPS 197 appendix A.1: the last round key of the AES-128 expansion; the
// decryption schedule starts with it.
TEST(CryptAes, KeyExpansionOfAppendixA) {
  const bytes key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
  aes_enc_key ek;
  aes_dec_key dk;
  ASSERT_TRUE(aes_enc_init(&ek, key.data(), key.size()));
  ASSERT_TRUE(aes_dec_init(&dk, key.data(), key.size()));
  // AES-128 has 10 rounds and uses one more round key than that, 11 keys of four words each. That
  // is 44 words, so the last key starts at word 40.
  EXPECT_EQ(ek.rounds, 10);
  const uint32_t last[4] = {0xd014f9a8, 0xc9ee2589, 0xe13f0cc8, 0xb6630ca6};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ek.rk[40 + i], last[i]);
    // Decryption runs through the rounds backwards, so its first four words are the last four of
    // the encryption schedule. This round key can be compared word for word, because the inverse
    // cipher changes only the round keys between the first and the last.
    EXPECT_EQ(dk.rk[i], last[i]);
  }
}

// `cipher` is the complete expected ciphertext in the SP 800-38A table, but only the last block in
// the 10,000-fold test, which reuses this type.
struct cbc_case {
  const char* key;
  const char* cipher;
};

// SP 800-38A F.2.1, F.2.3, F.2.5: four blocks under IV 00 01 .. 0f.
const char kCbcPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
// One row for each key length, all with the plaintext above. The ciphertexts are 64 bytes long, as
// no padding is added at this level.
const cbc_case kSp80038a[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

TEST(CryptAes, Sp80038aCbcBothWays) {
  const bytes iv = unhex("000102030405060708090a0b0c0d0e0f");
  const bytes plain = unhex(kCbcPlain);
  for (const auto& c : kSp80038a) {
    SCOPED_TRACE(std::string("key ") + c.key);
    const bytes key = unhex(c.key), cipher = unhex(c.cipher);
    const key_pair kp = expand(key);
    const aes_enc_key& ek = kp.enc;
    const aes_dec_key& dk = kp.dec;
    bytes out(plain.size());
    // The return value is the number of bytes processed, always whole blocks: four blocks of 16
    // make 64.
    EXPECT_EQ(aes_cbc_encrypt(&ek, iv.data(), plain.data(), out.data(), plain.size()), 64u);
    EXPECT_EQ(out, cipher);
    EXPECT_EQ(aes_cbc_decrypt(&dk, iv.data(), cipher.data(), out.data(), cipher.size()), 64u);
    EXPECT_EQ(out, plain);
    // In place both ways.
    bytes inplace = plain;
    aes_cbc_encrypt(&ek, iv.data(), inplace.data(), inplace.data(), inplace.size());
    EXPECT_EQ(inplace, cipher);
    // In-place decryption needs more care than encryption. Each plaintext block overwrites a
    // ciphertext block that is still needed to unchain the next one, so the old block has to be
    // kept until then. Without that, the first block would come out right and the later ones
    // wrong.
    aes_cbc_decrypt(&dk, iv.data(), inplace.data(), inplace.data(), inplace.size());
    EXPECT_EQ(inplace, plain);
    // A trailing partial block is neither read nor written.
    bytes longer = cipher;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    // The 0xee fill marks bytes that were never written. With 69 bytes of input, four blocks are
    // decrypted and the last 5 bytes of `dest` must still hold the fill.
    bytes dest(longer.size(), 0xee);
    EXPECT_EQ(aes_cbc_decrypt(&dk, iv.data(), longer.data(), dest.data(), longer.size()), 64u);
    EXPECT_EQ(bytes(dest.begin(), dest.begin() + 64), plain);
    EXPECT_EQ(bytes(dest.begin() + 64, dest.end()), bytes(5, 0xee));
  }
}

// CBC over 10,000 zero blocks from a zero IV encrypts each ciphertext block
// again, so the last block is the 10,000-fold encryption of zero: it passes
// through well over a hundred thousand table lookups per table, every entry
// of every table with near certainty. Decrypting must give the zeros back.
// The expected blocks come from an independent implementation.
TEST(CryptAes, TenThousandFoldEncryptionAndBack) {
  const cbc_case cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "4a1f227d5d20b689bbd957ebd4a6c017"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "44608beaca9dd6770d6839da359373fd"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8e88a264252d2587701f6843d8ffc064"},
  };
  const unsigned char iv[16] = {};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("key ") + c.key);
    const bytes key = unhex(c.key);
    const key_pair kp = expand(key);
    const aes_enc_key& ek = kp.enc;
    const aes_dec_key& dk = kp.dec;
    // The size is 10,000 blocks of 16 bytes. All of them are zero, so the value encrypted at each
    // step is just the previous ciphertext block, or the zero IV for the first.
    bytes data(160000, 0);
    aes_cbc_encrypt(&ek, iv, data.data(), data.data(), data.size());
    EXPECT_EQ(bytes(data.end() - 16, data.end()), unhex(c.cipher));
    // Only the last block was compared with a known value, but decryption has to restore all
    // 160,000 bytes. An error in any block would leave something other than zero.
    aes_cbc_decrypt(&dk, iv, data.data(), data.data(), data.size());
    EXPECT_EQ(data, bytes(160000, 0));
  }
}

TEST(CryptAes, KeyLengthsOtherThan16_24_32AreRefused) {
  unsigned char key[40] = {};
  // The lengths lie just beside each valid size, plus empty, one byte and a longer one. The
  // 40-byte array covers the largest, so no call names memory outside it.
  for (size_t len : {0, 1, 15, 17, 23, 25, 31, 33, 40}) {
    aes_enc_key ek;
    aes_dec_key dk;
    // No AES key has -7 rounds, so this value can survive only if the refused call left the field
    // alone. Without it, the checks below would read an uninitialized field.
    ek.rounds = dk.rounds = -7;
    EXPECT_FALSE(aes_enc_init(&ek, key, len)) << len;
    EXPECT_FALSE(aes_dec_init(&dk, key, len)) << len;
    EXPECT_EQ(ek.rounds, -7) << "a refused key changed the schedule";
    EXPECT_EQ(dk.rounds, -7);
  }
}

// ---------------------------------------------------------------------------
// The PDF form: IV + CBC + PKCS#5 padding
// ---------------------------------------------------------------------------

// IV followed by the CBC encryption of plain with PKCS#5 padding, as a PDF
// writer stores a string or stream.
bytes pdf_encrypt(const aes_enc_key& ek, const bytes& iv, const bytes& plain) {
  bytes padded = plain;
  // The padding length is 1 to 16, never 0: 20 bytes get 12 bytes of value 12, and 32 bytes get a
  // whole extra block of 16s. The reader can therefore always take the last byte as the padding
  // length.
  const size_t pad = 16 - plain.size() % 16;
  padded.insert(padded.end(), pad, static_cast<unsigned char>(pad));
  bytes out = iv;
  // Growing `out` keeps the IV in the first 16 bytes and makes room for the ciphertext, which
  // starts at offset 16.
  out.resize(16 + padded.size());
  aes_cbc_encrypt(&ek, iv.data(), padded.data(), out.data() + 16, padded.size());
  return out;
}

// The data decrypted into a buffer of exactly n - 16 bytes (so that the
// sanitizer sees a write past it), and decrypted in place: both must agree.
bytes pdf_decrypt(const aes_dec_key& dk, const bytes& data) {
  // The plaintext can't be longer than what follows the IV. For data of 16 bytes or less the
  // subtraction would give 0 or wrap around, so the room is set to 0 there and one byte is
  // allocated as a valid target.
  const size_t room = data.size() > 16 ? data.size() - 16 : 0;
  std::unique_ptr<unsigned char[]> out(new unsigned char[room ? room : 1]);
  const size_t n = aes_cbc_decrypt_pdf(&dk, data.data(), data.size(), out.get());
  EXPECT_LE(n, room);
  bytes inplace = data;
  // The output starts at the front of the buffer while the ciphertext starts 16 bytes later, so
  // the two ranges overlap with a shift of one block. The first plaintext block lands on the IV,
  // and each later one on ciphertext already read, which is still needed for chaining.
  const size_t m = aes_cbc_decrypt_pdf(&dk, inplace.data(), inplace.size(), inplace.data());
  EXPECT_EQ(m, n);
  const bytes result(out.get(), out.get() + n);
  EXPECT_EQ(bytes(inplace.begin(), inplace.begin() + m), result) << "in place differs";
  return result;
}

TEST(CryptAesPdf, PaddedDataOfEveryLengthComesBack) {
  const bytes key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const bytes iv = unhex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  const key_pair kp = expand(key);
  const aes_enc_key& ek = kp.enc;
  const aes_dec_key& dk = kp.dec;
  // Lengths 0 to 50 reach each padding length from 1 to 16 and include 0, 16, 32 and 48, where a
  // whole block of padding is added. The helper compares separate and in-place output for each
  // length.
  for (size_t n = 0; n <= 50; ++n) {
    bytes plain(n);
    // The factor 37 is odd, so the byte values don't repeat within these lengths, and a block that
    // was swapped or shifted would not go unnoticed.
    for (size_t i = 0; i < n; ++i) plain[i] = static_cast<unsigned char>(i * 37 + 1);
    EXPECT_EQ(pdf_decrypt(dk, pdf_encrypt(ek, iv, plain)), plain) << "length " << n;
  }
}

// Damaged data: what each shape gives, by the documented rules.
TEST(CryptAesPdf, DamagedDataGivesTheDocumentedBytes) {
  const bytes key = unhex("000102030405060708090a0b0c0d0e0f");
  const bytes iv = unhex("00112233445566778899aabbccddeeff");
  const key_pair kp = expand(key);
  const aes_enc_key& ek = kp.enc;
  const aes_dec_key& dk = kp.dec;
  // A block-aligned ciphertext of the given plaintext, without padding
  // added: the plaintext's own last bytes decide what counts as padding.
  auto raw = [&](const bytes& plain) {
    bytes out = iv;
    // Only whole blocks are encrypted, so `plain` has to be a multiple of 16 bytes long. The
    // 32-byte inputs below give 48 bytes with the IV.
    out.resize(16 + plain.size());
    aes_cbc_encrypt(&ek, iv.data(), plain.data(), out.data() + 16, plain.size());
    return out;
  };
  bytes text(32);
  // The last byte, at i = 31, is 'A' + 5 = 'F', or 70. That is above 16, so the unchanged text
  // can't be taken for padding, and each variant below differs from it only in the bytes it sets.
  for (size_t i = 0; i < 32; ++i) text[i] = static_cast<unsigned char>('A' + i % 26);

  struct damage_case {
    const char* what;
    bytes data;
    // Padding that does not hold up is no error: the decrypted bytes come back in full, with the
    // doubtful ones included. Data without a complete block after the IV gives nothing.
    bytes want;
  };
  bytes bad_inside = text;  // ends 03 03 02: not padding
  bad_inside[29] = 3;
  bad_inside[30] = 3;
  // The last byte claims two bytes of padding, but the one before it is 3 and not 2. Looking at
  // the last byte alone would cut the text to 30 bytes, while all 32 are expected.
  bad_inside[31] = 2;
  bytes zero_pad = text;
  // Zero is no padding length, so nothing is removed. The 17 set below fails at the other end of
  // the range, being longer than a block.
  zero_pad[31] = 0;
  bytes pad17 = text;
  pad17[31] = 17;
  bytes full_block = text;  // a whole block of 16s
  // Sixteen bytes of 16 are valid padding, so the second block disappears completely and 16 bytes
  // of text are left.
  for (size_t i = 16; i < 32; ++i) full_block[i] = 16;
  bytes with_tail = pdf_encrypt(ek, iv, bytes(text.begin(), text.begin() + 20));
  // The 20 bytes are padded to 32, and with the IV and the stray bytes the data is 51 long. The
  // padding must be looked for at the end of the last whole block, at 48; the final byte of the
  // input is a stray 9.
  with_tail.insert(with_tail.end(), {9, 9, 9});  // three stray bytes

  const damage_case cases[] = {
      {"empty", {}, {}},
      {"shorter than an IV", bytes(iv.begin(), iv.begin() + 15), {}},
      {"the IV alone", iv, {}},
      {"IV and a partial block",
       [&] {
         bytes b = iv;
         // The result is 31 bytes, one short of a first block after the IV, so there is room for
         // 15 bytes of output but nothing to decrypt.
         b.resize(16 + 15, 7);
         return b;
       }(),
       {}},
      {"no valid padding: last byte is text", raw(text), text},
      {"padding bytes disagree", raw(bad_inside), bad_inside},
      {"last byte 0", raw(zero_pad), zero_pad},
      {"last byte 17", raw(pad17), pad17},
      {"a whole block of padding", raw(full_block), bytes(text.begin(), text.begin() + 16)},
      {"stray bytes after the last block", with_tail, bytes(text.begin(), text.begin() + 20)},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_decrypt(dk, c.data), c.want) << c.what;
}

}  // namespace
