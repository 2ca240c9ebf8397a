// Stored transfer passwords never reach the page (the window's or the
// browser's): answers carry a placeholder instead, which names the
// configuration the password belongs to. A call that brings a placeholder
// back gets that configuration's stored password on the backend side, so
// saving without typing keeps the stored password and a connection test of
// a stored configuration uses it. Only a password the person typed travels
// from the page to the backend. The command line's `call` is not a page and
// keeps its answers.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/store.hpp"
#include "core/result.hpp"

namespace brevantis {

inline constexpr std::string_view kStoredPasswordPrefix = "gespeichertes-Passwort:";

// The placeholder for the password stored with the configuration configId.
std::string StoredPasswordPlaceholder(std::string_view configId);

// Whether any password member of value is a placeholder.
bool HasPlaceholder(const nlohmann::json& value);

// Replaces every placeholder among value's passwords with the stored clear
// password of the configuration it names; fails, in German, when one cannot
// be read (the configuration is gone, its password cannot be decrypted).
Status ResolvePlaceholders(const config::Store& store, nlohmann::json& value);

// The non-empty passwords among value's members.
std::set<std::string> PasswordsIn(const nlohmann::json& value);

// Replaces every non-empty password of an answer with the placeholder of
// the configuration around it (the nearest object with an "id"), except one
// that the page sent itself (sent) and one that is a placeholder already.
void MaskPasswords(nlohmann::ordered_json& answer, const std::set<std::string>& sent);

}  // namespace brevantis
