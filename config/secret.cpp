/*
 * Seals a clear text under a key file of the user and opens it again. Protect loads or creates the
 * key, draws a nonce and fills one buffer with nonce, ciphertext and tag; Reveal chooses the
 * associated data by the marker and takes the same layout apart. The key file is the state both
 * share: it is read anew for each value that needs it, and only Protect may create it.
 */
#include "config/secret.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "config/user_dirs.hpp"
#include "core/platform.hpp"

namespace brevantis::secret {
namespace {

constexpr std::size_t kKeySize = 32;
// Twelve bytes is the nonce length OpenSSL's GCM assumes by default, so neither direction sets it.
// The stored layout depends on these sizes: with others, existing values no longer open.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Ties a ciphertext to its purpose, so that it cannot be passed off as
// another secret; the bound form adds the configuration's identifier.
constexpr std::string_view kUnboundContext = "brevantis ftppass v1";
// Both contexts enter the tag computation; changing one byte makes the values sealed under it fail
// to open.
constexpr std::string_view kBoundContext = "brevantis ftppass v2";

// The NUL byte marks where the fixed part ends and the identifier begins. "id-1" gives 20 + 1 + 4
// = 25 bytes, so the length must come from size(), not from a C string.
std::string BoundContext(std::string_view boundTo) {
  std::string context(kBoundContext);
  context += '\0';
  context += boundTo;
  return context;
}
constexpr const char* kKeyFileName = "secret.key";

using Key = std::array<unsigned char, kKeySize>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Result<std::filesystem::path> KeyPath() {
  auto dir = config::ProgramConfigDir();
  if (!dir) return dir;
  return *dir / kKeyFileName;
}

Result<Key> ReadKey(const std::filesystem::path& path) {
  const std::string name = platform::PathToUtf8(path);
  auto file = platform::OpenFile(name, {});
  if (!file) return file.error_value();
  Key key{};
  // One byte more than a key, so that a longer file reads as 33 bytes and is refused instead of
  // being cut to fit.
  unsigned char buffer[kKeySize + 1];
  auto n = platform::ReadAt(*file, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
  (void)platform::CloseFile(*file);
  if (!n) return n.error_value();
  if (*n != kKeySize) return Error::Corruption(name + ": kein gültiger Schlüssel");  // exactly size bytes
  std::copy(buffer, buffer + kKeySize, key.begin());
  return key;
}

// The user's key, made on first use. A new key is written to a private
// temporary file and published in place, so that two processes starting at
// once agree on one key and nobody reads a half-written file.
Result<Key> LoadOrCreateKey() {
  auto path = KeyPath();
  if (!path) return path.error_value();
  std::error_code ec;
  // A key file that is there but unreadable or of the wrong size is an error, not a reason to make
  // a new key: that would leave the values sealed under the old one unreadable.
  if (std::filesystem::exists(*path, ec)) return ReadKey(*path);

  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return Error::IOError(platform::PathToUtf8(path->parent_path()) + ": " + ec.message());
  platform::MakeFolderPrivate(platform::PathToUtf8(path->parent_path()));

  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return Error::IOError("Zufallszahlen nicht verfügbar");
  // Six random bytes become twelve hex digits, which gives each process a temporary file of its
  // own.
  unsigned char suffix[6];
  if (RAND_bytes(suffix, sizeof suffix) != 1) return Error::IOError("Zufallszahlen nicht verfügbar");
  const std::string target = platform::PathToUtf8(*path);
  std::string temp = target + ".";
  temp += HexLower(suffix, sizeof suffix);
  auto file = platform::OpenFile(temp, {.write = true, .create = true, .exclusive = true, .mode = 0600});
  if (!file) return file.error_value();
  Status written = platform::WriteAt(*file, reinterpret_cast<const char*>(key.data()), key.size(), 0);
  // Synced before the file gets its final name, so that the name does not stand for data still
  // unwritten.
  if (written) written = platform::SyncData(*file);
  (void)platform::CloseFile(*file);
  if (!written) {
    std::filesystem::remove(platform::PathFromUtf8(temp), ec);
    return written.error_value();
  }
  if (Status published = platform::PublishFile(temp, target); !published) {
    // The key made here is dropped for the one already published; a value sealed with it could not
    // be opened later.
    if (published.IsExists()) return ReadKey(*path);  // another process was first
    return published.error_value();
  }
  return key;
}

}  // namespace

// Looks only at the prefix. The markers part at ':' and '+' after "aes256gcm", so neither is a
// prefix of the other and Reveal can tell them apart with one test.
bool IsProtected(std::string_view stored) { return stored.starts_with(kProtectedMarker) || stored.starts_with(kUnboundMarker); }

Result<std::string> Protect(std::string_view clear, std::string_view boundTo) {
  const std::string context = BoundContext(boundTo);
  // Returns before the key is loaded, so that an empty password creates no key file.
  if (clear.empty()) return std::string();
  auto key = LoadOrCreateKey();
  if (!key) return key.error_value();

  // GCM ciphertext is as long as its clear text: "pw" takes 12 + 2 + 16 = 30 bytes, 40 characters
  // in base64.
  std::string sealed(kNonceSize + clear.size() + kTagSize, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  auto* body = nonce + kNonceSize;
  // Drawn anew for each call, since GCM loses its protection when a nonce repeats under the same
  // key.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return Error::IOError("Zufallszahlen nicht verfügbar");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0;
  int total = 0;
  // The order is fixed: associated data (no output buffer) before the text, and the tag only after
  // the final step. total keeps the length written, because the final call overwrites n.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(context.data()),
                        static_cast<int>(context.size())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), body, &n, reinterpret_cast<const unsigned char*>(clear.data()),
                        static_cast<int>(clear.size())) == 1 &&
      (total = n, EVP_EncryptFinal_ex(ctx.get(), body + total, &n) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), body + clear.size()) == 1;
  if (!ok) return Error::IOError("Verschlüsselung fehlgeschlagen");
  return std::string(kProtectedMarker) + Base64Encode(sealed);
}

