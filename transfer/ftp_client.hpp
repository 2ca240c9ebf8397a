// The uploader: connection settings and the client picked for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transfer/ftp_wrapper.hpp"
#include "transfer/host_keys.hpp"
#include "types/settings/file_values.hpp"

namespace brevantis::transfer {

// The port text read as a decimal integer (optional sign, digits, nothing
// else); 21 where it is not such a number, for FTP and SFTP alike.
int64_t ParsePort(const std::string& text);

struct FTPClient {
  std::shared_ptr<FTPConn> Conn;
  std::unique_ptr<FTPWrapper> Connector;
};

// Picks SFTP or FTP from the settings; opens no connection. The SFTP client
// checks host keys against knownHosts.
FTPClient NewFTPClient(std::shared_ptr<FTPConn> settings, const KnownHosts& knownHosts);

}  // namespace brevantis::transfer
