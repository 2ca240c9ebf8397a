/*
 * Puts placeholders in the place of stored passwords in answers and turns them back into passwords
 * in arguments. Every function that looks into a JSON value does so through ForEachPassword, which
 * hands it each password together with the id around it. Only MaskPasswords needs that id, because
 * a placeholder already carries its own. The set MaskPasswords takes as sent has the form
 * PasswordsIn returns.
 */
#include "app/page_passwords.hpp"

namespace brevantis {
namespace {

constexpr const char* kPasswordKey = "ftppass";

bool IsPlaceholder(const std::string& text) { return text.starts_with(kStoredPasswordPrefix); }

// Calls visit(password node, id of the nearest configuration) for every
// string-valued password member inside value.
template <class J, class F>
void ForEachPassword(J& value, const std::string& id, F&& visit) {
  if (value.is_array()) {
    for (auto& element : value) ForEachPassword(element, id, visit);
    return;
  }
  if (!value.is_object()) return;
  std::string here = id;
  // Looked up before the members are walked, so the id holds for a password wherever it stands in
  // the object. Without a string id the outer one stays in force.
  if (auto own = value.find("id"); own != value.end() && own->is_string()) here = own->template get<std::string>();
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == kPasswordKey && it->is_string()) {
      visit(*it, here);
    } else {
      ForEachPassword(*it, here, visit);
    }
  }
}

}  // namespace

std::string StoredPasswordPlaceholder(std::string_view configId) {
  return std::string(kStoredPasswordPrefix) + std::string(configId);
}

bool HasPlaceholder(const nlohmann::json& value) {
  bool found = false;
  ForEachPassword(value, {}, [&](const nlohmann::json& pass, const std::string&) {
    found = found || IsPlaceholder(pass.get_ref<const std::string&>());
  });
  return found;
}

Status ResolvePlaceholders(const config::Store& store, nlohmann::json& value) {
  Status status = Status::Ok();
  ForEachPassword(value, {}, [&](nlohmann::json& pass, const std::string&) {
    const std::string& text = pass.get_ref<const std::string&>();
    // After the first failure the remaining placeholders are left alone, but those already
    // replaced stay replaced, so value is half resolved when an error is returned.
    if (!status || !IsPlaceholder(text)) return;
    const std::string id = text.substr(kStoredPasswordPrefix.size());
    // A bare prefix names no configuration and counts as not found without asking the store;
    // "gespeichertes-Passwort:id-a" asks for "id-a".
    auto stored = id.empty() ? Result<std::string>(Error::NotFound("")) : store.StoredPassword(id);
    if (!stored) {
      status = stored.IsNotFound()
                   ? Error::NotFound("Das gespeicherte FTP-Passwort ist nicht mehr vorhanden (die Konfiguration "
                                     "wurde entfernt). Bitte das Passwort neu eingeben.")
                   : stored.error_value();
      return;
    }
    pass = *stored;
  });
  return status;
}

std::set<std::string> PasswordsIn(const nlohmann::json& value) {
  std::set<std::string> passwords;
  ForEachPassword(value, {}, [&](const nlohmann::json& pass, const std::string&) {
    const std::string& text = pass.get_ref<const std::string&>();
    if (!text.empty()) passwords.insert(text);
  });
  return passwords;
}

void MaskPasswords(nlohmann::ordered_json& answer, const std::set<std::string>& sent) {
  ForEachPassword(answer, {}, [&](nlohmann::ordered_json& pass, const std::string& id) {
    const std::string& text = pass.get_ref<const std::string&>();
    // An empty password stays empty, which shows the page that none is stored.
    if (text.empty() || IsPlaceholder(text) || sent.contains(text)) return;
    pass = StoredPasswordPlaceholder(id);
  });
}

}  // namespace brevantis
