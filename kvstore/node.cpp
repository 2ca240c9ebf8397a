// Nodes: the changeable in-memory form of branch and leaf pages, with the
// split (spill) and merge (rebalance) steps of a commit.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "kvstore/engine.hpp"

namespace brevantis::kv {

using namespace format;

namespace {
// Index of the first element whose key is not less than key, or inodes.size() if there is none.
// The elements must be sorted by key; the comparison is bytewise and unsigned.
std::size_t LowerBound(const std::vector<INode>& inodes, std::string_view key) {
  auto it = std::lower_bound(inodes.begin(), inodes.end(), key,
                             [](const INode& n, std::string_view k) { return std::string_view(n.key) < k; });
  return static_cast<std::size_t>(it - inodes.begin());
}
}  // namespace

std::size_t Node::Size() const {
  std::size_t sz = kPageHeaderSize;
  for (const auto& in : inodes) sz += 16 + in.key.size() + in.Value().size();
  return sz;
}

bool Node::SizeLessThan(std::size_t v) const {
  std::size_t sz = kPageHeaderSize;
  for (const auto& in : inodes) {
    sz += 16 + in.key.size() + in.Value().size();
    // Stops at the first element that reaches v, so Split need not add up a long remainder. A size
    // of exactly v does not count as less.
    if (sz >= v) return false;
  }
  return true;
}

Node* Node::ChildAt(std::size_t index) { return bucket->GetNode(inodes[index].pgid, this); }

// Searches by `key`, the key under which the parent stores the child. The child's present first
// key may differ after inserts or deletes, until Spill brings the two in line.
std::size_t Node::ChildIndex(const Node* child) const { return LowerBound(inodes, child->key); }

Node* Node::NextSibling() {
  if (!parent) return nullptr;
  std::size_t index = parent->ChildIndex(this);
  if (index + 1 >= parent->inodes.size()) return nullptr;
  return parent->ChildAt(index + 1);
}

Node* Node::PrevSibling() {
  if (!parent) return nullptr;
  std::size_t index = parent->ChildIndex(this);
  if (index == 0) return nullptr;
  return parent->ChildAt(index - 1);
}

// Finds the element by oldKey and stores it under newKey, inserting if oldKey is absent. Spill
// uses the pair to rename a child in its parent. The order is not checked, so newKey must fit at
// the position of oldKey.
void Node::Put(std::string_view oldKey, std::string_view newKey, std::string value, pgid_t child,
               std::uint32_t flags) {
  std::size_t index = LowerBound(inodes, oldKey);
  bool exact = index < inodes.size() && inodes[index].key == oldKey;
  if (!exact) inodes.insert(inodes.begin() + static_cast<std::ptrdiff_t>(index), INode{});
  INode& in = inodes[index];
  in.flags = flags;
  if (in.key != newKey) in.key.assign(newKey);
  in.value = std::move(value);
  in.mapped = {};
  in.pgid = child;
}

void Node::Del(std::string_view k) {
  std::size_t index = LowerBound(inodes, k);
  if (index >= inodes.size() || inodes[index].key != k) return;
  inodes.erase(inodes.begin() + static_cast<std::ptrdiff_t>(index));
  // Set only if an element was really removed; without this mark Rebalance returns at once.
  unbalanced = true;
}

void Node::Read(PageView p) {
  pgid = p.id();
  isLeaf = p.isLeaf();
  std::size_t n = p.count();
  inodes.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    INode& in = inodes[i];
    if (isLeaf) {
      in.flags = p.leafFlags(i);
      in.key.assign(p.leafKey(i));
      const std::string_view value = p.leafValue(i);
      // A large value in the file mapping is not copied: a leaf is read to be
      // changed, and most of its values are only written out again.
      const Mapping& map = *bucket->tx->map;
      // Both ends are tested because the page may lie outside the mapping; such a value is copied,
      // as a short one is.
      if (value.size() >= kBorrowedValueSize && value.data() >= map.data && value.data() + value.size() <= map.data + map.size) {
        in.value.clear();
        in.mapped = value;
      } else {
        in.value.assign(value);
        in.mapped = {};
      }
    } else {
      in.pgid = p.branchChild(i);
      in.key.assign(p.branchKey(i));
    }
  }
  key = n > 0 ? inodes[0].key : std::string();
}

