// Property values: reference counting, the ledger of references handed out, and the operations of
// values.h.
#include "value_impl.h"

#include "support/visible.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <sys/mman.h>

namespace registry::detail {
namespace {

// Sum of client_refs over the mortal values. value_retain and value_release change it together
// with client_refs, and ~value_arena reads it to decide whether its memory must outlive it.
std::size_t client_values = 0;
// Negative means no limit, and zero makes dictionary_create_mutable return nullptr. A positive
// count falls by one per creation and then stays at zero until it is set again.
int dictionary_creations_left = -1;

const bool_value true_value { true };
const bool_value false_value { false };

// T must be the value's concrete type. in_arena is read first because the object is gone after its
// destructor; memory inside an arena goes back with its block, so only heap memory is deleted
// here.
template <typename T> void destroy_as(value_ref v)
{
    const auto* t = static_cast<const T*>(v);
    const bool in_arena = t->in_arena;
    t->~T();
    if (!in_arena) {
        ::operator delete(const_cast<T*>(t));
    }
}

// Out of line, so that a release that leaves the value alive, the common one, does not pay for a
// dictionary's destructor in its prologue.
[[gnu::noinline]] void destroy(value_ref v)
{
    switch (v->kind) {
    case kind::string:
        destroy_as<string_value>(v);
        break;
    case kind::number:
        destroy_as<number_value>(v);
        break;
    case kind::dictionary:
        destroy_as<dictionary_value>(v);
        break;
    // Booleans are the two static objects above, so there is nothing to free.
    case kind::boolean:
        break;
    }
}

// refs counts the value objects that hold v, client_refs the references given out by value_retain.
// With one of each, either release alone leaves v alive; the second one destroys it.
void destroy_if_unused(value_ref v)
{
    if (v->refs == 0 && v->client_refs == 0) {
        destroy(v);
    }
}

// Null means that values come from the heap. arena_scope sets and restores it.
value_arena* current_arena = nullptr;

// Memory for a value of size bytes: from the current arena, or from the heap.
void* value_memory(std::size_t size)
{
    return current_arena != nullptr ? current_arena->allocate(size) : ::operator new(size);
}

// The same for a string.
void* string_memory(std::size_t size)
{
    return current_arena != nullptr ? current_arena->allocate_string(size) : ::operator new(size);
}

// in_arena is derived from current_arena, so the arena must not change between getting v's memory
// and this call; otherwise destroy_as would treat the memory the wrong way.
template <typename T> value placed(T* v)
{
    v->in_arena = current_arena != nullptr;
    return value::share(v);
}

template <typename T, typename... Args> value make(Args&&... args)
{
    return placed(new (value_memory(sizeof(T))) T(std::forward<Args>(args)...));
}

// The double takes space only for a repr that holds a real, in the bytes directly behind the
// object. For int64, for example, d is dropped.
value make_number(number_repr repr, std::int64_t i, double d)
{
    const bool real = number_value::holds_real(repr);
    void* memory = value_memory(sizeof(number_value) + (real ? sizeof d : 0));
    if (real) {
        std::memcpy(static_cast<std::byte*>(memory) + sizeof(number_value), &d, sizeof d);
    }
    return placed(new (memory) number_value(repr, i));
}

// Numbers up to this are made once and shared: counts and small counters are most of a snapshot's.
constexpr std::int64_t shared_numbers = 256;

// n must be from 0 to 255. The array is built on the first call and never freed; its memory comes
// straight from operator new, so that an arena open at that moment does not own numbers that
// outlive it. Being immortal, they are skipped by the reference counting.
const number_value* shared_number(std::int64_t n)
{
    static const auto* const numbers = [] {
        auto* all = static_cast<number_value*>(::operator new(sizeof(number_value) * shared_numbers));
        for (std::int64_t i = 0; i < shared_numbers; ++i) {
            new (all + i) number_value(number_repr::int64, i);
            all[i].immortal = true;
        }
        return all;
    }();
    return numbers + n;
}

// Eight entries are still scanned; the ninth makes the next lookup build the index.
constexpr std::size_t indexed_size = 8;
constexpr std::size_t not_found = key_index::npos;

std::size_t position(const dictionary_value& d, std::string_view key)
{
    return dictionary_position(d.entries, d.index, key);
}

// The result points into d.entries, so it is good only until the dictionary grows or dies.
const value* find(const dictionary_value& d, std::string_view key)
{
    const std::size_t i = position(d, key);
    return i == not_found ? nullptr : &d.entries[i].second;
}

} // namespace

// Small dictionaries are scanned; a larger one gets an index of its keys on its first lookup, which is
// then kept up to date as the dictionary grows.
std::size_t dictionary_position(
    std::span<const dictionary_entry> entries, key_index& index, std::string_view key)
{
    // The key is dereferenced unchecked, so each key in entries must be a string.
    // dictionary_set_value and dictionary_of turn other keys away.
    const auto key_at = [&](std::size_t i) { return as_string(entries[i].first.get())->text(); };
    // With 9 entries and an empty index, 9 > 8 holds and add gets 8, the position of the last
    // entry.
    if (index.empty() && entries.size() > indexed_size) {
        index.add(key_at, entries.size() - 1);
    }
    if (!index.empty()) {
        return index.find(key_at, key);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (key_at(i) == key) {
            return i;
        }
    }
    return key_index::npos;
}

// Call this after appending, since it passes the position of the last entry. An empty index is
// left alone: either the dictionary is still small, or the next lookup builds it whole.
void dictionary_indexed(std::span<const dictionary_entry> entries, key_index& index)
{
    if (!index.empty()) {
        index.add(
            [&](std::size_t i) { return as_string(entries[i].first.get())->text(); }, entries.size() - 1);
    }
}

// Blocks whose arena is gone while clients still hold references. They stay until static
// destruction, so pointers into them remain readable.
std::vector<value_arena::block>& retired_blocks()
{
    static std::vector<value_arena::block> blocks;
    return blocks;
}

value_arena::~value_arena()
{
    // The count covers all values, not just this arena's, so a single client reference anywhere
    // keeps all the blocks. At zero they are freed along with blocks_.
    if (client_values > 0) {
        std::move(blocks_.begin(), blocks_.end(), std::back_inserter(retired_blocks()));
    }
}

// Only whole huge pages inside the range are advised. A range of 3 pages that starts a quarter
// page past a boundary skips 0.75, has 2.25 left, and advises 2. The result of madvise is ignored
// because the advice is only a hint.
void prefer_huge_pages(void* p, std::size_t size)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    // The outer remainder turns a full page into 0 when p is already on a boundary.
    const std::size_t skip = (huge_page_size - begin % huge_page_size) % huge_page_size;
    if (skip < size) {
        const std::size_t whole = (size - skip) / huge_page_size * huge_page_size;
        if (whole > 0) {
            madvise(static_cast<char*>(p) + skip, whole, MADV_HUGEPAGE);
        }
    }
}

