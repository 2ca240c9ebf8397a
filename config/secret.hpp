// Protection of the transfer password inside stored configurations.
//
// The password is encrypted with AES-256-GCM under a random key of the user,
// kept in <ProgramConfigDir>/secret.key (mode 0600). A protected value is
// a marker followed by base64(nonce | ciphertext | tag), so a clear
// password written before protection existed is still told apart and read
// as it is. The ciphertext is bound to the identifier of the configuration
// that holds it (associated data): moved into another configuration, it no
// longer decrypts. Values written before that binding (kUnboundMarker)
// still decrypt; the next save writes them bound.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brevantis::secret {

inline constexpr std::string_view kProtectedMarker = "protected:aes256gcm+id:";
inline constexpr std::string_view kUnboundMarker = "protected:aes256gcm:";

bool IsProtected(std::string_view stored);

// The protected form of a clear password, bound to boundTo (the
// configuration's identifier); the empty text stays empty. Creates the
// user's key on first use.
Result<std::string> Protect(std::string_view clear, std::string_view boundTo);

// The clear password of a stored value held by the configuration boundTo.
// A value without a marker is already clear. Fails when the key is missing
// or does not fit (a database copied from another account), the value was
// altered or it was protected for another configuration.
Result<std::string> Reveal(std::string_view stored, std::string_view boundTo);

}  // namespace brevantis::secret
