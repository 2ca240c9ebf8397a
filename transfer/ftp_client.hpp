// The uploader: connection settings and the client picked for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transfer/ftp_wrapper.hpp"
#include "transfer/host_keys.hpp"
#include "transfer/tls_hosts.hpp"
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
// checks host keys against knownHosts; the FTP client refuses a plain-text
// login to the servers in tlsHosts.
FTPClient NewFTPClient(std::shared_ptr<FTPConn> settings, const KnownHosts& knownHosts,
                       const TlsHosts& tlsHosts = {});

}  // namespace brevantis::transfer
