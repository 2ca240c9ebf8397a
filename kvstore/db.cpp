// Temporary skeleton: the engine follows in the next commits.
#include "kvstore/db.hpp"

namespace brevantis::kv {

namespace {
Error NotYet() { return Error{"kvstore: not available yet"}; }
}  // namespace

struct Cursor::Impl {};
struct Bucket::Impl {};
struct Tx::Impl {};
struct DB::Impl { std::string path; };

Cursor::Cursor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Cursor::~Cursor() = default;
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;
std::optional<Item> Cursor::First() { return std::nullopt; }
std::optional<Item> Cursor::Last() { return std::nullopt; }
std::optional<Item> Cursor::Next() { return std::nullopt; }
std::optional<Item> Cursor::Prev() { return std::nullopt; }
std::optional<Item> Cursor::Seek(std::string_view) { return std::nullopt; }

Bucket::Bucket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Bucket::~Bucket() = default;
std::optional<std::string> Bucket::Get(std::string_view) { return std::nullopt; }
std::optional<std::string_view> Bucket::GetView(std::string_view) { return std::nullopt; }
Status Bucket::Put(std::string_view, std::string_view) { return NotYet(); }
Status Bucket::Delete(std::string_view) { return NotYet(); }
Bucket* Bucket::GetBucket(std::string_view) { return nullptr; }
Result<Bucket*> Bucket::CreateBucket(std::string_view) { return NotYet(); }
Result<Bucket*> Bucket::CreateBucketIfNotExists(std::string_view) { return NotYet(); }
Status Bucket::DeleteBucket(std::string_view) { return NotYet(); }
Cursor Bucket::NewCursor() { return Cursor(std::make_unique<Cursor::Impl>()); }
Status Bucket::ForEach(const ForEachFn&) { return NotYet(); }
Status Bucket::ForEachBucket(const ForEachBucketFn&) { return NotYet(); }
bool Bucket::Writable() const { return false; }
Tx& Bucket::Transaction() { std::abort(); }
std::uint64_t Bucket::Sequence() const { return 0; }

Tx::Tx(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tx::~Tx() = default;
Bucket* Tx::GetBucket(std::string_view) { return nullptr; }
Result<Bucket*> Tx::CreateBucket(std::string_view) { return NotYet(); }
Result<Bucket*> Tx::CreateBucketIfNotExists(std::string_view) { return NotYet(); }
Status Tx::DeleteBucket(std::string_view) { return NotYet(); }
Status Tx::ForEach(const ForEachBucketFn&) { return NotYet(); }
Cursor Tx::NewCursor() { return Cursor(std::make_unique<Cursor::Impl>()); }
Status Tx::Commit() { return NotYet(); }
void Tx::Rollback() {}
bool Tx::Writable() const { return false; }
std::uint64_t Tx::ID() const { return 0; }
DB& Tx::Database() { std::abort(); }

DB::DB(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DB::~DB() = default;
Result<std::unique_ptr<DB>> DB::Open(const std::string&, const Options&) { return NotYet(); }
Result<std::unique_ptr<Tx>> DB::Begin(bool) { return NotYet(); }
Status DB::Update(const std::function<Status(Tx&)>&) { return NotYet(); }
Status DB::View(const std::function<Status(Tx&)>&) { return NotYet(); }
Status DB::Close() { return Status::Ok(); }
std::string DB::Path() const { return impl_->path; }
std::uint32_t DB::PageSize() const { return 0; }

}  // namespace brevantis::kv
