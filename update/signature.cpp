/*
 * Turns the key line into an OpenSSL key and checks manifest signatures with it. Both public
 * functions load the key through LoadKey, so they accept the same key lines. The kind of error
 * tells what failed: InvalidArgument stands for the key line, Corruption for the signature,
 * IOError for OpenSSL's setup.
 */
#include "update/signature.hpp"

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "base/base64.hpp"

namespace brevantis::update {
namespace {

// Required exactly, not taken from the signature: one made with a 20-byte salt is refused.
constexpr int kSaltLength = 32;
constexpr int kKeyBits = 2048;

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Result<PKey> LoadKey(std::string_view keyLine) {
  auto pem = Base64Decode(keyLine);
  if (!pem) return Error::InvalidArgument("Der Release-Schlüssel ist nicht Base64-kodiert");
  // The BIO reads pem's bytes in place without copying them, so pem has to outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), &BIO_free);
  PKey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
  if (!key) return Error::InvalidArgument("Der Release-Schlüssel ist kein öffentlicher Schlüssel im PEM-Format");
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key.get()) != kKeyBits)
    return Error::InvalidArgument("Der Release-Schlüssel ist kein RSA-Schlüssel mit 2048 Bit");
  return key;
}

}  // namespace

Status CheckPublicKeyLine(std::string_view keyLine) {
  auto key = LoadKey(keyLine);
  return key ? Status::Ok() : Status(key.error_value());
}

Status VerifyManifestSignature(std::string_view keyLine, std::string_view manifest, std::string_view signatureFile) {
  auto key = LoadKey(keyLine);
  if (!key) return key.error_value();
  // Takes off one line end at most. CRLF is tested first, since removing only the newline would
  // leave the carriage return in the base64 text.
  if (signatureFile.size() >= 2 && signatureFile.substr(signatureFile.size() - 2) == "\r\n") {
    signatureFile.remove_suffix(2);
  } else if (!signatureFile.empty() && signatureFile.back() == '\n') {
    signatureFile.remove_suffix(1);
  }
  auto signature = Base64Decode(signatureFile);
  if (!signature) return Error::Corruption("Die Signatur der Release-Beschreibung ist nicht Base64-kodiert");

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;  // owned by md
  // The order matters: the init call supplies pctx, and OpenSSL accepts a salt length only once
  // the padding is PSS.
  if (!md || EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, key->get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, kSaltLength) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) != 1)
    return Error::IOError("Die Signaturprüfung lässt sich nicht vorbereiten");
  const int verified = EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                                        signature->size(), reinterpret_cast<const unsigned char*>(manifest.data()),
                                        manifest.size());
  // Only 1 means verified; 0 is a mismatch and other values are errors, so a plain test for
  // non-zero would accept failures.
  if (verified != 1) return Error::Corruption("Die Signatur der Release-Beschreibung stimmt nicht");
  return Status::Ok();
}

}  // namespace brevantis::update