// The page's element i for in, whose key (and value) start at off.
void Node::StoreElement(char* page, std::size_t i, const INode& in, std::size_t off) const {
  char* elem = page + kPageHeaderSize + 16 * i;
  // The stored position counts from the element itself, not from the page start. With a 16-byte
  // header and two elements, the first key lies at offset 48 and element 0 stores 32.
  auto pos = static_cast<std::uint32_t>(off - (kPageHeaderSize + 16 * i));
  if (isLeaf) {
    Store<std::uint32_t>(elem, in.flags);
    Store<std::uint32_t>(elem + 4, pos);
    Store<std::uint32_t>(elem + 8, static_cast<std::uint32_t>(in.key.size()));
    Store<std::uint32_t>(elem + 12, static_cast<std::uint32_t>(in.Value().size()));
  } else {
    Store<std::uint32_t>(elem, pos);
    Store<std::uint32_t>(elem + 4, static_cast<std::uint32_t>(in.key.size()));
    Store<std::uint64_t>(elem + 8, in.pgid);
  }
}

void Node::StoreHeader(char* page) const {
  Store<std::uint16_t>(page + 8, isLeaf ? kLeafPage : kBranchPage);
  Store<std::uint16_t>(page + 10, static_cast<std::uint16_t>(inodes.size()));
}

// Lays out the header, the element table, and then key and value of each element in table order.
// The buffer must hold at least Size() bytes.
void Node::Write(char* page) const {
  StoreHeader(page);
  std::size_t off = kPageHeaderSize + 16 * inodes.size();
  for (std::size_t i = 0; i < inodes.size(); ++i) {
    const INode& in = inodes[i];
    StoreElement(page, i, in, off);
    std::memcpy(page + off, in.key.data(), in.key.size());
    off += in.key.size();
    if (!in.Value().empty()) std::memcpy(page + off, in.Value().data(), in.Value().size());
    off += in.Value().size();
  }
}

// Counts by size alone, so large values owned by the node are included along with mapped ones. The
// test must match the one in WriteParts, because Spill subtracts this sum from the image size.
std::size_t Node::BorrowedBytes() const {
  std::size_t bytes = 0;
  for (const INode& in : inodes)
    if (in.Value().size() >= kBorrowedValueSize) bytes += in.Value().size();
  return bytes;
}

// Like Write, but large values stay out of the image and are referenced by their own slices.
// Assume a 4096-byte page, a 16-byte header, one 10-byte key and a value of 3000 bytes that counts
// as large: the image has 1096 bytes, and the slices of 42, 3000 and 1054 bytes add up to the page
// again.
void Node::WriteParts(char* image, std::size_t imageSize, std::vector<platform::IoSlice>& pieces) const {
  StoreHeader(image);
  std::size_t off = kPageHeaderSize + 16 * inodes.size();  // in the page
  std::size_t at = off;                                     // in the image
  std::size_t pieceStart = 0;
  for (std::size_t i = 0; i < inodes.size(); ++i) {
    const INode& in = inodes[i];
    // Positions are computed from off, the place in the finished page, while copying uses at,
    // which lags behind by the large values left out so far.
    StoreElement(image, i, in, off);
    std::memcpy(image + at, in.key.data(), in.key.size());
    at += in.key.size();
    off += in.key.size();
    if (in.Value().size() >= kBorrowedValueSize) {
      pieces.push_back(platform::IoSlice{image + pieceStart, at - pieceStart});
      pieces.push_back(platform::IoSlice{const_cast<char*>(in.Value().data()), in.Value().size()});
      pieceStart = at;
    } else {
      if (!in.Value().empty()) std::memcpy(image + at, in.Value().data(), in.Value().size());
      at += in.Value().size();
    }
    off += in.Value().size();
  }
  pieces.push_back(platform::IoSlice{image + pieceStart, imageSize - pieceStart});
}

