/*
 * Turns request paths into embedded files and settles how they are labelled and encoded. A path is
 * matched against the asset map first and falls back to index.html only when it looks like a page
 * route. The entry found carries its own key, from which a caller can take the content type, so a
 * route answered with index.html is still labelled as HTML.
 */
#include "shell/assets.hpp"

#include <string>

namespace brevantis::shell {

std::string_view AssetMimeType(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
      {".svg", "image/svg+xml"},             {".png", "image/png"},
      {".ico", "image/x-icon"},              {".woff2", "font/woff2"},
      {".woff", "font/woff"},                {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The comparison is case-sensitive and looks only at the end of the name, so "a.json" does not
  // match ".js".
  for (const auto& [ext, type] : kTypes)
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return type;
  return "application/octet-stream";
}

const Assets::value_type* FindAsset(const Assets& assets, std::string_view requestPath) {
  std::string path(requestPath.substr(requestPath.starts_with('/') ? 1 : 0));
  if (path.empty()) path = "index.html";
  // The compressed copies made at build time are a form of their file, sent
  // only as its Content-Encoding, never as files of their own.
  for (std::string_view suffix : {kBrotliSuffix, kGzipSuffix})
    if (path.ends_with(suffix) && assets.contains(path.substr(0, path.size() - suffix.size()))) return nullptr;
  if (auto it = assets.find(path); it != assets.end()) return &*it;
  const auto slash = path.rfind('/');
  // Only a dot in the last segment marks a file: "/assets/x.js" without an entry gives null, so a
  // missing script is not answered with HTML, while "/v1.2/config" still counts as a route.
  const bool looksLikeFile = path.find('.', slash == std::string::npos ? 0 : slash) != std::string::npos;
  if (looksLikeFile || path.starts_with("api/")) return nullptr;
  auto index = assets.find("index.html");
  return index == assets.end() ? nullptr : &*index;
}

bool AcceptsEncoding(std::string_view header, std::string_view coding) {
  bool byWildcard = false;
  size_t pos = 0;
  // Using <= lets an empty header pass through once as an empty item; pos then moves past the end
  // and stops the loop.
  while (pos <= header.size()) {
    size_t end = header.find(',', pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view item = header.substr(pos, end - pos);
    pos = end + 1;
    const size_t semi = item.find(';');
    std::string_view name = item.substr(0, semi);
    auto trim = [](std::string_view v) {
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
      return v;
    };
    name = trim(name);
    // "q=0" refuses a coding; any other weight accepts it.
    bool refused = false;
    if (semi != std::string_view::npos) {
      std::string_view params = item.substr(semi + 1);
      while (!params.empty()) {
        const size_t next = params.find(';');
        std::string_view param = trim(params.substr(0, next));
        params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
        if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
          std::string_view q = trim(param.substr(2));
          // A weight made only of zeros and dots refuses, so "0" and "0.000" do, while "0.5" does
          // not.
          refused = !q.empty() && q.find_first_not_of("0.") == std::string_view::npos;
        }
      }
    }
    auto same = [](std::string_view a, std::string_view b) {
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
             });
    };
    // A coding listed by name decides at once, wherever "*" stands: "*, br;q=0" refuses br but
    // admits gzip.
    if (same(name, coding)) return !refused;
    if (name == "*") byWildcard = !refused;
  }
  return byWildcard;
}

}  // namespace brevantis::shell
