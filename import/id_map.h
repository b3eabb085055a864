#pragma once

// A hash map from ids to values for the converter's id maps: the entries in
// one vector, in the order first registered, and an open-addressed table of
// their positions. A large project registers hundreds of thousands of ids;
// a node-based map spent most of its time on cache misses while looking them
// up, and as much again on freeing its nodes one by one at the end.
//
// The keys are views (see IdKey in converter.h): the text they point into
// must outlive the map. References to values stay valid only until the next
// insertion.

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

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // Room for `count` entries without growing the table or the entries.
  void reserve(size_t count) {
    entries_.reserve(count);
    if (TooFull(count)) Rehash(count / 3 * 4 + 4);
  }

  // Registers every pair of `gathered` in order, as operator[] one by one
  // would (a later value under a key replaces the earlier one, which keeps
  // its place), taking the vector itself as the entries: a large index is
  // built without a second copy of its pairs. Only on an empty map; a map
  // that holds entries registers them one by one.
  void Assign(std::vector<value_type>&& gathered) {
    if (!entries_.empty()) {
      for (value_type& pair : gathered) (*this)[pair.first] = std::move(pair.second);
      return;
    }
    entries_ = std::move(gathered);
    slots_.clear();
    if (entries_.empty()) return;
    AllocateSlots(entries_.size());
    // Each pair is looked up among those kept before it; a repeated key
    // hands its value to the first and is dropped, the rest move up. The
    // slots of the pairs a few places ahead are fetched meanwhile (only pairs
    // up to the current one move, so those ahead stay where they are).
    constexpr size_t kAhead = 8;
    uint64_t hashes[kAhead];
    const size_t count = entries_.size();
    const size_t mask = slots_.size() - 1;
    for (size_t i = 0; i < kAhead && i < count; ++i) {
      hashes[i] = Hash(entries_[i].first);
      __builtin_prefetch(&slots_[size_t(hashes[i]) & mask]);
    }
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      const uint64_t hash = hashes[i % kAhead];
      if (i + kAhead < count) {
        hashes[i % kAhead] = Hash(entries_[i + kAhead].first);
        __builtin_prefetch(&slots_[size_t(hashes[i % kAhead]) & mask]);
      }
      const size_t slot = Probe(entries_[i].first, hash);
      if (slots_[slot]) {
        entries_[Index(slots_[slot])].second = std::move(entries_[i].second);
        continue;
      }
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      slots_[slot] = Tag(hash) | ++kept;
    }
    entries_.erase(entries_.begin() + std::ptrdiff_t(kept), entries_.end());
  }

  // The value under `key`, default-constructed and appended when new.
  Value& operator[](std::string_view key) {
    const uint64_t hash = Hash(key);
    size_t slot = Probe(key, hash);
    if (slots_.empty() || !slots_[slot]) {
      if (TooFull(entries_.size() + 1)) {
        Rehash(slots_.size() < 16 ? 16 : slots_.size() * 2);
        slot = Probe(key, hash);
      }
      entries_.emplace_back(key, Value());
      slots_[slot] = Tag(hash) | entries_.size();
    }
    return entries_[Index(slots_[slot])].second;
  }

  // Starts fetching the slot where `key` would be looked up, so that a lookup
  // or insertion made a little later finds it in the cache: a large table
  // lies far beyond the caches.
  void Prefetch(std::string_view key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[size_t(Hash(key)) & (slots_.size() - 1)]);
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
    if (slots_.empty()) return kNone;
    const uint64_t held = slots_[Probe(key, Hash(key))];
    return held ? Index(held) : kNone;
  }

  // An empty table with room for `count` entries: at least 16 slots, a power
  // of two, at most 3/4 full.
  void AllocateSlots(size_t count) {
    size_t size = 16;
    while (TooFull(count, size)) size *= 2;
    slots_.assign(size, 0);
  }

  // A table of at least `wanted` slots (a power of two), every entry placed
  // again.
  void Rehash(size_t wanted) {
    size_t size = 16;
    while (size < wanted) size *= 2;
    slots_.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const uint64_t hash = Hash(entries_[i].first);
      size_t slot = size_t(hash) & mask;
      while (slots_[slot]) slot = (slot + 1) & mask;
      slots_[slot] = Tag(hash) | (i + 1);
    }
  }

  std::vector<value_type> entries_;
  std::vector<uint64_t> slots_;  // a power of two in size, at most 3/4 full
};

}  // namespace dawp
