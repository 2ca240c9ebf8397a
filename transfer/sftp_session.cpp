/*
 * Speaks the client side of SFTP version 3 over an SSH connection: requests go out as
 * length-prefixed packets with an id, and replies are matched back to them by that id. Start has
 * to run before other requests. Single requests send and then wait in Await, while StatMany and
 * Store keep many requests under way at once. They share the bytes received so far, the replies
 * that came before their turn (early_) and the file opened ahead (prepared_). A failure that
 * leaves the two sides out of step sets broken_, whereas a plain refusal by the server leaves the
 * session usable.
 */
#include "transfer/sftp_session.hpp"

#include <map>
#include <optional>
#include <vector>

namespace brevantis::transfer {
namespace {

// Packet types as numbered by SFTP version 3; those from 101 up are replies.
enum : uint8_t {
  kInit = 1,
  kVersion = 2,
  kOpen = 3,
  kClose = 4,
  kWrite = 6,
  kRemove = 13,
  kMkdir = 14,
  kRmdir = 15,
  kRealpath = 16,
  kStat = 17,
  kStatus = 101,
  kHandle = 102,
  kName = 104,
  kAttrs = 105,
};
constexpr uint32_t kOk = 0;
constexpr uint32_t kNoSuchFile = 2;
constexpr uint32_t kOpenWrite = 0x02, kOpenCreate = 0x08, kOpenTruncate = 0x10, kOpenExclusive = 0x20;
// Each bit says that its field is present in an attributes block; absent fields take no space.
constexpr uint32_t kAttrSize = 0x01, kAttrUidGid = 0x02, kAttrPermissions = 0x04, kAttrTimes = 0x08;
constexpr uint32_t kModeTypeMask = 0170000, kModeFolder = 0040000;
// Stat requests sent ahead of their answers at most.
constexpr size_t kStatWindow = 256;
// Data in one write: below the 32 KB every server must take, and small
// enough that the request with its header fits one SSH packet (libssh2
// sends at most 32700 bytes in one).
constexpr size_t kWriteChunk = 32 * 1024 - 256;
// Replies longer than this are no answer to anything this client asks.
constexpr uint32_t kMaxReply = 256 * 1024;

// Big-endian, as SFTP sends all its integers: 258 goes out as the bytes 0, 0, 1, 2.
void PutU32(std::string& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out.append(bytes, 4);
}
void PutU64(std::string& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v >> 32));
  PutU32(out, static_cast<uint32_t>(v));
}
void PutString(std::string& out, const std::string& s) {
  PutU32(out, static_cast<uint32_t>(s.size()));
  out += s;
}
uint32_t GetU32(const std::string& in, size_t at);
uint64_t GetU64(const std::string& in, size_t at) {
  return static_cast<uint64_t>(GetU32(in, at)) << 32 | GetU32(in, at + 4);
}
uint32_t GetU32(const std::string& in, size_t at) {
  // A body that ends too soon yields 0 instead of a read past its end.
  if (at + 4 > in.size()) return 0;
  // Without the step through unsigned char, a byte such as 0xFF could be sign-extended and would
  // set all the higher bits.
  return static_cast<uint32_t>(static_cast<unsigned char>(in[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(in[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(in[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(in[at + 3]));
}
// A string field at `at`; empty where the body is too short.
std::string GetString(const std::string& in, size_t at) {
  const uint32_t length = GetU32(in, at);
  if (at + 4 + length > in.size()) return {};
  return in.substr(at + 4, length);
}

// The size, modification time and kind in an attributes field.
RemoteFile ParseAttrs(const std::string& in, size_t at) {
  RemoteFile file;
  const uint32_t flags = GetU32(in, at);
  at += 4;
  if (flags & kAttrSize) {
    file.size = GetU64(in, at);
    at += 8;
  }
  if (flags & kAttrUidGid) at += 8;
  if (flags & kAttrPermissions) {
    // The upper mode bits hold the file type: 0040755 masked with 0170000 leaves 0040000, a
    // folder.
    file.folder = (GetU32(in, at) & kModeTypeMask) == kModeFolder;
    at += 4;
  }
  if (flags & kAttrTimes) {
    // The access time comes first, so the modification time is four bytes further on.
    file.mtime = static_cast<int64_t>(GetU32(in, at + 4));
    file.mtimePrecision = 1;
  }
  return file;
}

// A request's packet: length, type, id and the payload.
std::string Packet(uint8_t type, uint32_t id, const std::string& payload) {
  std::string packet;
  packet.reserve(9 + payload.size());
  // The length does not count its own four bytes: type (1) and id (4) make the 5, and with the
  // length field itself the packet takes 9 bytes plus the payload.
  PutU32(packet, static_cast<uint32_t>(5 + payload.size()));
  packet += static_cast<char>(type);
  PutU32(packet, id);
  packet += payload;
  return packet;
}

// Attributes that set the permission bits only.
void PutMode(std::string& out, uint32_t mode) {
  PutU32(out, kAttrPermissions);
  PutU32(out, mode);
}

// Path, open flags and attributes, in the order the open request needs; the mode matters where the
// open creates the file.
std::string OpenPayload(const std::string& path, uint32_t flags) {
  std::string payload;
  PutString(payload, path);
  PutU32(payload, flags);
  PutMode(payload, 0644);
  return payload;
}

std::string PathWithMode(const std::string& path, uint32_t mode) {
  std::string payload;
  PutString(payload, path);
  PutMode(payload, mode);
  return payload;
}

}  // namespace

// The user's text for a status code, with the server's own words added where it sent some: code 3
// with "denied" gives "Zugriff verweigert (SFTP-Server: denied)". Codes without a text here are
// shown by number.
std::string SftpStatusText(uint32_t code, const std::string& serverMessage) {
  std::string text;
  switch (code) {
    case 1: text = "Dateiende erreicht"; break;
    case 2: text = "Datei oder Ordner nicht vorhanden"; break;
    case 3: text = "Zugriff verweigert"; break;
    case 4: text = "Der Server meldet einen Fehler"; break;
    case 5: text = "Ungültige Anfrage"; break;
    case 8: text = "Vom Server nicht unterstützt"; break;
    default: text = "Fehler " + std::to_string(code) + " des Servers"; break;
  }
  return serverMessage.empty() ? text : text + " (SFTP-Server: " + serverMessage + ")";
}

// After a failed send the server may hold part of a packet, so nothing sent later could be
// understood; hence broken_, which SFTP::DropIfBroken reads to end the connection.
Status SftpSession::Send(const std::string& packet) {
  Status sent = ssh_.Send(packet.data(), packet.size());
  if (!sent) broken_ = true;
  return sent;
}

// Returns the next whole reply in order of arrival, whatever its id. The stream has no packet
// borders: one read may bring half a reply or several, so what is left over stays in received_ for
// the next call.
Result<SftpSession::Reply> SftpSession::Receive() {
  char buffer[64 * 1024];
  for (;;) {
    if (received_.size() >= 4) {
      const uint32_t length = GetU32(received_, 0);
      // Type and id already take 5 bytes, so a shorter length cannot be a reply. The upper bound
      // keeps a wrong length from making received_ grow without end, and keeps 4 + length below
      // from overflowing.
      if (length < 5 || length > kMaxReply) {
        broken_ = true;
        return Error::IOError("Ungültige Antwort des SFTP-Servers");
      }
      if (received_.size() >= 4 + length) {
        // The body starts at byte 9, after length, type and id; a length of 12 therefore leaves a
        // body of 7 bytes.
        Reply reply{static_cast<uint8_t>(received_[4]), GetU32(received_, 5), received_.substr(9, length - 5)};
        received_.erase(0, 4 + length);
        return reply;
      }
    }
    auto got = ssh_.Receive(buffer, sizeof buffer);
    if (!got) {
      broken_ = true;
      return got.error_value();
    }
    received_.append(buffer, *got);
  }
}

// Waits for the reply to one request. Replies to others that arrive meanwhile are kept in early_,
// so requests may be awaited in another order than the server answers them; early_ has to be
// searched first, since a reply kept there will not arrive again.
Result<SftpSession::Reply> SftpSession::Await(uint32_t id) {
  if (auto it = early_.find(id); it != early_.end()) {
    Reply reply = std::move(it->second);
    early_.erase(it);
    return reply;
  }
  for (;;) {
    auto reply = Receive();
    if (!reply || reply->id == id) return reply;
    early_.emplace(reply->id, std::move(*reply));
  }
}

// The greeting has no id: 5 bytes follow the length, the type and the version number 3. The
// server's version stands where other replies have their id, so the answer is taken with Receive
// and not looked up with Await.
Status SftpSession::Start() {
  std::string init;
  PutU32(init, 5);
  init += static_cast<char>(kInit);
  PutU32(init, 3);
  if (Status sent = Send(init); !sent) return sent;
  auto reply = Receive();
  if (!reply) return reply.error_value();
  if (reply->type != kVersion) {
    broken_ = true;
    return Error::IOError("Der Server spricht kein SFTP");
  }
  return {};
}

// Sends a request that is answered by a bare status and waits for it; `what` names the action in
// the error. A reply of another type marks the session broken, a refusal does not.
Status SftpSession::Simple(uint8_t type, uint32_t id, const std::string& payload, const std::string& what) {
  if (Status sent = Send(Packet(type, id, payload)); !sent) return sent;
  auto reply = Await(id);
  if (!reply) return reply.error_value();
  if (reply->type != kStatus) {
    broken_ = true;
    return Error::IOError("Unerwartete Antwort des SFTP-Servers auf " + what);
  }
  // A status body holds the code in its first four bytes and the server's message as a string
  // after it.
  if (const uint32_t code = GetU32(reply->body, 0); code != kOk)
    return Error::IOError(what + ": " + SftpStatusText(code, GetString(reply->body, 4)));
  return {};
}

Status SftpSession::MakeDir(const std::string& path) {
  return Simple(kMkdir, NextId(), PathWithMode(path, 0755), "Ordner " + path + " anlegen");
}

Status SftpSession::Remove(const std::string& path) {
  std::string payload;
  PutString(payload, path);
  return Simple(kRemove, NextId(), payload, "Datei " + path + " löschen");
}

// Three outcomes: a size, an empty optional where the server knows no such file, and an error
// where it cannot be told. SFTP::Exists relies on that difference.
Result<std::optional<uint64_t>> SftpSession::Size(const std::string& path) {
  const uint32_t id = NextId();
  std::string payload;
  PutString(payload, path);
  if (Status sent = Send(Packet(kStat, id, payload)); !sent) return sent.error_value();
  auto reply = Await(id);
  if (!reply) return reply.error_value();
  if (reply->type == kAttrs) {
    const bool sized = GetU32(reply->body, 0) & kAttrSize;
    // The file exists but the server gave no size. UINT64_MAX keeps it apart from an empty file,
    // which SFTP::RemovePartial would delete.
    return std::optional<uint64_t>(sized ? GetU64(reply->body, 4) : UINT64_MAX);
  }
  const uint32_t code = GetU32(reply->body, 0);
  if (reply->type == kStatus && code == kNoSuchFile) return std::optional<uint64_t>();
  if (reply->type != kStatus) {
    broken_ = true;
    return Error::IOError("Unerwartete Antwort des SFTP-Servers");
  }
  return Error::IOError(SftpStatusText(code, GetString(reply->body, 4)));
}

// Results stand in the order of `paths`, with an empty entry for a path that does not exist. Any
// other refusal fails the whole call.
Result<std::vector<std::optional<RemoteFile>>> SftpSession::StatMany(const std::vector<std::string>& paths) {
  std::vector<std::optional<RemoteFile>> files(paths.size());
  std::vector<uint32_t> ids(paths.size());
  size_t sent = 0;
  for (size_t done = 0; done < paths.size(); ++done) {
    // A sliding window: the first pass sends up to 256 requests, and each answer taken lets one
    // more go. For 300 paths, 0 to 255 go out at first and path 256 once the answer for path 0 is
    // in.
    for (; sent < paths.size() && sent < done + kStatWindow; ++sent) {
      ids[sent] = NextId();
      std::string payload;
      PutString(payload, paths[sent]);
      if (Status ok = Send(Packet(kStat, ids[sent], payload)); !ok) return ok.error_value();
    }
    auto reply = Await(ids[done]);
    if (!reply) return reply.error_value();
    if (reply->type == kAttrs) {
      files[done] = ParseAttrs(reply->body, 0);
    } else if (reply->type != kStatus) {
      broken_ = true;
      return Error::IOError("Unerwartete Antwort des SFTP-Servers");
    } else if (const uint32_t code = GetU32(reply->body, 0); code != kNoSuchFile) {
      // Every answer still due is read first, so that the session stays in step.
      for (size_t rest = done + 1; rest < sent; ++rest)
        if (auto late = Await(ids[rest]); !late) return late.error_value();
      return Error::IOError(paths[done] + ": " + SftpStatusText(code, GetString(reply->body, 4)));
    }
  }
  return files;
}

Result<std::string> SftpSession::RealPath(const std::string& path) {
  const uint32_t id = NextId();
  std::string payload;
  PutString(payload, path);
  if (Status sent = Send(Packet(kRealpath, id, payload)); !sent) return sent.error_value();
  auto reply = Await(id);
  if (!reply) return reply.error_value();
  // A name reply starts with the count of entries, and the first name follows as a string at byte
  // 4.
  if (reply->type == kName && GetU32(reply->body, 0) >= 1) return GetString(reply->body, 4);
  if (reply->type != kStatus) {
    broken_ = true;
    return Error::IOError("Unerwartete Antwort des SFTP-Servers");
  }
  return Error::IOError(path + ": " + SftpStatusText(GetU32(reply->body, 0), GetString(reply->body, 4)));
}

Status SftpSession::RemoveDir(const std::string& path) {
  std::string payload;
  PutString(payload, path);
  return Simple(kRmdir, NextId(), payload, "Ordner " + path + " löschen");
}

// Takes the answer to the open sent ahead by Store; prepared_ must be set. It is cleared before
// the wait, so that a failure does not leave an id behind that is awaited twice.
Result<std::optional<std::string>> SftpSession::TakePrepared() {
  const Opening opening = *prepared_;
  prepared_.reset();
  auto reply = Await(opening.id);
  if (!reply) return reply.error_value();
  if (reply->type == kHandle) return std::optional<std::string>(GetString(reply->body, 0));
  if (reply->type == kStatus) return std::optional<std::string>();  // exists (or refused): opened again in order
  broken_ = true;
  return Error::IOError("Unerwartete Antwort des SFTP-Servers");
}

// Undoes an open ahead whose file will not be stored next. The open was exclusive, so a handle
// proves that this session created the file, and removing it cannot hit one that was there before.
Status SftpSession::DropPrepared() {
  if (!prepared_) return {};
  const std::string path = prepared_->path;
  auto handle = TakePrepared();
  if (!handle) return handle.error_value();
  if (!*handle) return {};  // nothing was created
  std::string closing;
  PutString(closing, **handle);
  const uint32_t closeId = NextId();
  if (Status sent = Send(Packet(kClose, closeId, closing)); !sent) return sent;
  // Sent before the answer to the close is read; should that answer come first, Remove leaves it
  // in early_, where the Await below finds it.
  const Status removed = Remove(path);
  if (auto closed = Await(closeId); !closed) return closed.error_value();
  return removed;
}

// Writes `data` to `path` without waiting for each write to be confirmed, with about inFlightBytes
// unconfirmed at most. `next`, if not empty, is opened ahead so that the following Store can begin
// without waiting a round trip for its handle.
Status SftpSession::Store(const std::string& path, DataSource& data, size_t inFlightBytes, const std::string& next) {
  std::optional<std::string> handle;
  if (prepared_ && prepared_->path != path) {
    // A refused removal of the other file does not stop this upload; only a broken session does.
    if (Status dropped = DropPrepared(); !dropped && broken_) return dropped;
  }
  if (prepared_) {
    auto taken = TakePrepared();
    if (!taken) return taken.error_value();
    handle = *taken;
  }
  // Reached without a file opened ahead, or where that exclusive open was refused, as for an
  // existing file. This open truncates, so old content does not remain behind shorter new data.
  if (!handle) {
    const uint32_t openId = NextId();
    if (Status sent = Send(Packet(kOpen, openId, OpenPayload(path, kOpenWrite | kOpenCreate | kOpenTruncate))); !sent)
      return sent;
    auto opened = Await(openId);
    if (!opened) return opened.error_value();
    if (opened->type != kHandle && opened->type != kStatus) {
      broken_ = true;
      return Error::IOError("Unerwartete Antwort des SFTP-Servers");
    }
    if (opened->type == kStatus)
      return Error::IOError(SftpStatusText(GetU32(opened->body, 0), GetString(opened->body, 4)));
    handle = GetString(opened->body, 0);
  }

  // Requests sent and not yet answered, with their bytes.
  std::map<uint32_t, size_t> pending;
  // The sum of the sizes in `pending`; settleOne takes off what it put in for the answered
  // request.
  size_t inFlight = 0;
  std::optional<Error> refused;  // the first refusal; the rest is still read to stay in step
  // Takes whichever answer comes next, since it does not matter which write is confirmed first. A
  // refusal is noted in `refused` and not returned: the returned status fails only where the
  // session itself is unusable.
  auto settleOne = [&]() -> Status {
    auto reply = Receive();
    if (!reply) return reply.error_value();
    const auto it = pending.find(reply->id);
    if (it == pending.end()) {  // the answer to the open ahead
      early_.emplace(reply->id, std::move(*reply));
      return {};
    }
    if (reply->type != kStatus) {
      broken_ = true;
      return Error::IOError("Unerwartete Antwort des SFTP-Servers");
    }
    inFlight -= it->second;
    pending.erase(it);
    if (const uint32_t code = GetU32(reply->body, 0); code != kOk && !refused)
      refused = Error::IOError(SftpStatusText(code, GetString(reply->body, 4)));
    return {};
  };

  std::string packet;
  std::vector<char> chunk(kWriteChunk);
  uint64_t offset = 0;
  std::optional<Error> sourceError;
  while (!refused) {
    // Makes room for a full chunk before reading one. With a limit of 262144 bytes, eight chunks
    // of 32512 (260096) may be open; a ninth waits. The check for an empty `pending` lets a write
    // go even if the limit is smaller than one chunk.
    while (!pending.empty() && inFlight + kWriteChunk > inFlightBytes)
      if (Status settled = settleOne(); !settled) return settled;
    if (refused) break;
    auto read = data.Read(chunk.data(), chunk.size());
    if (!read) {
      // Not returned at once: the handle is still to be closed and the open answers are still to
      // be read.
      sourceError = read.error_value();
      break;
    }
    if (*read == 0) break;
    const uint32_t id = NextId();
    packet.clear();
    // Type, id, handle length, handle, offset, data length and data: a 4-byte handle and a full
    // chunk make 32537. Built in a reused string instead of through Packet, which would need the
    // chunk copied into a payload first.
    PutU32(packet, static_cast<uint32_t>(1 + 4 + 4 + handle->size() + 8 + 4 + *read));
    packet += static_cast<char>(kWrite);
    PutU32(packet, id);
    PutString(packet, *handle);
    PutU64(packet, offset);
    PutU32(packet, static_cast<uint32_t>(*read));
    packet.append(chunk.data(), *read);
    if (Status sent = Send(packet); !sent) return sent;
    pending.emplace(id, *read);
    inFlight += *read;
    // Advances by what was read, so a short read leaves no gap in the file.
    offset += *read;
  }
  // The close goes out with the last writes; its answer says whether the
  // server kept all of them.
  const uint32_t closeId = NextId();
  std::string closing;
  PutString(closing, *handle);
  if (Status sent = Send(Packet(kClose, closeId, closing)); !sent) return sent;
  // Counted with 0 bytes, the close is settled like a write, and its refusal fails the upload too.
  pending.emplace(closeId, 0);
  if (!next.empty() && !refused && !sourceError) {
    // Exclusive: where the file exists already, the open fails and the
    // file is opened again when its turn comes.
    const uint32_t id = NextId();
    if (Status sent = Send(Packet(kOpen, id, OpenPayload(next, kOpenWrite | kOpenCreate | kOpenExclusive))); !sent)
      return sent;
    // Its id stays out of `pending`, so the loop below does not wait for it. If the answer comes
    // during that loop, settleOne puts it in early_ for TakePrepared.
    prepared_ = Opening{next, id};
  }
  while (!pending.empty())
    if (Status settled = settleOne(); !settled) return settled;
  // The source's error goes first: the server may have accepted every write and the close, yet the
  // file is incomplete.
  if (sourceError) return *sourceError;
  if (refused) return *refused;
  return {};
}

}  // namespace brevantis::transfer
