#pragma once

// A hash map from ids to values for the converter's id maps: the entries in
// one vector, in the order first registered, and an open-addressed table of
// their positions. A large project registers hundreds of thousands of ids;
// a node-based map spent most of its time on cache misses while looking them
// up, and as much again on freeing its nodes one by one at the end.
//
// A map is filled, then sealed, then read: Put registers, Seal (or Sealed, at
// the first lookup) ends the registration and builds the table, and only
// then may it be read. Nothing changes the map after Seal, so a lookup is
// const and a reference it gives stays valid for the map's life.
//
// The keys are views (see IdKey in converter.h): the text they point into
// must outlive the map. They come from the file, so they are hashed with the
// process's keyed hash (core/keyed_hash.h): ids chosen to share one hash
// would make every probe walk all of them. The entries keep their order of
// registration, whatever the hashes: iterating the map is deterministic.
//
// The order is checked in every build, not by assert alone (every build the
// project makes defines NDEBUG): a Put after Seal would be lost to the
// lookups, and a lookup before Seal would find nothing. Either ends the
// program with a message. A check is one compare of a flag.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/keyed_hash.h"

namespace dawp {

// Ends the program: an IdMap was used out of its order (a fault of the
// caller, never of the input).
[[noreturn]] inline void IdMapMisused(const char* what) {
    std::fprintf(stderr, "IdMap misused: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

template <class Value>
class IdMap {
public:
    using key_type = std::string_view;
    using mapped_type = Value;
    using value_type = std::pair<std::string_view, Value>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    // ---- Registration, before Seal ----

    // Room for `count` registrations beyond those made so far.
    void ReserveMore(size_t count) {
        CheckRegistering("ReserveMore after Seal");
        entries_.reserve(entries_.size() + count);
        pendingHashes_.reserve(pendingHashes_.size() + count);
    }

    // Registers `value` under `key` as `map[key] = value` would: a later value
    // under a key replaces the earlier one, which keeps its place. The
    // registrations are taken into the table together, by Seal: the table of a
    // large map lies far beyond the caches, and one insertion after another
    // would wait for memory at every key.
    void Put(std::string_view key, Value value) {
        CheckRegistering("Put after Seal");
        pendingHashes_.push_back(Hash(key));
        entries_.emplace_back(key, std::move(value));
    }

    // Registers every pair of `gathered` in order, as Put one by one would,
    // taking the vector itself as the entries where the map holds none yet: a
    // large index is built without a second copy of its pairs.
    void Assign(std::vector<value_type>&& gathered) {
        CheckRegistering("Assign after Seal");
        if (!entries_.empty()) {
            for (value_type& pair : gathered) Put(pair.first, std::move(pair.second));
            return;
        }
        entries_ = std::move(gathered);
        pendingHashes_.clear();
        pendingHashes_.reserve(entries_.size());
        for (const value_type& pair : entries_) pendingHashes_.push_back(Hash(pair.first));
    }

    // Ends the registration: every pair is looked up among those kept before
    // it; a repeated key hands its value to the first and is dropped, the rest
    // move up. A Put after this is a programming error.
    void Seal() {
        CheckRegistering("Seal after Seal");
        sealed_ = true;
        size_t size = 16;
        while (TooFull(entries_.size(), size)) size *= 2;
        slots_.assign(size, 0);
        const size_t count = pendingHashes_.size();
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint64_t hash = pendingHashes_[i];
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

    bool sealed() const { return sealed_; }

    // The map for lookups, sealed first if it is not yet: a reader that
    // knows the registration is over seals at its first lookup, so that a map
    // nobody looks in never builds its table.
    const IdMap& Sealed() {
        if (!sealed_) Seal();
        return *this;
    }

    // ---- Lookups, once sealed (a map never registered to may be read) ----

    size_t size() const {
        CheckReadable();
        return entries_.size();
    }
    bool empty() const { return entries_.empty(); }
    const_iterator begin() const {
        CheckReadable();
        return entries_.begin();
    }
    const_iterator end() const { return entries_.end(); }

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

    // More than three quarters of `slots` taken by `count` entries: probes
    // grow long beyond that; below it a slot table of 8 bytes a slot keeps a
    // large map's memory small.
    static bool TooFull(size_t count, size_t slots) { return count * 4 > slots * 3; }

    static uint64_t Hash(std::string_view key) { return TextHash(key); }
    static uint64_t Tag(uint64_t hash) { return hash & ~kIndexMask; }
    static size_t Index(uint64_t slot) { return size_t(slot & kIndexMask) - 1; }

    void CheckRegistering(const char* what) const {
        if (sealed_) IdMapMisused(what);
    }
    // A map never registered to may be read unsealed: it finds nothing.
    void CheckReadable() const {
        if (!sealed_ && !entries_.empty()) IdMapMisused("lookup before Seal");
    }

    // The slot that holds `key`, or the empty slot where it would go; only
    // meaningful on a non-empty table.
    size_t Probe(std::string_view key, uint64_t hash) const {
        const size_t mask = slots_.size() - 1;
        for (size_t slot = size_t(hash) & mask;; slot = (slot + 1) & mask) {
            const uint64_t held = slots_[slot];
            if (!held) return slot;
            if (Tag(held) == Tag(hash) && entries_[Index(held)].first == key) return slot;
        }
    }

    size_t IndexOf(std::string_view key) const {
        CheckReadable();
        if (slots_.empty()) return kNone;
        const uint64_t held = slots_[Probe(key, Hash(key))];
        return held ? Index(held) : kNone;
    }

    // In the order first registered; until Seal they end with every Put, which
    // may repeat keys.
    std::vector<value_type> entries_;
    std::vector<uint64_t> slots_;  // a power of two in size, at most 3/4 full; empty until Seal
    std::vector<uint64_t> pendingHashes_;  // of the entries not in the table yet
    bool sealed_ = false;
};

}  // namespace dawp
