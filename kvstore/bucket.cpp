// Buckets and cursors.
#include <algorithm>

#include "kvstore/engine.hpp"

namespace brevantis::kv {

using namespace format;

struct Bucket::Impl : BucketState {};
struct Cursor::Impl : CursorState {};

BucketState& Internals::Of(Bucket& b) { return *b.impl_; }

std::unique_ptr<Bucket> Internals::NewBucket(TxState* tx) {
  auto impl = std::make_unique<Bucket::Impl>();
  impl->tx = tx;
  std::unique_ptr<Bucket> b(new Bucket(std::move(impl)));
  // The state points back to its public handle. The Bucket lives on the heap, so the address holds
  // when the unique_ptr is moved.
  b->impl_->handle = b.get();
  return b;
}

Cursor Internals::NewCursor(BucketState* b) {
  auto impl = std::make_unique<Cursor::Impl>();
  impl->bucket = b;
  return Cursor(std::move(impl));
}

namespace {

// Bytes 0 to 7 hold the root page and bytes 8 to 15 the sequence; OpenChild reads them at the same
// offsets.
std::string BucketHeader(pgid_t root, std::uint64_t sequence) {
  std::string v(kBucketHeaderSize, '\0');
  Store<std::uint64_t>(v.data(), root);
  Store<std::uint64_t>(v.data() + 8, sequence);
  return v;
}

// Value of a new, empty bucket: header plus an empty inline leaf page.
std::string EmptyBucketValue() {
  // Root 0 marks an inline bucket, whose only page follows the header within the same value.
  std::string v = BucketHeader(0, 0);
  v.resize(kBucketHeaderSize + kPageHeaderSize, '\0');
  WritePageHeader(v.data() + kBucketHeaderSize, 0, kLeafPage, 0, 0);
  return v;
}

Status CheckWritable(const BucketState& b) {
  if (b.tx->closed) return Error::InvalidArgument(kErrTxClosed);
  if (!b.tx->writable) return Error::InvalidArgument(kErrTxNotWritable);
  return {};
}

}  // namespace

// ---- BucketState ----

std::pair<PageView, Node*> BucketState::PageNode(pgid_t id) {
  // A node, where there is one, goes before the page, because it carries changes the page does not
  // have. An inline bucket has a single page, so the id is not looked at.
  if (root == 0) {
    if (rootNode) return {PageView{}, rootNode};
    return {InlinePage(), nullptr};
  }
  if (auto it = nodes.find(id); it != nodes.end()) return {PageView{}, it->second};
  return {tx->Page(id), nullptr};
}

Node* BucketState::NewNode() {
  // The arena owns the nodes, and all other links between them are plain pointers. When the vector
  // grows it moves only the owners, so those pointers stay valid.
  arena.push_back(std::make_unique<Node>());
  Node* n = arena.back().get();
  n->bucket = this;
  return n;
}

// Turns a page into a changeable node, once: it is entered under its page id, so later calls and
// PageNode find the same node. A null parent means the root of the bucket.
Node* BucketState::GetNode(pgid_t id, Node* parent) {
  if (auto it = nodes.find(id); it != nodes.end()) return it->second;
  Node* n = NewNode();
  n->parent = parent;
  if (!parent) {
    rootNode = n;
  } else {
    parent->children.push_back(n);
  }
  n->Read(root == 0 ? InlinePage() : tx->Page(id));
  nodes[id] = n;
  return n;
}

Bucket* BucketState::OpenChild(std::string_view name, std::string_view value) {
  if (value.size() < kBucketHeaderSize) return nullptr;
  auto child = Internals::NewBucket(tx);
  BucketState& c = Internals::Of(*child);
  c.root = Load<std::uint64_t>(value.data());
  c.sequence = Load<std::uint64_t>(value.data() + 8);
  if (c.root == 0) {
    if (value.size() < kBucketHeaderSize + kPageHeaderSize) return nullptr;
    // The child keeps its own copy, as the view points into the parent's leaf, which can change
    // while the child is in use.
    c.inlineValue.assign(value);
    c.hasInlinePage = true;
  }
  Bucket* handle = child.get();
  buckets.emplace(std::string(name), std::move(child));
  return handle;
}

Bucket* BucketState::Child(std::string_view name) {
  // An opened child is reused, so every caller works on the same state and changes not yet spilled
  // are not lost.
  if (auto it = buckets.find(name); it != buckets.end()) return it->second.get();
  CursorState c{this, {}};
  auto item = c.SeekRaw(name);
  // SeekRaw answers the position where the name would stand, so the key has to be compared.
  if (!item || item->key != name || !item->IsBucket()) return nullptr;
  return OpenChild(name, item->value);
}

bool BucketState::Inlineable() const {
  // A child whose root was not turned into a node is unchanged and keeps its present form.
  if (!rootNode || !rootNode->isLeaf) return false;
  std::size_t size = kPageHeaderSize;
  // Inline buckets may fill a quarter of a page, page header included: with pages of 4096 bytes,
  // 1024 still fits and 1025 does not. A nested bucket rules it out at any size.
  const std::size_t max = tx->db->pageSize / 4;
  for (const INode& in : rootNode->inodes) {
    size += kLeafElementSize + in.key.size() + in.Value().size();
    if ((in.flags & kBucketLeafFlag) != 0 || size > max) return false;
  }
  return true;
}

// Needs rootNode, so call it only after Inlineable has said yes.
std::string BucketState::WriteInline() const {
  std::string value = BucketHeader(0, sequence);
  value.resize(kBucketHeaderSize + rootNode->Size(), '\0');
  rootNode->Write(value.data() + kBucketHeaderSize);
  return value;
}

namespace {
template <class Fn>
void ForEachPageNode(BucketState& b, pgid_t id, Fn&& fn) {
  auto [p, node] = b.PageNode(id);
  // Parents come before their children, and the children are read after fn returns. So fn must
  // leave the page's bytes and the node's inodes readable.
  fn(p, node);
  if (!node) {
    if (p.isBranch())
      for (std::size_t i = 0; i < p.count(); ++i) ForEachPageNode(b, p.branchChild(i), fn);
  } else if (!node->isLeaf) {
    // The ids are copied so that the walk does not depend on the inodes while fn runs on the
    // children.
    std::vector<pgid_t> kids;
    for (const INode& in : node->inodes) kids.push_back(in.pgid);
    for (pgid_t kid : kids) ForEachPageNode(b, kid, fn);
  }
}
}  // namespace

void BucketState::FreePages() {
  if (root == 0) return;
  ForEachPageNode(*this, root, [this](PageView page, Node* node) {
    if (!node) {
      tx->FreePage(page.id());
    } else {
      node->Free();
    }
  });
  // Marks the bucket as having no pages, which makes a second call do nothing.
  root = 0;
}

void BucketState::FreeRecursive() {
  // The names are copied and the walk finished before anything is freed, since the keys are only
  // views.
  std::vector<std::string> nested;
  CursorState c{this, {}};
  for (auto item = c.First(); item; item = c.Next())
    if (item->IsBucket()) nested.emplace_back(item->key);
  for (const std::string& name : nested) {
    if (Bucket* child = Child(name)) Internals::Of(*child).FreeRecursive();
  }
  // Comes last, because Child looks up each nested bucket in the pages of this one.
  FreePages();
}

void BucketState::Rebalance() {
  // Works on a copy of the pointers, so that the loop survives if rebalancing adds or removes
  // entries of the map.
  std::vector<Node*> snapshot;
  snapshot.reserve(nodes.size());
  for (auto& [id, n] : nodes) snapshot.push_back(n);
  for (Node* n : snapshot) n->Rebalance();
  for (auto& [name, child] : buckets) Internals::Of(*child).Rebalance();
}

Status BucketState::Spill() {
  // Children go first: their new root or inline value must be stored in this bucket's leaves
  // before those leaves are spilled themselves.
  for (auto& [name, child] : buckets) {
    BucketState& c = Internals::Of(*child);
    std::string value;
    if (c.Inlineable()) {
      // The bucket moves into its parent's value, so pages it had until now are given back.
      c.FreePages();
      value = c.WriteInline();
    } else {
      if (Status s = c.Spill(); !s) return s;
      value = BucketHeader(c.root, c.sequence);
    }
    // A change deeper down is not missed here: spilling a grandchild puts its header into this
    // child, which gives the child a root node.
    if (!c.rootNode) continue;  // unchanged
    CursorState cur{this, {}};
    auto item = cur.SeekRaw(name);
    if (!item || item->key != name || !item->IsBucket()) return Error::Corruption("misplaced bucket header");
    cur.LeafNode()->Put(name, name, std::move(value), 0, kBucketLeafFlag);
  }
  if (!rootNode) return {};
  if (Status s = rootNode->Spill(); !s) return s;
  // Looks for the topmost node again, in case the old root has gained a parent in the spill; the
  // parent bucket stores this page id in the header.
  rootNode = rootNode->Root();
  root = rootNode->pgid;
  return {};
}

// ---- CursorState ----

void CursorState::Push(pgid_t id, bool atLast) {
  auto [page, node] = bucket->PageNode(id);
  // A page of neither kind is reported and then read as an empty leaf, so the cursor can carry on.
  if (!node && !page.isLeaf() && !page.isBranch()) {
    bucket->tx->Damage(id, "weder Zweig- noch Blattseite");
    page = TxState::EmptyLeaf();
  }
  // A page that is its own ancestor (a damaged file) would be walked again
  // and again: it reads as empty instead, once.
  if (!node)
    for (const ElemRef& above : stack)
      if (!above.node && above.page.p == page.p && page.p != TxState::EmptyLeaf().p) {
        bucket->tx->Damage(id, "ist ihr eigener Vorfahr");
        page = TxState::EmptyLeaf();
        break;
      }
  ElemRef ref{page, node, 0};
  // The index stays 0 on an empty page, where Count() - 1 would wrap round to a huge number.
  if (atLast && ref.Count() > 0) ref.index = ref.Count() - 1;
  stack.push_back(ref);
}

// The top must be a branch with its index in range.
pgid_t CursorState::ChildOfTop() const {
  const ElemRef& ref = stack.back();
  return ref.node ? ref.node->inodes[ref.index].pgid : ref.page.branchChild(ref.index);
}

void CursorState::DescendFirst() {
  // Can also stop on an empty page or at the depth limit, so callers check for a filled leaf
  // afterwards.
  while (!stack.back().IsLeaf() && stack.back().Count() > 0 && stack.size() < kMaxDepth)
    Push(ChildOfTop(), false);
}

void CursorState::DescendLast() {
  while (!stack.back().IsLeaf() && stack.back().Count() > 0 && stack.size() < kMaxDepth)
    Push(ChildOfTop(), true);
}

std::optional<RawItem> CursorState::Current() const {
  if (stack.empty()) return std::nullopt;
  const ElemRef& ref = stack.back();
  // An index equal to Count() is a valid resting place: Search leaves it there for a key beyond
  // the leaf, and Next when it runs out.
  if (!ref.IsLeaf() || ref.index >= ref.Count()) return std::nullopt;
  if (ref.node) {
    const INode& in = ref.node->inodes[ref.index];
    return RawItem{in.key, in.Value(), in.flags};
  }
  const PageView& p = ref.page;
  return RawItem{p.leafKey(ref.index), p.leafValue(ref.index), p.leafFlags(ref.index)};
}

std::optional<RawItem> CursorState::First() {
  stack.clear();
  Push(bucket->root, false);
  DescendFirst();
  // The first leaf can be empty, for instance after deletions; Next then finds the first one that
  // has an element.
  if (stack.back().Count() == 0 || !stack.back().IsLeaf()) return Next();
  return Current();
}

std::optional<RawItem> CursorState::Last() {
  stack.clear();
  Push(bucket->root, true);
  DescendLast();
  if (stack.back().Count() == 0 || !stack.back().IsLeaf()) return Prev();
  return Current();
}

// Climbs to the nearest level that has another element, drops the levels below and descends to the
// first leaf there. From the last element of a leaf under branch entry 0 of 2, the branch moves to
// entry 1 and the stack is cut back to it before the descent.
std::optional<RawItem> CursorState::Next() {
  while (true) {
    std::ptrdiff_t i = static_cast<std::ptrdiff_t>(stack.size()) - 1;
    for (; i >= 0; --i) {
      ElemRef& e = stack[static_cast<std::size_t>(i)];
      // Written as index + 1 because Count() - 1 would wrap on an empty page.
      if (e.index + 1 < e.Count()) {
        ++e.index;
        break;
      }
    }
    if (i < 0) {
      // Past the end: stay there so that Prev answers the last element.
      if (!stack.empty()) stack.back().index = stack.back().Count();
      return std::nullopt;
    }
    stack.resize(static_cast<std::size_t>(i) + 1);
    DescendFirst();
    if (stack.back().Count() == 0 || !stack.back().IsLeaf()) continue;
    return Current();
  }
}

std::optional<RawItem> CursorState::Prev() {
  while (true) {
    std::ptrdiff_t i = static_cast<std::ptrdiff_t>(stack.size()) - 1;
    for (; i >= 0; --i) {
      ElemRef& e = stack[static_cast<std::size_t>(i)];
      // After Next ran out of a leaf with three elements the index is 3, which becomes 2, the last
      // one.
      if (e.index > 0) {
        // An index past the end (after Next ran out) steps onto the last element.
        e.index = std::min(e.index - 1, e.Count() == 0 ? 0 : e.Count() - 1);
        break;
      }
    }
    if (i < 0) {
      // Unlike Next, running out at the front forgets the position; the public cursor then answers
      // nothing until First, Last or Seek.
      stack.clear();
      return std::nullopt;
    }
    stack.resize(static_cast<std::size_t>(i) + 1);
    DescendLast();
    if (stack.back().Count() == 0 || !stack.back().IsLeaf()) continue;
    return Current();
  }
}

void CursorState::Search(std::string_view key, pgid_t id) {
  Push(id, false);
  // This reference points into the stack, and the Push of the recursive call can move the entries,
  // so nothing may use it after that call.
  ElemRef& ref = stack.back();
  std::size_t n = ref.Count();
  auto keyAt = [&ref](std::size_t i) -> std::string_view {
    if (ref.node) return ref.node->inodes[i].key;
    return ref.page.key(i);
  };
  // Finds the first key not below the wanted one; lo equals n when all keys are smaller.
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (keyAt(mid) < key) lo = mid + 1;
    else hi = mid;
  }
  if (ref.IsLeaf()) {
    ref.index = lo;
    return;
  }
  if (n == 0 || stack.size() >= kMaxDepth) {
    // Branches are never empty, trees never this deep.
    bucket->tx->Damage(id, n == 0 ? "leere Zweigseite" : "Baum zu tief verschachtelt");
    // The top is still a branch, so Current answers nothing.
    return;
  }
  bool exact = lo < n && keyAt(lo) == key;
  // A branch key is the start of its child's range, so the child to enter is the last one whose
  // key is not greater. Among b, f, m the search for g stops at m and steps back to f; the search
  // for a stays at b.
  if (!exact && lo > 0) --lo;
  ref.index = lo;
  Search(key, ChildOfTop());
}