void* arena_memory(value_arena& arena, std::size_t size)
{
    return arena.allocate(size);
}

namespace {

// capacity bytes of huge pages at a huge page's boundary, or nullptr.
std::byte* map_huge_block(std::size_t capacity)
{
    // mmap promises only small-page alignment. One extra huge page guarantees that a boundary with
    // capacity bytes after it lies within the mapping.
    void* raw = mmap(
        nullptr, capacity + huge_page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto misalignment = reinterpret_cast<std::uintptr_t>(raw) % huge_page_size;
    const std::size_t head = misalignment == 0 ? 0 : huge_page_size - misalignment;
    std::byte* const memory = static_cast<std::byte*>(raw) + head;
    if (head > 0) {
        munmap(raw, head);
    }
    // Head and tail together make up the extra page: a head of a quarter page leaves a tail of
    // three quarters, and an aligned mapping gives its whole extra page back here.
    if (const std::size_t tail = huge_page_size - head; tail > 0) {
        munmap(memory + capacity, tail);
    }
    prefer_huge_pages(memory, capacity);
    return memory;
}

} // namespace

// mapped is the length of a block from mmap, or 0 for one from malloc; each must be released by
// its own counterpart.
void value_arena::free_block::operator()(std::byte* p) const noexcept
{
    if (mapped != 0) {
        munmap(p, mapped);
    } else {
        std::free(p);
    }
}

// Starts a new block and returns its first size bytes. What was left of the previous block is not
// used again, as block_, capacity_ and used_ now describe the new one.
void* value_arena::allocate_block(std::size_t size)
{
    // The first blocks are small pages, so that a small registry costs little; once a registry is large,
    // or expected to grow by a huge page or more, its blocks are huge pages.
    constexpr std::size_t block_size = std::size_t { 1 } << 20;
    constexpr std::size_t small_blocks = 16;
    // Without an expected size, the first 16 blocks are small and the 17th is the first huge one.
    const bool huge = expected_ == unknown ? blocks_.size() >= small_blocks : expected_ >= huge_page_size;
    const std::size_t unit = huge ? huge_page_size : block_size;
    // Rounds up to whole units, with at least one. For units of 1 MiB, 100 bytes give 1 MiB and
    // 1.5 MiB give 2 MiB.
    const std::size_t capacity = (std::max(unit, size) + unit - 1) / unit * unit;
    block owned { huge ? map_huge_block(capacity) : static_cast<std::byte*>(std::malloc(capacity)),
        free_block { huge ? capacity : 0 } };
    if (owned == nullptr) {
        throw std::bad_alloc(); // the arena is as it was
    }
    // Taken before the move, which empties owned. The members change only after push_back, so if
    // that throws, the block is freed and the counters still fit the old one.
    std::byte* const memory = owned.get();
    blocks_.push_back(std::move(owned));
    // Must come before used_ is overwritten, or the previous block's bytes would be lost from the
    // total.
    filled_ += used_;
    block_ = memory;
    capacity_ = capacity;
    used_ = size;
    return block_;
}

// Scopes nest: each remembers the arena it replaced and puts it back, so they must end in the
// reverse order of their start.
arena_scope::arena_scope(value_arena& arena)
    : previous_(std::exchange(current_arena, &arena))
{
}

arena_scope::~arena_scope()
{
    current_arena = previous_;
}

namespace {

// Memory holds the object, the real length as a size_t, the characters and a NUL. The object's own
// length field holds only the marker long_text, which says that the length is found behind it.
[[gnu::noinline]] value make_long_string(std::string_view text, bool indirect, bool printable)
{
    const std::size_t size = text.size();
    void* memory = value_memory(sizeof(string_value) + string_value::long_size_bytes + size + 1);
    char* behind = static_cast<char*>(memory) + sizeof(string_value);
    std::memcpy(behind, &size, sizeof size);
    char* chars = behind + string_value::long_size_bytes;
    std::memcpy(chars, text.data(), size);
    chars[size] = '\0';
    return placed(new (memory) string_value(string_value::long_text, indirect, printable));
}

} // namespace

namespace {

// Most keys and texts are a few dozen bytes, which two overlapping loads and stores copy for less than
// a call of memcpy costs.
void copy_text(char* to, const char* from, std::size_t n)
{
    // For n = 11, head covers bytes 0 to 7 and tail bytes 3 to 10; bytes 3 to 7 are written twice
    // with the same content. Below 8 bytes the tail would start before the text, so those go to
    // memcpy.
    if (n >= 8 && n <= 16) {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n > 16 && n <= 32) {
        std::array<char, 16> head {};
        std::array<char, 16> tail {};
        std::memcpy(head.data(), from, 16);
        std::memcpy(tail.data(), from + n - 16, 16);
        std::memcpy(to, head.data(), 16);
        std::memcpy(to + n - 16, tail.data(), 16);
    } else {
        std::memcpy(to, from, n);
    }
}

} // namespace

value make_string(std::string_view text, bool indirect, bool printable)
{
    const std::size_t size = text.size();
    // A length equal to long_text must go this way too, as that number is the marker for a long
    // string.
    if (size >= string_value::long_text) [[unlikely]] {
        return make_long_string(text, indirect, printable);
    }
    void* memory = string_memory(sizeof(string_value) + size + 1);
    char* chars = static_cast<char*>(memory) + sizeof(string_value);
    copy_text(chars, text.data(), size);
    // The text may itself contain NULs; this one lets string_get_cstring_ptr return the characters
    // as a C string without copying.
    chars[size] = '\0';
    return placed(new (memory) string_value(static_cast<std::uint32_t>(size), indirect, printable));
}
value make_int(std::int64_t n)
{
    // 0 to 255 come from the shared array; -1 and 256 each get an object of their own.
    if (n >= 0 && n < shared_numbers) {
        return value::share(shared_number(n));
    }
    return make_number(number_repr::int64, n, 0.0);
}
value make_uint(std::uint64_t n)
{
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return make_int(static_cast<std::int64_t>(n));
    }
    // Only values of 2^63 and above get here. Their bits are kept in the signed field, so 2^64 - 1
    // is stored as -1, and repr tells the two apart.
    return make_number(number_repr::uint64, static_cast<std::int64_t>(n), 0.0);
}
value make_real(double d)
{
    return make_number(number_repr::real, 0, d);
}
// integer_part is what number_get_int64 reports for a huge number or a fraction, always with false
// for inexact.
value make_inexact(number_repr repr, std::int64_t integer_part, double d)
{
    return make_number(repr, integer_part, d);
}
value make_boolean(bool b)
{
    return value::share(b ? &true_value : &false_value);
}
value make_dictionary(dictionary_entries entries, key_index index)
{
    return make<dictionary_value>(std::move(entries), false, std::move(index));
}
// The pairs are moved out, so the caller's span is left with emptied values. The new storage is
// tied to the current arena, like the dictionary itself. An index passed in must match the order
// of entries, as it yields positions.
value make_dictionary_moving(std::span<dictionary_entry> entries, key_index index)
{
    dictionary_entries own { std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()),
        entry_allocator<dictionary_entry> { current_arena } };
    return make<dictionary_value>(std::move(own), false, std::move(index));
}
value make_mutable_dictionary()
{
    return make<dictionary_value>(dictionary_entries {}, true, key_index {});
}

