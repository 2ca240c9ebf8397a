/*
 * Looks for known English phrases in an error text and puts a German sentence before it. The table
 * is walked from top to bottom and the first phrase found anywhere in the text decides, so its
 * order is part of the behaviour.
 */
#include "transfer/connection_reason.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace brevantis::transfer {

namespace {

// True if part occurs anywhere in text, ignoring case: "timeout" is found by "Timeout". An empty
// part matches every non-empty text.
bool ContainsFolded(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
           // tolower is undefined for negative values, which the bytes of UTF-8 umlauts can be
           // where char is signed, hence the casts.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != text.end();
}

// The array size below must equal the number of entries: a spare one would have an empty phrase
// and match every non-empty text.
struct Cause {
  std::string_view english;
  std::string_view german;
};

// In the order a text is looked at: the more precise causes first.
constexpr std::array<Cause, 17> kCauses{{
    {"Connection refused", "Der Server nimmt keine Verbindung an. Stimmen Serveradresse und Port?"},
    {"Couldn't connect to server", "Der Server nimmt keine Verbindung an. Stimmen Serveradresse und Port?"},
    {"Name or service not known", "Die Serveradresse ist unbekannt. Bitte die Schreibweise prüfen."},
    {"Could not resolve host", "Die Serveradresse ist unbekannt. Bitte die Schreibweise prüfen."},
    {"Temporary failure in name resolution", "Die Serveradresse kann gerade nicht aufgelöst werden. Besteht eine Netzwerkverbindung?"},
    {"No route to host", "Der Server ist von hier aus nicht erreichbar."},
    {"Network is unreachable", "Das Netzwerk ist nicht erreichbar. Besteht eine Netzwerkverbindung?"},
    {"timed out", "Der Server antwortet nicht. Stimmen Serveradresse und Port, lässt eine Firewall die Verbindung zu?"},
    {"Timeout", "Der Server antwortet nicht. Stimmen Serveradresse und Port, lässt eine Firewall die Verbindung zu?"},
    {"Login incorrect", "Benutzername oder Passwort wurden nicht angenommen."},
    {"Login denied", "Benutzername oder Passwort wurden nicht angenommen."},
    {"Access denied", "Benutzername oder Passwort wurden nicht angenommen."},
    {"Authentication failed", "Benutzername oder Passwort wurden nicht angenommen."},
    {"authentication", "Benutzername oder Passwort wurden nicht angenommen."},
    {"Benutzer oder Passwort falsch", "Benutzername oder Passwort wurden nicht angenommen."},
    {"Connection reset", "Der Server hat die Verbindung unterbrochen."},
    {"certificate", "Das Zertifikat des Servers wurde nicht anerkannt."},
}};

}  // namespace

std::string GermanConnectionReason(std::string_view original) {
  const std::string text(original);
  for (const Cause& cause : kCauses) {
    // With "Login denied: bad certificate" the login entry wins, as "certificate" comes last.
    if (ContainsFolded(original, cause.english)) return std::string(cause.german) + " (" + text + ")";
  }
  // An empty original also ends here and stays empty.
  return text;
}

}  // namespace brevantis::transfer