// Stays in the leaf where the key belongs. The item may have a greater key, or be missing although
// later leaves have more, so callers compare the key. LeafNode relies on this position to insert.
std::optional<RawItem> CursorState::SeekRaw(std::string_view key) {
  stack.clear();
  Search(key, bucket->root);
  return Current();
}

std::optional<RawItem> CursorState::Seek(std::string_view key) {
  auto item = SeekRaw(key);
  if (item) return item;
  return Next();  // past the end of this leaf: on to the next one
}

// Needs a stack filled by a seek. If the top is still a page, the path is turned into nodes from
// the root down, so that each node is linked to its parent.
Node* CursorState::LeafNode() {
  const ElemRef& top = stack.back();
  if (top.node && top.node->isLeaf) return top.node;
  Node* n = stack[0].node;
  if (!n) n = bucket->GetNode(bucket->root, nullptr);
  // Stops one level early: with a stack of branch 1, branch 0 and leaf 4 it takes child 1 and then
  // child 0, as the 4 selects an element and not a child.
  for (std::size_t i = 0; i + 1 < stack.size(); ++i) n = n->ChildAt(stack[i].index);
  return n;
}

// ---- Cursor ----

namespace {
std::optional<Item> ToItem(const std::optional<RawItem>& raw) {
  if (!raw) return std::nullopt;
  // The stored value of a nested bucket is its internal header, so callers get an empty value and
  // the flag instead.
  if (raw->IsBucket()) return Item{raw->key, {}, true};
  return Item{raw->key, raw->value, false};
}
// A moved-from cursor has no state left, and a closed transaction must not be read.
bool Usable(const CursorState* c) { return c && c->bucket && !c->bucket->tx->closed; }
}  // namespace

