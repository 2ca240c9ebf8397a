// Protection of the transfer password inside stored configurations.
//
// The password is encrypted with AES-256-GCM under a random key of the user,
// kept in <ProgramConfigDir>/secret.key (mode 0600). A protected value is
// the marker kProtectedMarker followed by base64(nonce | ciphertext | tag),
// so a clear password written before protection existed is still told
// apart and read as it is.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brevantis::secret {

inline constexpr std::string_view kProtectedMarker = "protected:aes256gcm:";

bool IsProtected(std::string_view stored);

// The protected form of a clear password; the empty text stays empty.
// Creates the user's key on first use.
Result<std::string> Protect(std::string_view clear);

// The clear password of a stored value. A value without the marker is
// already clear. Fails when the key is missing or does not fit (a database
// copied from another account) or the value was altered.
Result<std::string> Reveal(std::string_view stored);

}  // namespace brevantis::secret