// Breaks the node into pages of about half a page each (the last may be
// larger), keeping at least kMinKeysPerPage elements in every part.
std::vector<Node*> Node::Split(std::size_t pageSize) {
  std::vector<Node*> parts;
  Node* node = this;
  const std::size_t threshold = pageSize / 2;
  while (true) {
    parts.push_back(node);
    if (node->inodes.size() <= kMinKeysPerPage * 2 || node->SizeLessThan(pageSize)) break;
    // Split index: fill up to the threshold, at least kMinKeysPerPage elements,
    // and leave at least kMinKeysPerPage for the rest.
    std::size_t sz = kPageHeaderSize, index = 0;
    // The subtraction cannot wrap, since the check above lets through only nodes with more than
    // twice kMinKeysPerPage elements.
    for (std::size_t i = 0; i < node->inodes.size() - kMinKeysPerPage; ++i) {
      index = i;
      const INode& in = node->inodes[i];
      std::size_t elsize = 16 + in.key.size() + in.Value().size();
      // Elements before index stay. For 4096-byte pages, a 16-byte header and elements of 116
      // bytes, 17 of them make 1988 bytes and an 18th would pass 2048, so index is 17, provided
      // kMinKeysPerPage is not larger.
      if (i >= kMinKeysPerPage && sz + elsize > threshold) break;
      sz += elsize;
    }
    if (!node->parent) {
      // A root has no parent to hold the new sibling, so one is made here; its elements come from
      // the Put calls in Spill.
      Node* p = bucket->NewNode();
      p->children.push_back(node);
      node->parent = p;
    }
    Node* next = bucket->NewNode();
    next->isLeaf = node->isLeaf;
    next->parent = node->parent;
    node->parent->children.push_back(next);
    next->inodes.assign(std::make_move_iterator(node->inodes.begin() + static_cast<std::ptrdiff_t>(index)),
                        std::make_move_iterator(node->inodes.end()));
    node->inodes.resize(index);
    node = next;
  }
  return parts;
}

// Writes the subtree bottom-up to newly allocated pages. Children go first because the parent's
// page must contain their new page ids and first keys.
Status Node::Spill() {
  TxState* tx = bucket->tx;
  if (spilled) return {};
  // Children first; a child's split may append siblings to `children`.
  std::sort(children.begin(), children.end(),
            [](const Node* a, const Node* b) {
              if (a->inodes.empty() || b->inodes.empty()) return a->inodes.size() < b->inodes.size();
              return a->inodes[0].key < b->inodes[0].key;
            });
  // Goes by index because a split appends to this vector and may move its storage. The appended
  // siblings are already spilled and return at once.
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (Status s = children[i]->Spill(); !s) return s;
  }
  children.clear();

  const std::size_t pageSize = tx->db->pageSize;
  for (Node* node : Split(pageSize)) {
    if (node->inodes.size() > kMaxElementsPerPage) return Error::InvalidArgument("too many elements on one page");
    if (node->pgid > 0) {
      tx->FreePage(node->pgid);
      node->pgid = 0;
    }
    // Rounds up to whole pages: 4097 bytes with 4096-byte pages take 2.
    std::size_t count = (node->Size() + pageSize - 1) / pageSize;
    pgid_t id = 0;
    const std::size_t borrowed = node->BorrowedBytes();
    const std::size_t imageSize = count * pageSize - borrowed;
    auto page = tx->Allocate(count, &id, imageSize);
    if (!page) return page.error_value();
    node->pgid = id;
    if (borrowed == 0) {
      node->Write(*page);
    } else {
      // The node's values stay where they are until the commit has written them.
      node->WriteParts(*page, imageSize, tx->dirty[id].pieces);
    }
    node->spilled = true;
    if (node->parent) {
      // A node fresh from Split has no key yet and goes in under its first one. Otherwise the
      // parent knows the node by `key`: if "b" was inserted before "d", the call is Put("d", "b",
      // ...), which renames the entry instead of adding a second.
      std::string oldKey = node->key.empty() ? node->inodes[0].key : node->key;
      node->parent->Put(oldKey, node->inodes[0].key, std::string(), node->pgid, 0);
      node->key = node->inodes[0].key;
    }
  }
  // A split root got a new parent: spill it too.
  if (parent && parent->pgid == 0) {
    children.clear();
    // The new parent finds its children spilled and just writes itself; if it has to split as
    // well, the same step repeats one level up.
    return parent->Spill();
  }
  return {};
}

