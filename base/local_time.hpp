// The local-time texts of stored records. Month names are English whatever
// the process locale says, since stored texts must not change with it.
#pragma once

#include <ctime>
#include <string>

namespace brevantis::timefmt {

// The current local time, broken down.
std::tm LocalNow();

// "2024.03.04 09:05:03": the date of a session log; sorts like the time.
std::string SessionDate(const std::tm& t);
// "04 Mar 24 09:05 CET": RFC 822 with two-digit year and zone abbreviation.
std::string Rfc822(const std::tm& t);
// "2024-03-04_09_05_03": the stamp in a dump's file name.
std::string FileStamp(const std::tm& t);
// "2024/03/04 09:05:03": the prefix of a dated diagnostic line.
std::string LogPrefix(const std::tm& t);

// A stored time as listings show it: "2024-03-04 09:05:03" in local time.
// Takes a session date (already local) and the RFC 822 form of a saving
// time, whose zone is UTC, a numeric offset or the local zone's name (the
// minute form has no seconds: ":00"). Any other text comes back unchanged.
std::string ListingTime(const std::string& stored);

}  // namespace brevantis::timefmt