bool values_equal(value_ref a, value_ref b)
{
    // Also makes two nulls equal, and a NaN value equal to itself, although two separate NaN
    // values differ.
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr || a->kind != b->kind) {
        return false;
    }
    switch (a->kind) {
    case kind::string:
        return as_string(a)->text() == as_string(b)->text();
    case kind::boolean:
        return static_cast<const bool_value*>(a)->b == static_cast<const bool_value*>(b)->b;
    case kind::number: {
        std::int64_t x = 0;
        std::int64_t y = 0;
        const bool x_exact = number_get_int64(a, &x);
        const bool y_exact = number_get_int64(b, &y);
        // Numbers that both fit an int64 exactly compare by amount whatever their representation,
        // so the integer 3 equals the real 3.0. Otherwise representation and contents must match.
        if (x_exact && y_exact) {
            return x == y;
        }
        const auto* p = as_number(a);
        const auto* q = as_number(b);
        return p->repr == q->repr && p->i == q->i && p->real() == q->real();
    }
    case kind::dictionary: {
        const auto& p = *as_dictionary(a);
        const auto& q = *as_dictionary(b);
        if (p.entries.size() != q.entries.size()) {
            return false;
        }
        // The order of entries does not matter. Given keys that occur once, equal sizes make it
        // enough to look up p's keys in q. The lookup may build q's index.
        for (const auto& [k, v] : p.entries) {
            const value* other = find(q, as_string(k.get())->text());
            if (other == nullptr || !values_equal(v.get(), other->get())) {
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

std::size_t client_value_count()
{
    return client_values;
}

// size must be at least 1, for the NUL. Returns true only if the whole text fitted.
bool copy_cstring(std::string_view text, char* buffer, std::size_t size)
{
    if (text.size() < size) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
        return true;
    }
    // text[cut] is the first byte dropped. While it is a UTF-8 continuation byte, the cut moves
    // back so that no character is split. For bytes 61 C3 A9 and size 3, cut goes from 2 to 1 and
    // only the 61 is copied.
    std::size_t cut = size - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    std::memcpy(buffer, text.data(), cut);
    buffer[cut] = '\0';
    return false;
}

} // namespace registry::detail

namespace registry {

using namespace detail;

// Turns a client reference into a counted value. share must come first: releasing a sole client
// reference before it would destroy the value.
value value::adopt(value_ref ref)
{
    value v = share(ref);
    value_release(ref);
    return v;
}

// A null ref gives an empty value; an immortal one is passed on uncounted.
value value::share(value_ref ref)
{
    if (ref != nullptr && !ref->immortal) {
        ++ref->refs;
    }
    return value { ref };
}

// ref_ must not be null here, nor in release.
void value::retain() const
{
    if (!ref_->immortal) {
        ++ref_->refs;
    }
}

void value::release() const
{
    if (!ref_->immortal) {
        --ref_->refs;
        destroy_if_unused(ref_);
    }
}

// Adds a client reference on top of the value's own. That is why make_string(utf8).hand_out()
// works on a temporary: when it dies, refs drops but client_refs still keeps the string.
value_ref value::hand_out() const
{
    return value_retain(ref_);
}

property::property(bool b)
    : v(make_boolean(b))
{
}
property::property(int number)
    : v(make_int(number))
{
}
// With no overload for long, such an argument would be ambiguous between bool, int and double.
property::property(long number)
    : v(make_int(number))
{
}
property::property(long long number)
    : v(make_int(number))
{
}
property::property(double number)
    : v(make_real(number))
{
}
// Without this overload a string literal would convert to bool, since that standard conversion
// beats the one to string_view. text must not be null.
property::property(const char* text)
    : v(make_string(text))
{
}
property::property(std::string_view text)
    : v(make_string(text))
{
}
property::property(const std::string& text)
    : v(make_string(text))
{
}
property::property(value val)
    : v(std::move(val))
{
}

value dictionary(std::initializer_list<std::pair<std::string_view, property>> entries)
{
    dictionary_entries items;
    items.reserve(entries.size());
    for (const auto& [key, p] : entries) {
        items.emplace_back(make_string(key), p.v);
    }
    return make_dictionary(std::move(items));
}

value string(std::string_view text)
{
    return make_string(text);
}
// Clients get no direct pointer to such a string; they have to copy it with string_get_cstring.
value indirect_string(std::string_view text)
{
    return make_string(text, true);
}
value printable_string(std::string_view text)
{
    // The caller vouches for the text; builds with NDEBUG do not check it.
    assert(support::is_plain(text));
    return make_string(text, false, true);
}
value number(std::int64_t n)
{
    return make_int(n);
}
value unsigned_number(std::uint64_t n)
{
    return make_uint(n);
}
value real_number(double d)
{
    return make_real(d);
}
value mutable_dictionary()
{
    return make_mutable_dictionary();
}
value dictionary_of(std::vector<std::pair<value, value>> entries)
{
    // Drops pairs whose key is not a string or whose value is empty, because lookups dereference
    // keys unchecked.
    std::erase_if(entries, [](const auto& e) { return as_string(e.first.get()) == nullptr || !e.second; });
    return make_dictionary_moving(entries, {});
}

// 0 makes the next creation fail, 2 lets two succeed first, and a negative number lifts the limit.
void fail_dictionary_creation_after(int successes)
{
    dictionary_creations_left = successes;
}

} // namespace registry

using namespace registry::detail;

value_type value_get_type(value_ref v)
{
    if (v == nullptr) {
        return value_type_none;
    }
    switch (v->kind) {
    case kind::dictionary:
        return value_type_dictionary;
    case kind::string:
        return value_type_string;
    case kind::number:
        return value_type_number;
    case kind::boolean:
        break;
    }
    return value_type_boolean;
}

// Accepts null and returns v unchanged. Immortal values are left out of both counts, so they never
// keep an arena's blocks.
value_ref value_retain(value_ref v)
{
    if (v != nullptr && !v->immortal) {
        ++v->client_refs;
        ++client_values;
    }
    return v;
}

void value_release(value_ref v)
{
    if (v == nullptr || v->immortal) {
        return;
    }
    // Checked before decrementing, as the count must not pass below zero; the process ends with
    // both counters untouched.
    if (v->client_refs == 0) {
        std::fputs(
            "device registry: a property value was released more often than it was obtained\n", stderr);
        std::abort();
    }
    --v->client_refs;
    --client_values;
    destroy_if_unused(v);
}

// The caller owns the one client reference and gives it back with value_release.
value_ref dictionary_create_mutable()
{
    if (dictionary_creations_left == 0) {
        return nullptr;
    }
    if (dictionary_creations_left > 0) {
        --dictionary_creations_left;
    }
    return make_mutable_dictionary().hand_out();
}

std::size_t dictionary_get_count(value_ref dictionary)
{
    const auto* d = as_dictionary(dictionary);
    return d == nullptr ? 0 : d->entries.size();
}

namespace {

// The result is borrowed: no count changes, so it lasts only as long as something, such as the
// dictionary, holds the value.
value_ref lookup(value_ref dictionary, std::string_view key)
{
    const auto* d = as_dictionary(dictionary);
    const registry::value* found = d == nullptr ? nullptr : find(*d, key);
    return found == nullptr ? nullptr : found->get();
}

} // namespace

// A key string is looked up by its whole text, which may hold a NUL character.
value_ref dictionary_get_value(value_ref dictionary, value_ref key)
{
    const auto* k = as_string(key);
    return k == nullptr ? nullptr : lookup(dictionary, k->text());
}

// A C string key ends at its first NUL, so a key that contains one can be found only through the
// overload above.
value_ref dictionary_get_value(value_ref dictionary, const char* key)
{
    return key == nullptr ? nullptr : lookup(dictionary, key);
}

void dictionary_set_value(value_ref dictionary, value_ref key, value_ref v)
{
    const auto* d = as_dictionary(dictionary);
    const auto* k = as_string(key);
    // A constant dictionary, a key that is not a string or a null value leaves everything
    // unchanged, without a report.
    if (d == nullptr || !d->is_mutable || k == nullptr || v == nullptr) {
        return;
    }
    // A mutable dictionary is never shared as a constant, so changing it here is sound.
    auto& entries = const_cast<dictionary_value*>(d)->entries;
    if (const std::size_t i = position(*d, k->text()); i != not_found) {
        // The entry keeps its key and position, so the index stays right. share counts v before
        // the old value is let go, so setting the same value again does not destroy it.
        entries[i].second = registry::value::share(v);
        return;
    }
    // Both are counted for the dictionary; the caller keeps its own references. The entry must be
    // in place before dictionary_indexed, which reads the last one.
    entries.emplace_back(registry::value::share(key), registry::value::share(v));
    dictionary_indexed(entries, d->index);
}

void dictionary_set_value(value_ref dictionary, const char* key, value_ref v)
{
    if (key != nullptr) {
        // The temporary key lives until the call returns; if the key is new, the entry has taken
        // its own reference by then.
        dictionary_set_value(dictionary, make_string(key).get(), v);
    }
}

void dictionary_apply(value_ref dictionary, dictionary_applier applier, void* context)
{
    const auto* d = as_dictionary(dictionary);
    if (d == nullptr || applier == nullptr) {
        return;
    }
    if (!d->is_mutable) {
        // Its entries never change; holding the dictionary keeps them while the applier runs.
        const registry::value held = registry::value::share(dictionary);
        for (const auto& [k, v] : d->entries) {
            applier(k.get(), v.get(), context);
        }
        return;
    }
    // Hold the entries: the applier may change a mutable dictionary.
    const auto entries = d->entries;
    // Walks the copy, so an entry added meanwhile is not visited and a replaced one is seen with
    // its old value.
    for (const auto& [k, v] : entries) {
        applier(k.get(), v.get(), context);
    }
}

value_ref string_create(const char* utf8)
{
    return utf8 == nullptr ? nullptr : make_string(utf8).hand_out();
}

// The pointer leads into the value itself and is good only while that lives. nullptr means an
// indirect string or no string at all.
const char* string_get_cstring_ptr(value_ref string)
{
    const auto* s = as_string(string);
    return s == nullptr || s->indirect ? nullptr : s->text().data();
}

// Counts bytes without the NUL. 0 can mean an empty string as well as one without a direct
// pointer.
std::size_t string_get_cstring_length(value_ref string)
{
    const auto* s = as_string(string);
    return s == nullptr || s->indirect ? 0 : s->text().size();
}

bool string_is_printable(value_ref string)
{
    const auto* s = as_string(string);
    return s != nullptr && s->printable;
}

bool string_get_cstring(value_ref string, char* buffer, std::size_t size)
{
    const auto* s = as_string(string);
    if (buffer == nullptr || size == 0) {
        return false;
    }
    // Something other than a string still leaves a valid empty text in the buffer. False is also
    // the answer for a text that was cut short.
    if (s == nullptr) {
        buffer[0] = '\0';
        return false;
    }
    return copy_cstring(s->text(), buffer, size);
}

// Two nulls are not equal here, unlike in values_equal.
bool string_equal(value_ref a, value_ref b)
{
    const auto* x = as_string(a);
    const auto* y = as_string(b);
    return x != nullptr && y != nullptr && x->text() == y->text();
}

bool string_equal(value_ref a, const char* utf8)
{
    const auto* x = as_string(a);
    return x != nullptr && utf8 != nullptr && x->text() == utf8;
}

value_ref number_create(std::int64_t n)
{
    return make_int(n).hand_out();
}

// Returns true only if the number is exactly an int64. Otherwise out still gets a substitute, and
// 0 for something that is not a number.
bool number_get_int64(value_ref v, std::int64_t* out)
{
    const auto* n = as_number(v);
    std::int64_t result = 0;
    bool exact = false;
    if (n != nullptr) {
        switch (n->repr) {
        case number_repr::int64:
            result = n->i;
            exact = true;
            break;
        case number_repr::uint64:
        case number_repr::huge:
        case number_repr::fraction:
            result = n->i;
            break;
        case number_repr::real: {
            // 2^63 is exactly representable; everything at or above it saturates.
            constexpr double limit = 9223372036854775808.0;
            const double t = std::trunc(n->real());
            // NaN must be caught first: it fails both comparisons below and would reach the cast,
            // which is undefined for it.
            if (std::isnan(t)) {
                result = 0;
            } else if (t >= limit) {
                result = std::numeric_limits<std::int64_t>::max();
            } else if (t < -limit) {
                result = std::numeric_limits<std::int64_t>::min();
            } else {
                result = static_cast<std::int64_t>(t);
                // Exact only if nothing was cut off: 3.0 gives 3 and true, 3.7 gives 3 and false.
                exact = t == n->real();
            }
            break;
        }
        }
    }
    if (out != nullptr) {
        *out = result;
    }
    return exact;
}

// No reference is counted for the caller, unlike with number_create.
value_ref boolean_value(bool b)
{
    return b ? &true_value : &false_value;
}

// Nothing is converted: the number 1 gives false, as does null.
bool boolean_get_value(value_ref v)
{
    return v != nullptr && v->kind == kind::boolean && static_cast<const bool_value*>(v)->b;
}