Cursor::Cursor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Cursor::~Cursor() = default;
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;
std::optional<Item> Cursor::First() { return Usable(impl_.get()) ? ToItem(impl_->First()) : std::nullopt; }
std::optional<Item> Cursor::Last() { return Usable(impl_.get()) ? ToItem(impl_->Last()) : std::nullopt; }
std::optional<Item> Cursor::Next() {
  // The stack is empty on a new cursor, which has no position to move from.
  return Usable(impl_.get()) && !impl_->stack.empty() ? ToItem(impl_->Next()) : std::nullopt;
}
std::optional<Item> Cursor::Prev() {
  return Usable(impl_.get()) && !impl_->stack.empty() ? ToItem(impl_->Prev()) : std::nullopt;
}
std::optional<Item> Cursor::Seek(std::string_view key) {
  return Usable(impl_.get()) ? ToItem(impl_->Seek(key)) : std::nullopt;
}

// ---- Bucket ----

Bucket::Bucket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Bucket::~Bucket() = default;

// The view points at the stored bytes, so it must not be kept beyond the transaction or a change
// to the bucket; Get copies them. A nested bucket under this key counts as absent.
std::optional<std::string_view> Bucket::GetView(std::string_view key) {
  if (impl_->tx->closed) return std::nullopt;
  CursorState c{impl_.get(), {}};
  auto item = c.SeekRaw(key);
  if (!item || item->key != key || item->IsBucket()) return std::nullopt;
  return item->value;
}

