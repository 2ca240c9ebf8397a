// The upload of an image tree and the connection test, as CreateMets, the
// bound operations and the command line run them.
#pragma once

#include <functional>

#include "app/registry.hpp"
#include "app/run_result.hpp"
#include "generator/publication.hpp"
#include "core/events.hpp"
#include "core/result.hpp"
#include "transfer/ftp_client.hpp"
#include "transfer/upload.hpp"
#include "types/settings/config.hpp"

namespace brevantis {

class App;

// Checks the connection settings and opens the connection. Creates a
// session log first when the App has none. Notices of every function here
// go to ctx, the caller's front door.
// cancel, when given, stops the connecting as well.
Result<transfer::FTPClient> prepareFTP(App& app, const front_door::Context& ctx, const FileValues& settings,
                                       std::shared_ptr<const transfer::CancelSignal> cancel = nullptr);

// Publishes the configuration's image folder on the server below its
// remote path: the images the METS files list and each mets.xml, nothing
// else (what stays at home is logged once). Files the server holds
// unchanged are not sent again. Sends progress and stops on CancelFTP.
// Fails with the error of the transfer, including "Übertragung abgebrochen"
// (code kCancelled) after a cancel, and with "FTP-Upload mit Fehlern: …"
// when any file that belongs to the publication was skipped. parallel:
// connections storing files at once. outcome, when given, receives what
// was sent and every failure with its reason, also when the upload fails.
Status UploadFTP(App& app, const front_door::Context& ctx, const Config& config,
                 int parallel = transfer::kDefaultParallel, UploadOutcome* outcome = nullptr);

// What an upload of these settings would send now (the images the METS
// files list and the METS files, or with web derivatives those), and what
// stays at home, by name and file type. Reads the tree only; sends and logs
// nothing. No file is opened: neither the upload's search of every file for
// the password nor its look at each file's first bytes is made, which on an
// archive of 200,000 images would cost a read of every file. A file whose
// content is not what its name says is counted among those sent here and
// refused by the upload itself.
Result<Publication> PlanUpload(App& app, const FileValues& settings);

// Connects with these settings, checks the target folder (exists or can be
// made, a file can be stored there; nothing is left behind) and
// disconnects. On success the last notice names the folder: "Ziel auf dem
// Server: /abs/path". false (with the error as a notice) otherwise.
bool TestFTP(App& app, const front_door::Context& ctx, const FTPConn& settings);

// The same test for the settings dialog, which shows every outcome itself:
// {"ok", "reason", "warning"}; the reason is German, a system's or library's
// English text kept beside it in parentheses. Raises no notices.
Json TestConnection(App& app, const FTPConn& settings);

// Stops a running upload before its next file or folder.
void CancelFTP(App& app, const front_door::Context& ctx);

// What the server at these settings presents as SSH host key, and whether it
// is known: {"known", "changed", "type", "fingerprint"}. Sends no password.
Result<Json> GetHostKey(const FTPConn& settings);

// Trusts the server's key when it still presents exactly this fingerprint.
bool TrustHostKey(const front_door::Context& ctx, const FTPConn& settings, const std::string& fingerprint);

}  // namespace brevantis
