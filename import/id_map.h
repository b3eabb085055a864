#pragma once

// A hash map from ids to values for the converter's id maps: the entries in
// one vector, in the order first registered, and an open-addressed table of
// their positions. A large project registers hundreds of thousands of ids;
// a node-based map spent most of its time on cache misses while looking them
// up, and as much again on freeing its nodes one by one at the end.
//
// The keys are views (see IdKey in converter.h): the text they point into
// must outlive the map. References to values stay valid only until the next
// insertion or lookup (a lookup takes in what Put registered).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace dawp {

template <class Value>
class IdMap {
 public:
  using key_type = std::string_view;
  using mapped_type = Value;
  using value_type = std::pair<std::string_view, Value>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  size_t size() const {
    Settle();
    return entries_.size();
  }
  bool empty() const { return entries_.empty(); }
  iterator begin() {
    Settle();
    return entries_.begin();
  }
  iterator end() {
    Settle();
    return entries_.end();
  }
  const_iterator begin() const {
    Settle();
    return entries_.begin();
  }
  const_iterator end() const {
    Settle();
    return entries_.end();
  }

  // Room for `count` entries without growing the table or the entries.
  void reserve(size_t count) {
    Settle();
    entries_.reserve(count);
    if (TooFull(count)) Rehash(count / 3 * 4 + 4, entries_.size());
  }

  // Registers `value` under `key` as `map[key] = value` would (a later value
  // under a key replaces the earlier one, which keeps its place), but takes
  // it into the table only at the next lookup, together with every other
  // registration since the last one. The table of a large map lies far
  // beyond the caches: one insertion after another waits for memory at
  // every key, while the registrations taken in together fetch the slots of
  // those a few places ahead as they go. The converter's maps are filled
  // before they are read.
  void Put(std::string_view key, Value value) {
    if (pendingHashes_.empty()) pendingHashes_.reserve(entries_.capacity() - entries_.size());
    pendingHashes_.push_back(Hash(key));
    entries_.emplace_back(key, std::move(value));
  }

  // Registers every pair of `gathered` in order, as operator[] one by one
  // would (a later value under a key replaces the earlier one, which keeps
  // its place), taking the vector itself as the entries: a large index is
  // built without a second copy of its pairs. A map that holds entries
  // already takes them as Put one by one.
  void Assign(std::vector<value_type>&& gathered) {
    Settle();
    if (!entries_.empty()) {
      for (value_type& pair : gathered) Put(pair.first, std::move(pair.second));
    } else {
      entries_ = std::move(gathered);
      pendingHashes_.reserve(entries_.size());
      for (const value_type& pair : entries_) pendingHashes_.push_back(Hash(pair.first));
    }
    Settle();
  }

  // The value under `key`, default-constructed and appended when new.
  Value& operator[](std::string_view key) {
    Settle();
    const uint64_t hash = Hash(key);
    size_t slot = Probe(key, hash);
    if (slots_.empty() || !slots_[slot]) {
      if (TooFull(entries_.size() + 1)) {
        Rehash(slots_.size() < 16 ? 16 : slots_.size() * 2, entries_.size());
        slot = Probe(key, hash);
      }
      entries_.emplace_back(key, Value());
      slots_[slot] = Tag(hash) | entries_.size();
    }
    return entries_[Index(slots_[slot])].second;
  }

  iterator find(std::string_view key) {
    const size_t index = IndexOf(key);
    return index == kNone ? entries_.end() : entries_.begin() + std::ptrdiff_t(index);
  }
  const_iterator find(std::string_view key) const {
    const size_t index = IndexOf(key);
    return index == kNone ? entries_.end() : entries_.begin() + std::ptrdiff_t(index);
  }
  size_t count(std::string_view key) const { return IndexOf(key) == kNone ? 0 : 1; }

 private:
  // A slot holds 0 when empty, else the upper half of the key's hash and the
  // entry's position plus one in the lower half: most probes that meet
  // another key are told apart without reading that key.
  static constexpr uint64_t kIndexMask = 0xffffffffu;
  static constexpr size_t kNone = size_t(-1);