std::optional<std::string> Bucket::Get(std::string_view key) {
  auto v = GetView(key);
  if (!v) return std::nullopt;
  return std::string(*v);
}

Status Bucket::Put(std::string_view key, std::string_view value) { return PutOwned(key, std::string(value)); }

Status Bucket::PutOwned(std::string_view key, std::string value) {
  // All checks come before LeafNode, so a refused call leaves the bucket unchanged.
  if (Status s = CheckWritable(*impl_); !s) return s;
  if (key.empty()) return Error::InvalidArgument(kErrKeyRequired);
  if (key.size() > kMaxKeySize) return Error::InvalidArgument(kErrKeyTooLarge);
  if (value.size() > kMaxValueSize) return Error::InvalidArgument(kErrValueTooLarge);
  CursorState c{impl_.get(), {}};
  auto item = c.SeekRaw(key);
  // Overwriting a nested bucket with a plain value would lose its header and with it the way to
  // its pages.
  if (item && item->key == key && item->IsBucket()) return Error::InvalidArgument(kErrIncompatibleValue);
  c.LeafNode()->Put(key, key, std::move(value), 0, 0);
  return {};
}

Status Bucket::Delete(std::string_view key) {
  if (Status s = CheckWritable(*impl_); !s) return s;
  CursorState c{impl_.get(), {}};
  auto item = c.SeekRaw(key);
  // Deleting a key that is not there is a success.
  if (!item || item->key != key) return {};
  if (item->IsBucket()) return Error::InvalidArgument(kErrIncompatibleValue);
  c.LeafNode()->Del(key);
  return {};
}

