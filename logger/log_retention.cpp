/*
 * Keeps the number of stored logs within a limit saved in the settings bucket, and removes single
 * logs on request. SetLogRetention saves the limit and prunes in the same transaction, while
 * ApplyLogRetention prunes by the limit already saved. Both rely on Prune, which ranks logs by
 * their date text. Throughout, an empty optional means that every log is kept.
 */
#include "logger/log_retention.hpp"

#include <algorithm>
#include <charconv>

#include "logger/log_pages.hpp"
#include "logger/session_log.hpp"

namespace brevantis {
namespace {

constexpr const char* kRetentionKey = "logretention";
constexpr const char* kKeepAll = "all";

// The result has two levels: an error when the stored text cannot be parsed, and an empty optional
// when the bucket or key is missing or the value is "all".
Result<std::optional<std::size_t>> ReadRetention(kv::Tx& tx) {
  kv::Bucket* settings = tx.GetBucket(kSettingsBucket);
  const auto value = settings ? settings->GetView(kRetentionKey) : std::nullopt;
  if (!value || *value == kKeepAll) return std::optional<std::size_t>{};
  return ParseLogRetention(std::string(*value));
}

// Deletes the oldest logs of the bucket beyond keep.
Result<std::size_t> Prune(kv::Tx& tx, std::size_t keep) {
  kv::Bucket* logs = tx.GetBucket(kLogsBucket);
  if (!logs) return std::size_t{0};
  struct Stored {
    std::string key, date;
  };
  // Keys are copied and the deletes wait until the walk is over, so the bucket is not changed
  // while it is being iterated.
  std::vector<Stored> all;
  const Status listed = logs->ForEach([&](std::string_view key, std::string_view value, bool isBucket) -> Status {
    if (isBucket) return Status::Ok();
    // The empty window avoids decoding entries, as only the date is needed.
    auto scanned = ScanStoredLog(value, 0, 0);
    // A value that is no log is not counted as a run, and not removed.
    if (scanned) all.push_back({std::string(key), scanned->Date});
    return Status::Ok();
  });
  if (!listed) return listed.error_value();
  if (all.size() <= keep) return std::size_t{0};
  // Newest first by comparing texts, which works because the dates run from year to second with
  // leading zeros. Logs with equal dates keep their walk order, and an empty date sorts last and
  // so is removed first.
  std::stable_sort(all.begin(), all.end(), [](const Stored& a, const Stored& b) { return a.date > b.date; });
  std::size_t removed = 0;
  // With keep = 2 and five logs, indexes 2, 3 and 4 are deleted.
  for (std::size_t i = keep; i < all.size(); ++i) {
    if (Status deleted = logs->Delete(all[i].key); !deleted) return deleted.error_value();
    ++removed;
  }
  return removed;
}

}  // namespace

Result<std::optional<std::size_t>> ParseLogRetention(const std::string& text) {
  if (text == "alle" || text == kKeepAll) return std::optional<std::size_t>{};
  std::size_t keep = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), keep);
  // The whole text must be a number: "10x" stops early, "-1" and an empty text do not parse, and a
  // value too large for size_t sets the error. Zero is refused too.
  if (error != std::errc() || end != text.data() + text.size() || keep == 0)
    return Error::InvalidArgument("„" + text + "“ ist keine Aufbewahrung: „alle“ oder eine Anzahl Läufe ab 1.");
  return std::optional<std::size_t>{keep};
}

Result<std::size_t> RemoveLogs(const std::shared_ptr<DBStorage>& storage, const std::vector<std::string>& ids,
                               std::vector<std::string>* missing) {
  if (!storage || !storage->Db) return Error::IOError(kDbNotOpenMessage);
  std::size_t removed = 0;
  std::vector<std::string> absent;
  const Status status = storage->Db->Update([&](kv::Tx& tx) -> Status {
    // Both results are reset inside the callback, so a repeated run would not add to an earlier
    // one.
    removed = 0;
    absent.clear();
    kv::Bucket* logs = tx.GetBucket(kLogsBucket);
    for (const auto& id : ids) {
      // Without a logs bucket every identifier counts as absent. That is not an error, and the
      // remaining ones are still handled.
      if (!logs || id.empty() || !logs->GetView(id)) {
        absent.push_back(id);
        continue;
      }
      if (Status deleted = logs->Delete(id); !deleted) return deleted;
      ++removed;
    }
    return Status::Ok();
  });
  if (!status) return status.error_value();
  // Filled only after the transaction succeeded; on failure the caller's list stays untouched.
  if (missing) *missing = std::move(absent);
  return removed;
}

Result<std::optional<std::size_t>> GetLogRetention(const std::shared_ptr<DBStorage>& storage) {
  if (!storage || !storage->Db) return Error::IOError(kDbNotOpenMessage);
  Result<std::optional<std::size_t>> keep = std::optional<std::size_t>{};
  const Status status = storage->Db->View([&](kv::Tx& tx) -> Status {
    // A parse error travels in keep, while the status reports only on the transaction itself.
    keep = ReadRetention(tx);
    return Status::Ok();
  });
  if (!status) return status.error_value();
  return keep;
}

Status SetLogRetention(const std::shared_ptr<DBStorage>& storage, std::optional<std::size_t> keep) {
  if (!storage || !storage->Db) return Error::IOError(kDbNotOpenMessage);
  if (keep && *keep == 0) return Error::InvalidArgument("Mindestens ein Lauf wird aufbewahrt.");
  return storage->Db->Update([&](kv::Tx& tx) -> Status {
    auto settings = tx.CreateBucketIfNotExists(kSettingsBucket);
    if (!settings) return settings.error_value();
    // Keeping everything is stored as the word "all", which ReadRetention turns back into an empty
    // optional.
    if (Status put = (*settings)->Put(kRetentionKey, keep ? std::to_string(*keep) : kKeepAll); !put) return put;
    if (!keep) return Status::Ok();
    // Pruning in the same transaction applies the new limit at once, and a failure here is
    // returned as the failure of the whole update.
    auto pruned = Prune(tx, *keep);
    return pruned ? Status::Ok() : Status(pruned.error_value());
  });
}

Result<std::size_t> ApplyLogRetention(const std::shared_ptr<DBStorage>& storage) {
  // Read first: with the default (keep all) nothing is written.
  auto stored = GetLogRetention(storage);
  if (!stored) return stored.error_value();
  if (!*stored) return std::size_t{0};
  std::size_t removed = 0;
  const Status status = storage->Db->Update([&](kv::Tx& tx) -> Status {
    // Read again because the limit may have changed between the read transaction and this one.
    auto keep = ReadRetention(tx);
    if (!keep) return keep.error_value();
    if (!*keep) return Status::Ok();
    auto pruned = Prune(tx, **keep);
    if (!pruned) return pruned.error_value();
    removed = *pruned;
    return Status::Ok();
  });
  if (!status) return status.error_value();
  return removed;
}

}  // namespace brevantis
