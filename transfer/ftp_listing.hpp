// Reading an FTP server's folder listing (the answer to LIST) and its time
// stamps.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "transfer/ftp_wrapper.hpp"

namespace brevantis::transfer {

// The files and folders of a listing in the Unix form most servers send
// ("-rw-r--r-- 1 owner group 1234 Dec 18 05:40 name"), by name. Times are
// read as UTC: "Mon DD HH:MM" (to the minute, in the year that puts it at
// most a day after now) or "Mon DD YYYY" (to the day). Lines in another
// form, links and the entries "." and ".." are left out.
std::map<std::string, RemoteFile> ParseUnixListing(const std::string& listing, int64_t now);

// An MDTM answer's time ("YYYYMMDDHHMMSS", fractions ignored) in seconds
// since 1970 (UTC); none where the text is no such time.
std::optional<int64_t> ParseMdtmTime(const std::string& text);

}  // namespace brevantis::transfer