Bucket* Bucket::GetBucket(std::string_view name) {
  if (impl_->tx->closed) return nullptr;
  return impl_->Child(name);
}

Result<Bucket*> Bucket::CreateBucket(std::string_view name) {
  if (Status s = CheckWritable(*impl_); !s) return s.error_value();
  if (name.empty()) return Error::InvalidArgument(kErrBucketNameRequired);
  if (name.size() > kMaxKeySize) return Error::InvalidArgument(kErrKeyTooLarge);
  CursorState c{impl_.get(), {}};
  auto item = c.SeekRaw(name);
  // A plain value under the name is a different error from an existing bucket, and
  // CreateBucketIfNotExists accepts only the latter.
  if (item && item->key == name) return item->IsBucket() ? Error::Exists(kErrBucketExists) : Error::InvalidArgument(kErrIncompatibleValue);
  c.LeafNode()->Put(name, name, EmptyBucketValue(), 0, kBucketLeafFlag);
  Bucket* child = impl_->Child(name);
  if (!child) return Error::NotFound(kErrBucketNotFound);
  return child;
}

Result<Bucket*> Bucket::CreateBucketIfNotExists(std::string_view name) {
  auto r = CreateBucket(name);
  if (r.IsExists()) {
    if (Bucket* b = impl_->Child(name)) return b;
  }
  return r;
}

