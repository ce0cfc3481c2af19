// VemoFlatTable: a hash table of small keys (ids, pointers) and small values in one array probed
// linearly, for the importers' tables that gain an entry per material: a node map allocates each
// entry apart, and freeing them costs as much again. Holds at most half its slots; a key's home
// slot is the high bits of its hash times a large odd constant (for a plain id, of the id less its
// low three bits, which pick the slot in a block of eight). A pointer to a value stays valid until
// the table gains or loses an entry. A table of pointers holds no null pointer: a slot whose key
// is null is free, so that a pointer and a word take 16 bytes, not 24 with a flag beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

template <class Key>
struct VemoFlatTableHash {
    size_t operator()(const Key& key) const {
        if constexpr (std::is_pointer_v<Key>)
            return size_t(reinterpret_cast<uintptr_t>(key));
        else
            return size_t(uint64_t(key));
    }
};

template <class Key, class Value, class Hash = VemoFlatTableHash<Key>, class Equal = std::equal_to<Key>>
class VemoFlatTable {
public:
    Value* find(const Key& key) {
        if (slots.empty()) return nullptr;
        for (size_t i = home(key);; i = (i + 1) & mask()) {
            Slot& s = slots[i];
            if (!s.used()) return nullptr;
            if (Equal{}(s.key, key)) return &s.value;
        }
    }
    const Value* find(const Key& key) const { return const_cast<VemoFlatTable*>(this)->find(key); }
    bool contains(const Key& key) const { return find(key) != nullptr; }

    // The value of key, made from value when key had none (second true). A key of a table of
    // pointers is never null.
    std::pair<Value*, bool> try_emplace(const Key& key, const Value& value) {
        if ((count + 1) * 2 > slots.size()) resize(slots.empty() ? 16 : slots.size() * 2);
        for (size_t i = home(key);; i = (i + 1) & mask()) {
            Slot& s = slots[i];
            if (!s.used()) {
                s = Slot(key, value);
                ++count;
                return {&s.value, true};
            }
            if (Equal{}(s.key, key)) return {&s.value, false};
        }
    }
    void insert_or_assign(const Key& key, const Value& value) {
        const auto [at, fresh] = try_emplace(key, value);
        if (!fresh) *at = value;
    }
    // Whether key had an entry. The entries after it in its run move back into the gap.
    bool erase(const Key& key) {
        if (slots.empty()) return false;
        size_t gap = home(key);
        for (;; gap = (gap + 1) & mask()) {
            if (!slots[gap].used()) return false;
            if (Equal{}(slots[gap].key, key)) break;
        }
        slots[gap] = Slot();
        --count;
        for (size_t j = (gap + 1) & mask(); slots[j].used(); j = (j + 1) & mask()) {
            // An entry stays where it is when its home lies after the gap, up to it.
            const size_t h = home(slots[j].key);
            const bool stays = gap < j ? (h > gap && h <= j) : (h > gap || h <= j);
            if (stays) continue;
            slots[gap] = slots[j];
            slots[j] = Slot();
            gap = j;
        }
        return true;
    }
    // Room for entries entries without growing.
    void reserve(size_t entries) {
        size_t size = slots.empty() ? 16 : slots.size();
        while (entries * 2 > size) size *= 2;
        if (size > slots.size()) resize(size);
    }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }

private:
    // A pointer marks a slot in use by being set; another key takes a flag, next to it so that a
    // key narrower than the value leaves it room.
    struct PointerSlot {
        Key key{};
        Value value{};
        PointerSlot() = default;
        PointerSlot(const Key& k, const Value& v) : key(k), value(v) {}
        bool used() const { return key != nullptr; }
    };
    struct FlaggedSlot {
        Key key{};
        bool in_use = false;
        Value value{};
        FlaggedSlot() = default;
        FlaggedSlot(const Key& k, const Value& v) : key(k), in_use(true), value(v) {}
        bool used() const { return in_use; }
    };
    using Slot = std::conditional_t<std::is_pointer_v<Key>, PointerSlot, FlaggedSlot>;
    size_t mask() const { return slots.size() - 1; }
    size_t home(const Key& key) const {
        if constexpr (std::is_integral_v<Key> && std::is_same_v<Hash, VemoFlatTableHash<Key>>) {
            // Ids counted up in a row, as a list of materials gives them, land eight to a block
            // of neighbouring slots: a walk down such a list touches each cache line of the
            // table a few times in a row instead of a fresh one per id.
            const uint64_t id = uint64_t(key);
            const uint64_t h = (id >> 3) * 0x9E3779B97F4A7C15ull;
            return (size_t(h >> (64 - bits)) & ~size_t(7)) | size_t(id & 7);
        } else {
            const uint64_t h = uint64_t(Hash{}(key)) * 0x9E3779B97F4A7C15ull;
            return size_t(h >> (64 - bits));
        }
    }
    void resize(size_t size) {
        std::vector<Slot> old(size);
        old.swap(slots);
        bits = 0;
        while ((size_t(1) << bits) < size) ++bits;
        count = 0;
        for (const Slot& s : old)
            if (s.used()) try_emplace(s.key, s.value);
    }

    std::vector<Slot> slots;  // a power of two in size, or empty
    size_t count = 0;
    unsigned bits = 0;  // log2 of the slots
};
