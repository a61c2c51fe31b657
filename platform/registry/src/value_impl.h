// The representation of property values, shared by the registry's sources and operations.
#pragma once

#include "registry/model.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace registry::detail {
enum class kind : std::uint8_t { dictionary, string, number, boolean };
}

namespace registry::detail {

// Asks the system to back the whole 2 MiB pages within [p, p + size) with huge pages: a large registry
// then takes one page fault where it would take 512.
void prefer_huge_pages(void* p, std::size_t size);
inline constexpr std::size_t huge_page_size = std::size_t { 2 } << 20;

// Whether two texts are the same: their lengths, then their bytes.
inline bool same_text(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// An index of keys by position in a list that grows at its end, for lists too long to scan: open
// addressing over the positions, each slot with its key's hash. key_at(i) answers the key at position i.
class key_index {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    bool empty() const { return slots_.empty(); }

    template <typename KeyAt> std::size_t find(const KeyAt& key_at, std::string_view key) const
    {
        return find(key_at, key, hash(key));
    }
    // The same with the key's hash already made.
    template <typename KeyAt>
    std::size_t find(const KeyAt& key_at, std::string_view key, std::uint32_t h) const
    {
        if (slots_.empty()) {
            return npos;
        }
        for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
            const slot& s = slots_[i];
            if (s.position == 0) {
                return npos;
            }
            if (s.hash == h && same_text(key_at(s.position - 1), key)) {
                return s.position - 1;
            }
        }
    }

    // The same, and where the key is not found, the empty slot that ended the search, for add_sparse.
    template <typename KeyAt>
    std::size_t find(const KeyAt& key_at, std::string_view key, std::uint32_t h, std::size_t& vacant) const
    {
        vacant = npos;
        if (slots_.empty()) {
            return npos;
        }
        for (std::size_t i = h & mask();; i = (i + 1) & mask()) {
            const slot& s = slots_[i];
            if (s.position == 0) {
                vacant = i;
                return npos;
            }
            if (s.hash == h && same_text(key_at(s.position - 1), key)) {
                return s.position - 1;
            }
        }
    }

    // Adds position, whose key is not in the index yet; every position before it is in the index.
    template <typename KeyAt> void add(const KeyAt& key_at, std::size_t position)
    {
        add(key_at, position, hash(key_at(position)));
    }
    template <typename KeyAt> void add(const KeyAt& key_at, std::size_t position, std::uint32_t h)
    {
        if ((position + 1) * 2 > slots_.size()) {
            std::size_t size = std::max<std::size_t>(64, slots_.size() * 2);
            while (size < (position + 1) * 2) {
                size *= 2;
            }
            const slot_table old = std::exchange(slots_, slot_table { size });
            for (const slot& s : old) {
                if (s.position != 0) {
                    place(s);
                }
            }
            if (old.empty()) {
                for (std::size_t i = 0; i < position; ++i) {
                    place({ hash(key_at(i)), static_cast<std::uint32_t>(i + 1) });
                }
            }
        }
        place({ h, static_cast<std::uint32_t>(position + 1) });
    }

    // Adds position, of hash h, to an index of count positions that need not follow one another (no
    // key_at is needed). Such an index is kept up to three quarters full: it holds the keys of one
    // dictionary only while that is read, and a miss is most of its lookups, so slots weigh more than
    // probes. vacant: the slot where a find of the key since the last change ended, or npos.
    void add_sparse(std::size_t count, std::size_t position, std::uint32_t h, std::size_t vacant = npos)
    {
        if (vacant != npos && (count + 1) * 4 <= slots_.size() * 3) {
            slots_[vacant] = { h, static_cast<std::uint32_t>(position + 1) };
            return;
        }
        if ((count + 1) * 4 > slots_.size() * 3) {
            std::size_t size = std::max<std::size_t>(64, slots_.size() * 2);
            while ((count + 1) * 4 > size * 3) {
                size *= 2;
            }
            const slot_table old = std::exchange(slots_, slot_table { size });
            for (const slot& s : old) {
                if (s.position != 0) {
                    place(s);
                }
            }
        }
        place({ h, static_cast<std::uint32_t>(position + 1) });
    }

    // Makes room for positions below n, so that adding them moves nothing. Only for an empty index.
    void reserve(std::size_t n)
    {
        std::size_t size = 64;
        while (size < n * 2) {
            size *= 2;
        }
        slots_ = slot_table { size, false };
        if (size * sizeof(slot) >= 4 * huge_page_size) {
            prefer_huge_pages(slots_.data(), size * sizeof(slot));
        }
        std::fill_n(slots_.data(), size, slot {});
    }
    // Eight bytes at a time, each word multiplied in and folded: keys are often long and alike.
    static std::uint32_t hash(std::string_view key)
    {
        constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
        std::uint64_t h = key.size() * k;
        std::size_t at = 0;
        for (; at + 8 <= key.size(); at += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, key.data() + at, sizeof w);
            h = (h ^ w) * k;
            h ^= h >> 29;
        }
        // The last bytes by loads of fixed size, overlapping bytes already taken where the key allows it.
        const char* const end = key.data() + key.size();
        const std::size_t left = key.size() - at;
        std::uint64_t tail = 0;
        if (left > 0 && key.size() >= 8) {
            std::memcpy(&tail, end - 8, 8);
        } else if (left >= 4) {
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            std::memcpy(&first, key.data(), 4);
            std::memcpy(&last, end - 4, 4);
            tail = (std::uint64_t { first } << 32) | last;
        } else if (left > 0) {
            tail = (std::uint64_t { static_cast<unsigned char>(key[0]) } << 16)
                | (std::uint64_t { static_cast<unsigned char>(key[left / 2]) } << 8)
                | static_cast<unsigned char>(end[-1]);
        }
        h = (h ^ tail) * k;
        // Folded and multiplied once more, so that every byte reaches the low bits that pick a slot.
        h ^= h >> 32;
        h *= k;
        h ^= h >> 32;
        return static_cast<std::uint32_t>(h);
    }

private:
    struct slot {
        std::uint32_t hash;
        std::uint32_t position; // position + 1; 0 is an empty slot
    };
    // The slots behind a first one that holds how many there are, so that an index (one in every large
    // dictionary) is a single pointer.
    class slot_table {
    public:
        slot_table() = default;
        // Slots of zero, or left as they are for the caller to fill.
        explicit slot_table(std::size_t size, bool zeroed = true)
            : slots_(zeroed ? std::make_unique<slot[]>(size + 1)
                            : std::make_unique_for_overwrite<slot[]>(size + 1))
        {
            slots_[0] = { static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size >> 32) };
        }
        bool empty() const { return slots_ == nullptr; }
        std::size_t size() const
        {
            return slots_ == nullptr ? 0 : slots_[0].hash | (std::size_t { slots_[0].position } << 32);
        }
        slot* data() const { return slots_ == nullptr ? nullptr : slots_.get() + 1; }
        slot& operator[](std::size_t i) const { return slots_[i + 1]; }
        const slot* begin() const { return data(); }
        const slot* end() const { return data() + size(); }