void Node::RemoveChild(Node* child) {
  auto it = std::find(children.begin(), children.end(), child);
  if (it != children.end()) children.erase(it);
}

void Node::Free() {
  if (pgid != 0) {
    bucket->tx->FreePage(pgid);
    pgid = 0;
  }
  // The mark makes a later Rebalance call on this node return at once.
  removed = true;
}

// Merges a node that fell below a quarter page (or its minimum key count)
// into a sibling, collapsing a root branch with a single child.
void Node::Rebalance() {
  if (!unbalanced || removed) return;
  unbalanced = false;
  const std::size_t threshold = bucket->tx->db->pageSize / 4;
  // A node is left alone only if it passes both limits; with 4096-byte pages it must be larger
  // than 1024 bytes.
  if (Size() > threshold && inodes.size() > MinKeys()) return;

  if (!parent) {
    if (!isLeaf && inodes.size() == 1) {
      // The root takes over the content of its single child and stays the root object itself, so
      // the tree loses one level. Grandchildren already in memory must point to it afterwards.
      Node* child = bucket->GetNode(inodes[0].pgid, this);
      isLeaf = child->isLeaf;
      inodes = std::move(child->inodes);
      child->inodes.clear();
      children = std::move(child->children);
      child->children.clear();
      for (Node* c : children) c->parent = this;
      child->parent = nullptr;
      // The map entry has to go before Free, which sets pgid to 0 and would leave nothing to look
      // it up by. The cases below keep the same order.
      bucket->nodes.erase(child->pgid);
      child->Free();
    }
    return;
  }

  if (inodes.empty()) {
    // Del marks the parent unbalanced, so the Rebalance call on it can carry the shrinking further
    // up.
    parent->Del(key);
    parent->RemoveChild(this);
    bucket->nodes.erase(pgid);
    Free();
    parent->Rebalance();
    return;
  }

  // The leftmost child absorbs its right neighbour, and the others are absorbed by their left one.
  // The left node survives either way, so appending keeps the keys sorted and its entry in the
  // parent stays valid.
  bool useNext = parent->ChildIndex(this) == 0;
  Node* target = useNext ? NextSibling() : PrevSibling();
  if (!target) return;  // only child of its parent: nothing to merge with
  // Moves the loaded children of from over to to; children not in memory are known by page id
  // alone and need nothing. It reads from->inodes, so it must run before the elements are moved
  // out.
  auto adopt = [this](Node* from, Node* to) {
    if (from->isLeaf) return;
    for (const INode& in : from->inodes) {
      auto it = bucket->nodes.find(in.pgid);
      if (it == bucket->nodes.end()) continue;
      Node* child = it->second;
      if (child->parent) child->parent->RemoveChild(child);
      child->parent = to;
      to->children.push_back(child);
    }
  };
  if (useNext) {
    adopt(target, this);
    inodes.insert(inodes.end(), std::make_move_iterator(target->inodes.begin()),
                  std::make_move_iterator(target->inodes.end()));
    target->inodes.clear();
    parent->Del(target->key);
    parent->RemoveChild(target);
    bucket->nodes.erase(target->pgid);
    target->Free();
  } else {
    adopt(this, target);
    target->inodes.insert(target->inodes.end(), std::make_move_iterator(inodes.begin()),
                          std::make_move_iterator(inodes.end()));
    inodes.clear();
    parent->Del(key);
    parent->RemoveChild(this);
    bucket->nodes.erase(pgid);
    Free();
  }
  // The parent has lost an element and may now be too small itself; the recursion ends at the root
  // or at a parent that is large enough.
  parent->Rebalance();
}

}  // namespace brevantis::kv
