// The embedded user interface as both front doors serve it: files by
// path, their content types, and the compressed forms stored beside them.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace brevantis::shell {

// Embedded files by their path below the asset root ("index.html",
// "assets/index.js").
using Assets = std::map<std::string, std::string_view>;

// A text asset's compressed forms are stored under its name plus these.
inline constexpr std::string_view kBrotliSuffix = ".br";
inline constexpr std::string_view kGzipSuffix = ".gz";

// The embedded file for a request path ("/", "/assets/x.js"); a route of
// the page ("/config", "/logs/<id>") gets index.html. Null when there is none.
const Assets::value_type* FindAsset(const Assets& assets, std::string_view requestPath);

// Whether an Accept-Encoding header admits the content coding (a name like
// "br" or "gzip"): listed, or covered by "*", with a weight above zero.
bool AcceptsEncoding(std::string_view header, std::string_view coding);

// The Content-Type of an embedded file, by its name.
std::string_view AssetMimeType(std::string_view path);

}  // namespace brevantis::shell