    private:
        std::unique_ptr<slot[]> slots_;
    };
    std::size_t mask() const { return slots_.size() - 1; }
    void place(const slot& s)
    {
        std::size_t i = s.hash & mask();
        while (slots_[i].position != 0) {
            i = (i + 1) & mask();
        }
        slots_[i] = s;
    }
    slot_table slots_;
};

} // namespace registry::detail

struct registry_value {
    explicit registry_value(registry::detail::kind k) noexcept
        : kind(k)
    {
    }
    mutable std::uint32_t refs = 0; // registry::value references inside the platform
    mutable std::uint32_t client_refs = 0; // references handed out through values.h
    const registry::detail::kind kind;
    bool immortal = false;
    bool in_arena = false; // its memory belongs to a value_arena
};

namespace registry::detail {

// The text lives right behind the value, in the same allocation, with a terminator. Its length fills
// the header's last word; a text of 4 GiB or more keeps its length in a word of its own in front of it.
struct string_value : registry_value {
    static constexpr std::uint32_t long_text = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::size_t long_size_bytes = sizeof(std::size_t);

    // size: the text's length, or long_text when the length is in front of the text.
    string_value(std::uint32_t size, bool ind, bool print)
        : registry_value(kind::string)
        , indirect(ind)
        , printable(print)
        , size_(size)
    {
    }
    std::string_view text() const
    {
        const char* behind = reinterpret_cast<const char*>(this + 1);
        if (size_ != long_text) {
            return { behind, size_ };
        }
        std::size_t size = 0;
        std::memcpy(&size, behind, sizeof size);
        return { behind + long_size_bytes, size };
    }