Result<std::string> Reveal(std::string_view stored, std::string_view boundTo) {
  if (!IsProtected(stored)) return std::string(stored);
  const bool bound = stored.starts_with(kProtectedMarker);
  const std::string context = bound ? BoundContext(boundTo) : std::string(kUnboundContext);
  auto sealed = Base64Decode(stored.substr(bound ? kProtectedMarker.size() : kUnboundMarker.size()));
  if (!sealed) return Error::Corruption("ungültige Kodierung");
  // Exactly 28 bytes would be an empty ciphertext. Anything shorter would make the subtraction for
  // size below wrap around.
  if (sealed->size() < kNonceSize + kTagSize) return Error::Corruption("geschützter Wert ist zu kurz");
  auto path = KeyPath();
  if (!path) return path.error_value();
  // Reads without creating: a fresh key could not open an existing value, and the missing one
  // would go unnoticed.
  auto key = ReadKey(*path);
  if (!key) return key.error_value();

  auto* nonce = reinterpret_cast<unsigned char*>(sealed->data());
  auto* body = nonce + kNonceSize;
  const std::size_t size = sealed->size() - kNonceSize - kTagSize;
  std::string clear(size, '\0');
  auto* out = reinterpret_cast<unsigned char*>(clear.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0;
  // The tag must be set before the final step, which compares it. clear is already filled by then,
  // but unverified, so it is returned only when the whole chain succeeds.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(context.data()),
                        static_cast<int>(context.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out, &n, body, static_cast<int>(size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), body + size) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + n, &n) == 1;
  // A failed tag does not tell a wrong key from altered bytes or another identifier, hence one
  // message naming the possible causes.
  if (!ok)
    return Error::Corruption(bound ? "der Schlüssel passt nicht zum gespeicherten Wert, oder der Wert gehört zu einer anderen Konfiguration"
                                   : "der Schlüssel passt nicht zum gespeicherten Wert");
  return clear;
}

}  // namespace brevantis::secret
