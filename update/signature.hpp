// Verification of a manifest's signature: RSA-PSS with SHA-256 (MGF1 with
// SHA-256, 32-byte salt) over the manifest's exact bytes, by the release key
// built into the program.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace brevantis::update {

// keyLine: the public key as built in, a SubjectPublicKeyInfo PEM of a
// 2048-bit RSA key encoded once more in base64 (one line of 604 characters).
// signatureFile: the contents of manifest.json.sig, standard base64 with an
// optional trailing newline. Fails unless the signature verifies.
Status VerifyManifestSignature(std::string_view keyLine, std::string_view manifest, std::string_view signatureFile);

// The key line is well formed (decodes to a 2048-bit RSA public key).
Status CheckPublicKeyLine(std::string_view keyLine);

}  // namespace brevantis::update
