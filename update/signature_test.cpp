// The manifest's signature check against keys and signatures made here with
// OpenSSL, so it runs without the publisher's tool (on Windows too).
#include "update/signature.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "base/base64.hpp"

namespace brevantis::update {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Each call makes a new random pair, so no test can compare its keys or signatures with stored
// text.
PKey NewKey(unsigned bits) { return PKey(EVP_RSA_gen(bits), &EVP_PKEY_free); }

std::string Pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), key);
  char* data = nullptr;
  // data points into the BIO's own memory; the returned string copies it before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// The public key as the program has it built in: PEM, base64 once more.
std::string KeyLine(EVP_PKEY* key) { return Base64Encode(Pem(key)); }

// The signature file's text: base64 of an RSA signature over the bytes,
// with the padding and salt length given.
std::string Sign(EVP_PKEY* key, const std::string& bytes, int padding = RSA_PKCS1_PSS_PADDING, int salt = 32) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;
  EXPECT_EQ(EVP_DigestSignInit(md.get(), &pctx, EVP_sha256(), nullptr, key), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(pctx, padding), 1);
  // Salt length and MGF1 digest are parameters of PSS; OpenSSL refuses to set them for PKCS#1 v1.5
  // padding, so they are left out there.
  if (padding == RSA_PKCS1_PSS_PADDING) {
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, salt), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()), 1);
  }
  size_t length = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  // The first call, without an output buffer, only reports the room needed; the second signs and
  // sets length to the bytes written, to which the string is then cut. A 2048-bit key gives 256
  // bytes.
  EXPECT_EQ(EVP_DigestSign(md.get(), nullptr, &length, in, bytes.size()), 1);
  std::string signature(length, '\0');
  EXPECT_EQ(EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, in, bytes.size()), 1);
  signature.resize(length);
  return Base64Encode(signature);
}

// Lacks fields that a real manifest must have. That does no harm, as verification works on the
// bytes and does not parse them.
const std::string kManifest = R"({"version":"1.2.3","os":"windows","arch":"amd64"})";

TEST(ManifestSignature, AcceptsTheKeysSignatureWithAnyLineEnd) {
  PKey key = NewKey(2048);
  const std::string line = KeyLine(key.get());
  const std::string signature = Sign(key.get(), kManifest);
  EXPECT_TRUE(CheckPublicKeyLine(line));
  for (const std::string& file : {signature, signature + "\n", signature + "\r\n"})
    EXPECT_TRUE(VerifyManifestSignature(line, kManifest, file)) << file;
}

// The key line is a good one in each case, so the refusal must come from the signature and be
// reported as Corruption, not as InvalidArgument.
TEST(ManifestSignature, RefusesWhatTheKeyDidNotSignSo) {
  PKey key = NewKey(2048);
  PKey other = NewKey(2048);
  const std::string line = KeyLine(key.get());
  std::string altered = kManifest;
  // Makes 1.2.3 into 9.2.3: the length stays the same and a single byte differs.
  altered[altered.find("1.2.3")] = '9';
  // The PKCS#1 and 20-byte salt rows are signed by the right key over the right bytes; only the
  // form of the signature is wrong. The row with two line ends shows that just one is taken off.
  const struct {
    const char* what;
    std::string manifest, signature;
  } cases[] = {
      {"a changed byte", altered, Sign(key.get(), kManifest)},
      {"a line end added to the manifest", kManifest + "\n", Sign(key.get(), kManifest)},
      {"another key", kManifest, Sign(other.get(), kManifest)},
      {"PKCS#1 v1.5 instead of PSS", kManifest, Sign(key.get(), kManifest, RSA_PKCS1_PADDING)},
      {"a salt of 20 bytes", kManifest, Sign(key.get(), kManifest, RSA_PKCS1_PSS_PADDING, 20)},
      {"no base64", kManifest, "kein base64!"},
      {"two line ends", kManifest, Sign(key.get(), kManifest) + "\n\n"},
      {"nothing", kManifest, ""},
  };
  for (const auto& c : cases) {
    auto status = VerifyManifestSignature(line, c.manifest, c.signature);
    ASSERT_FALSE(status) << c.what;
    EXPECT_TRUE(status.IsCorruption()) << c.what << ": " << status.error();
  }
}

// Both functions must refuse the same key lines with the same kind of error. The signature comes
// from a sound key that is in none of the cases; it only fills the argument, since the key is
// checked before the signature is looked at.
TEST(ManifestSignature, RefusesKeysThatAreNotA2048BitRsaKey) {
  PKey small = NewKey(1024);
  PKey key = NewKey(2048);
  const std::string signature = Sign(key.get(), kManifest);
  // The rows stop at different checks in LoadKey: the 1024-bit key is read as RSA and fails on its
  // size, while the AAAA block decodes from base64 but holds no key.
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"1024 bits", KeyLine(small.get())},
      {"PEM without the outer base64", Pem(key.get())},
      {"base64 of something else", Base64Encode("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    auto checked = CheckPublicKeyLine(c.line);
    ASSERT_FALSE(checked) << c.what;
    EXPECT_TRUE(checked.IsInvalidArgument()) << c.what << ": " << checked.error();
    auto verified = VerifyManifestSignature(c.line, kManifest, signature);
    ASSERT_FALSE(verified) << c.what;
    EXPECT_TRUE(verified.IsInvalidArgument()) << c.what;
  }
}

}  // namespace
}  // namespace brevantis::update