    // First, sharing one byte, so that they fill the header's last bytes.
    const bool indirect : 1;
    const bool printable : 1; // its maker knew the text to hold no control character and no NUL

private:
    const std::uint32_t size_;
};
static_assert(sizeof(string_value) == 16, "a string's header is two words");
static_assert(alignof(string_value) == 4, "a string is placed on four bytes");

// real: a double made in code, exact when it holds an integer. Read from text, a number is an integer of
// either 64-bit range, an integer beyond both (huge), or a value with a fraction; the last two keep the
// nearest double and the integer part saturated to the signed range, and never convert exactly.
enum class number_repr : std::uint8_t { int64, uint64, real, huge, fraction };

// Only a number that is not a 64-bit integer holds a double, right behind the value (see make_number).
struct number_value : registry_value {
    number_value(number_repr r, std::int64_t bits)
        : registry_value(kind::number)
        , repr(r)
        , i(bits)
    {
    }
    static bool holds_real(number_repr r) { return r != number_repr::int64 && r != number_repr::uint64; }
    double real() const
    {
        double d = 0.0;
        if (holds_real(repr)) {
            std::memcpy(&d, reinterpret_cast<const std::byte*>(this) + sizeof(number_value), sizeof d);
        }
        return d;
    }
    const number_repr repr;
    const std::int64_t i; // the value, the bits of an unsigned one, or the saturated integer part
};

struct bool_value : registry_value {
    explicit bool_value(bool v) noexcept
        : registry_value(kind::boolean)
        , b(v)
    {
        immortal = true;
    }
    const bool b;
};

class value_arena;
void* arena_memory(value_arena& arena, std::size_t size);

// Where a dictionary's entries live: on the heap, or, for a dictionary that never changes, in the arena of
// the registry it was loaded with, next to its other values.
template <typename T> struct entry_allocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    entry_allocator() noexcept = default;
    explicit entry_allocator(value_arena* a) noexcept
        : arena(a)
    {
    }
    template <typename U>
    entry_allocator(const entry_allocator<U>& other) noexcept // NOLINT(google-explicit-constructor)
        : arena(other.arena)
    {
    }
    T* allocate(std::size_t n)
    {
        return static_cast<T*>(
            arena != nullptr ? arena_memory(*arena, n * sizeof(T)) : ::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept
    {
        if (arena == nullptr) {
            ::operator delete(p);
        }
    }
    // A copy is the caller's own, on the heap.
    entry_allocator select_on_container_copy_construction() const { return {}; }
    template <typename U> bool operator==(const entry_allocator<U>& other) const
    {
        return arena == other.arena;
    }

    value_arena* arena = nullptr;
};

using dictionary_entry = std::pair<value, value>; // keys are strings
using dictionary_entries = std::vector<dictionary_entry, entry_allocator<dictionary_entry>>;

struct dictionary_value : registry_value {
    dictionary_value(dictionary_entries e, bool m, key_index i)
        : registry_value(kind::dictionary)
        , is_mutable(m)
        , entries(std::move(e))
        , index(std::move(i))
    {
    }
    const bool is_mutable; // first, so that it fills the header's last bytes
    dictionary_entries entries;
    // The keys' positions, once the dictionary is too large to scan.
    mutable key_index index;
};

// The position of key in entries, through index once there are enough entries to need one.
std::size_t dictionary_position(
    std::span<const dictionary_entry> entries, key_index& index, std::string_view key);
// Keeps index up to date after an entry was added at the end.
void dictionary_indexed(std::span<const dictionary_entry> entries, key_index& index);

// Memory for the values of one loaded registry, given back all at once. A value made in an arena is
// still counted: when its last reference goes, its destructor runs, but its memory stays with the arena.
class value_arena {
public:
    value_arena() = default;
    value_arena(const value_arena&) = delete;
    value_arena& operator=(const value_arena&) = delete;
    // Keeps the memory for the rest of the process when a caller may still hold a value made in it.
    ~value_arena();
    // Values hold nothing aligned beyond eight bytes.
    void* allocate(std::size_t size) { return allocate_aligned<8>(size); }
    // For a string, whose header and text need four: a string of many is then packed more tightly.
    void* allocate_string(std::size_t size) { return allocate_aligned<alignof(string_value)>(size); }
    // How many more bytes of values its maker expects to place: while that is a huge page or more, new
    // blocks are huge pages, so that a large registry takes one page fault where it would take 512; near
    // the end they are small again, so that the last block's unused end costs nothing.
    void expect(std::size_t more) { expected_ = more; }
    std::size_t used() const { return filled_ + used_; }

private:
    template <std::size_t Align> void* allocate_aligned(std::size_t size)
    {
        size = (size + Align - 1) & ~(Align - 1);
        const std::size_t at = (used_ + Align - 1) & ~(Align - 1); // within capacity_, a multiple of 8
        if (size > capacity_ - at) {
            return allocate_block(size);
        }
        used_ = at + size;
        return block_ + at;
    }
    // A block of huge pages is mapped on its own, at a huge page's boundary, so that the heap is not cut
    // into aligned pieces around it; the others come from the heap.
    struct free_block {
        std::size_t mapped = 0;
        void operator()(std::byte* p) const noexcept;
    };
    using block = std::unique_ptr<std::byte, free_block>;
    friend std::vector<block>& retired_blocks();
    void* allocate_block(std::size_t size);
    std::vector<block> blocks_;
    std::byte* block_ = nullptr; // the last of blocks_
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::size_t filled_ = 0; // what the blocks before the last hold
    static constexpr std::size_t unknown = static_cast<std::size_t>(-1);
    std::size_t expected_ = unknown;
};

// While a scope lives, the make_ functions take their memory from its arena.
class arena_scope {
public:
    explicit arena_scope(value_arena& arena);
    arena_scope(const arena_scope&) = delete;
    arena_scope& operator=(const arena_scope&) = delete;
    ~arena_scope();

private:
    value_arena* previous_;
};

inline const string_value* as_string(value_ref v)
{
    return v != nullptr && v->kind == kind::string ? static_cast<const string_value*>(v) : nullptr;
}
inline const number_value* as_number(value_ref v)
{
    return v != nullptr && v->kind == kind::number ? static_cast<const number_value*>(v) : nullptr;
}
inline const dictionary_value* as_dictionary(value_ref v)
{
    return v != nullptr && v->kind == kind::dictionary ? static_cast<const dictionary_value*>(v) : nullptr;
}

value make_string(std::string_view text, bool indirect = false, bool printable = false);
value make_int(std::int64_t n);
value make_uint(std::uint64_t n);
value make_real(double d);
// A number read from text that is not a 64-bit integer: repr is huge or fraction.
value make_inexact(number_repr repr, std::int64_t integer_part, double d);
value make_boolean(bool b);
// An immutable dictionary; the caller has made sure that every key is a distinct string.
value make_dictionary(dictionary_entries entries, key_index index = {});
// An immutable dictionary of the entries moved out of a list that the caller keeps; in the current arena,
// if any, entries and all.
value make_dictionary_moving(std::span<dictionary_entry> entries, key_index index);
value make_mutable_dictionary();

bool values_equal(value_ref a, value_ref b);
std::size_t client_value_count();
// As string_get_cstring copies a string's text: whole with its terminator, or else cut before the character
// that does not fit; answers whether it was whole. size > 0.
bool copy_cstring(std::string_view text, char* buffer, std::size_t size);

} // namespace registry::detail