  // More than three quarters of the slots taken by `count` entries: probes
  // grow long beyond that; below it a slot table of 8 bytes a slot keeps a
  // large map's memory small.
  bool TooFull(size_t count) const { return TooFull(count, slots_.size()); }
  static bool TooFull(size_t count, size_t slots) { return count * 4 > slots * 3; }

  static uint64_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }
  static uint64_t Tag(uint64_t hash) { return hash & ~kIndexMask; }
  static size_t Index(uint64_t slot) { return size_t(slot & kIndexMask) - 1; }

  // The slot that holds `key`, or the empty slot where it would go; only
  // meaningful on a non-empty table.
  size_t Probe(std::string_view key, uint64_t hash) const {
    if (slots_.empty()) return 0;
    const size_t mask = slots_.size() - 1;
    for (size_t slot = size_t(hash) & mask;; slot = (slot + 1) & mask) {
      const uint64_t held = slots_[slot];
      if (!held) return slot;
      if (Tag(held) == Tag(hash) && entries_[Index(held)].first == key) return slot;
    }
  }

  size_t IndexOf(std::string_view key) const {
    Settle();
    if (slots_.empty()) return kNone;
    const uint64_t held = slots_[Probe(key, Hash(key))];
    return held ? Index(held) : kNone;
  }

  // A table of at least `wanted` slots (a power of two), the first `placed`
  // entries placed again.
  void Rehash(size_t wanted, size_t placed) const {
    size_t size = 16;
    while (size < wanted) size *= 2;
    slots_.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t i = 0; i < placed; ++i) {
      const uint64_t hash = Hash(entries_[i].first);
      size_t slot = size_t(hash) & mask;
      while (slots_[slot]) slot = (slot + 1) & mask;
      slots_[slot] = Tag(hash) | (i + 1);
    }
  }

  // Takes what Put registered into the table, in order: each pair is looked
  // up among those kept before it; a repeated key hands its value to the
  // first and is dropped, the rest move up. The slots of the pairs a few
  // places ahead are fetched meanwhile, from the hashes taken when they were
  // registered (their keys have left the caches since).
  void Settle() const {
    if (pendingHashes_.empty()) return;
    const size_t first = entries_.size() - pendingHashes_.size();
    if (TooFull(entries_.size())) {
      size_t size = slots_.size() < 16 ? 16 : slots_.size();
      while (TooFull(entries_.size(), size)) size *= 2;
      Rehash(size, first);
    }
    constexpr size_t kAhead = 8;
    const size_t count = pendingHashes_.size();
    const size_t mask = slots_.size() - 1;
    for (size_t j = 0; j < kAhead && j < count; ++j)
      __builtin_prefetch(&slots_[size_t(pendingHashes_[j]) & mask]);
    size_t kept = first;
    for (size_t j = 0; j < count; ++j) {
      if (j + kAhead < count)
        __builtin_prefetch(&slots_[size_t(pendingHashes_[j + kAhead]) & mask]);
      const uint64_t hash = pendingHashes_[j];
      const size_t i = first + j;
      const size_t slot = Probe(entries_[i].first, hash);
      if (slots_[slot]) {
        entries_[Index(slots_[slot])].second = std::move(entries_[i].second);
        continue;
      }
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      slots_[slot] = Tag(hash) | ++kept;
    }
    entries_.erase(entries_.begin() + std::ptrdiff_t(kept), entries_.end());
    std::vector<uint64_t>().swap(pendingHashes_);
  }

  // The table is built from the entries on demand (see Put); until then the
  // entries end with those Put registered, which may repeat keys. Every
  // member that reads the entries or the table settles them first, so no
  // caller sees the difference; hence a lookup, const as it is, may build.
  mutable std::vector<value_type> entries_;
  mutable std::vector<uint64_t> slots_;  // a power of two in size, at most 3/4 full
  mutable std::vector<uint64_t> pendingHashes_;  // of the last entries, not in the table yet
};

}  // namespace dawp