Status Bucket::DeleteBucket(std::string_view name) {
  if (Status s = CheckWritable(*impl_); !s) return s;
  {
    CursorState c{impl_.get(), {}};
    auto item = c.SeekRaw(name);
    if (!item || item->key != name) return Error::NotFound(kErrBucketNotFound);
    if (!item->IsBucket()) return Error::InvalidArgument(kErrIncompatibleValue);
  }
  // The child is opened and freed while its header is still stored, since the header is what leads
  // to its pages.
  if (Bucket* child = impl_->Child(name)) Internals::Of(*child).FreeRecursive();
  // Pointers handed out for this bucket end here. Were it kept, Spill would look for its header,
  // not find it and report corruption.
  if (auto it = impl_->buckets.find(name); it != impl_->buckets.end()) impl_->buckets.erase(it);
  CursorState c{impl_.get(), {}};
  c.SeekRaw(name);
  c.LeafNode()->Del(name);
  return {};
}

Cursor Bucket::NewCursor() { return Internals::NewCursor(impl_.get()); }

Status Bucket::ForEach(const ForEachFn& fn) {
  if (impl_->tx->closed) return Error::InvalidArgument(kErrTxClosed);
  CursorState c{impl_.get(), {}};
  for (auto item = c.First(); item; item = c.Next()) {
    Status s = item->IsBucket() ? fn(item->key, {}, true) : fn(item->key, item->value, false);
    // The first failure of the callback ends the walk and is passed on to the caller.
    if (!s) return s;
  }
  return {};
}

Status Bucket::ForEachBucket(const ForEachBucketFn& fn) {
  if (impl_->tx->closed) return Error::InvalidArgument(kErrTxClosed);
  CursorState c{impl_.get(), {}};
  for (auto item = c.First(); item; item = c.Next()) {
    if (!item->IsBucket()) continue;
    Bucket* child = impl_->Child(item->key);
    if (!child) continue;
    if (Status s = fn(item->key, *child); !s) return s;
  }
  return {};
}

bool Bucket::Writable() const { return impl_->tx->writable; }
Tx& Bucket::Transaction() { return *impl_->tx->handle; }
std::uint64_t Bucket::Sequence() const { return impl_->sequence; }

}  // namespace brevantis::kv
