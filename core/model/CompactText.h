/*
 * Stores texts behind one pointer or in place, with raw memory managed by hand where the standard
 * types would take more room. BoxedText points to a real std::optional<std::string>, which lets it
 * hand out references to one. TextListOps builds the vector-like edits on the primitives of the
 * list derived from it: TextList keeps a header and its strings in one block, and InlineTextList
 * switches from a string in place to a TextList. Insertions append first and then rotate the new
 * texts into position. Growing into a new block invalidates earlier references and iterators.
 */
#pragma once

// Compact stand-ins for std::optional<std::string> and std::vector<std::string> in catalog entries.
// A large catalog holds hundreds of thousands of entries whose optional fields are nearly always absent
// and whose translation and reference lists nearly always hold one text; these types keep such entries
// small and spare them an allocation per list, while reading and writing like the standard types.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace VelaCore {

class BoxedText;

namespace CompactTextDetail {
// Names the types that have overloads of their own. Without this test a non-const BoxedText would
// match the generic U&& constructor better than the copy constructor.
template <class U>
inline constexpr bool isOwnOrOptional = std::is_same_v<std::remove_cvref_t<U>, BoxedText> ||
                                        std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> ||
                                        std::is_same_v<std::remove_cvref_t<U>, std::optional<std::string>> ||
                                        std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>;
} // namespace CompactTextDetail

// An optional text that takes one pointer in its owner and allocates only when it is set.
// Used like std::optional<std::string>; it also binds to std::optional<std::string> references, so code
// written for the standard type keeps working (a writable reference sets up the storage, absent still).
class BoxedText {
public:
    using value_type = std::string;

    BoxedText() noexcept = default;
    BoxedText(std::nullopt_t) noexcept {}
    // A box whose optional is empty is copied as no box, so copying an absent text does not
    // allocate.
    BoxedText(const BoxedText &other) {
        if (other)
            box_ = std::make_unique<std::optional<std::string>>(*other);
    }
    // Leaves the source without a box, hence absent, whereas a moved-from std::optional still
    // holds a value.
    BoxedText(BoxedText &&other) noexcept = default;
    BoxedText(const std::optional<std::string> &value) {
        if (value)
            box_ = std::make_unique<std::optional<std::string>>(*value);
    }
    BoxedText(std::optional<std::string> &&value) {
        if (value)
            box_ = std::make_unique<std::optional<std::string>>(std::move(*value));
    }
    // Implicit only where the conversion to std::string is: a string literal converts silently, a
    // std::string_view has to be spelled out.
    template <class U>
    requires(std::is_constructible_v<std::string, U &&> &&
             !CompactTextDetail::isOwnOrOptional<U>) explicit(!std::is_convertible_v<U &&, std::string>)
        BoxedText(U &&value)
        : box_(std::make_unique<std::optional<std::string>>(std::in_place, std::forward<U>(value))) {}

    // Goes through assign(), which reuses an existing box.
    BoxedText &operator=(const BoxedText &other) {
        if (!other)
            reset();
        else
            assign(*other);
        return *this;
    }
    BoxedText &operator=(BoxedText &&other) noexcept {
        box_ = std::move(other.box_);
        return *this;
    }
    BoxedText &operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    BoxedText &operator=(const std::optional<std::string> &value) {
        if (!value)
            reset();
        else
            assign(*value);
        return *this;
    }
    BoxedText &operator=(std::optional<std::string> &&value) {
        if (!value)
            reset();
        else
            assign(std::move(*value));
        return *this;
    }
    template <class U>
    requires(std::is_constructible_v<std::string, U &&> &&std::is_assignable_v<std::string &, U &&> &&
             !CompactTextDetail::isOwnOrOptional<U>) BoxedText &
    operator=(U &&value) {
        assign(std::forward<U>(value));
        return *this;
    }

    // Absence has two forms: no box, or a box whose optional is empty, as the writable conversion
    // below can leave it. Testing box_ alone would miss the second.
    bool has_value() const noexcept { return box_ && box_->has_value(); }
    explicit operator bool() const noexcept { return has_value(); }

    // Requires has_value(): without a box this dereferences a null pointer, where value() throws.
    std::string &operator*() &noexcept { return **box_; }
    const std::string &operator*() const &noexcept { return **box_; }
    std::string &&operator*() &&noexcept { return std::move(**box_); }
    std::string *operator->() noexcept { return &**box_; }
    const std::string *operator->() const noexcept { return &**box_; }

    std::string &value() & { return checked(); }
    // The cast only shares the check; checked() changes nothing.
    const std::string &value() const & { return const_cast<BoxedText *>(this)->checked(); }
    std::string &&value() && { return std::move(checked()); }
    template <class U> std::string value_or(U &&fallback) const & {
        return has_value() ? **box_ : static_cast<std::string>(std::forward<U>(fallback));
    }

    void reset() noexcept { box_.reset(); }
    template <class... Args> std::string &emplace(Args &&...args) {
        // Built before the storage is touched, so the arguments may refer to the current text, and
        // a constructor that throws leaves that text as it was.
        std::string value(std::forward<Args>(args)...);
        storage() = std::move(value);
        return **box_;
    }
    // Exchanges only the pointers, so a reference to a text stays valid and belongs to the other
    // box afterwards.
    void swap(BoxedText &other) noexcept { box_.swap(other.box_); }

    // Read access for code that takes std::optional<std::string> by const reference: no copy, and no
    // allocation even on a non-const box.
    operator const std::optional<std::string> &() const noexcept { return box_ ? *box_ : absent(); }
    // Write access for code written against an std::optional<std::string> field: a writable reference
    // or pointer to the boxed optional, which sets up the storage (allocating while the text is absent).
    // A template so that binding a const reference never picks it (deduction yields a const type).
    template <class T>
    requires std::same_as<T, std::optional<std::string>>
    [[deprecated("sets up storage while absent; assign or emplace() instead")]] operator T &() {
        return storage();
    }
    // Taking the address of a non-const box gives the optional inside, not the box; std::addressof
    // gets the box itself.
    [[deprecated("sets up storage while absent; assign or emplace() instead")]] std::optional<std::string> *
    operator&() {
        return &storage();
    }
    // Does not allocate: while there is no box this is the address of the shared empty optional.
    const std::optional<std::string> *operator&() const noexcept {
        return &static_cast<const std::optional<std::string> &>(*this);
    }

    friend bool operator==(const BoxedText &a, const BoxedText &b) {
        // Both forms of absence compare equal here, since has_value() looks inside the box.
        if (a.has_value() != b.has_value())
            return false;
        return !a || *a == *b;
    }
    friend bool operator==(const BoxedText &a, std::nullopt_t) noexcept { return !a; }
    friend bool operator==(const BoxedText &a, const std::optional<std::string> &b) {
        if (a.has_value() != b.has_value())
            return false;
        return !a || *a == *b;
    }
    template <class U>
    requires(!CompactTextDetail::isOwnOrOptional<U> &&
             requires(const std::string &s, const U &u) {
                 { s == u } -> std::convertible_to<bool>;
             }) friend bool
    operator==(const BoxedText &a, const U &b) {
        // An absent text differs from every plain text, the empty one included.
        return a && *a == b;
    }

private:
    // One constant shared by all boxes. A const reference taken while there is no box refers to
    // this object, so it does not show a text set later.
    static const std::optional<std::string> &absent() noexcept {
        static const std::optional<std::string> none;
        return none;
    }
    std::optional<std::string> &storage() {
        if (!box_)
            box_ = std::make_unique<std::optional<std::string>>();
        return *box_;
    }
    template <class U> void assign(U &&value) {
        // Assigning into the existing box keeps references to its optional valid and lets the
        // string reuse its buffer.
        if (box_)
            *box_ = std::forward<U>(value);
        else
            box_ = std::make_unique<std::optional<std::string>>(std::in_place, std::forward<U>(value));
    }
    std::string &checked() {
        if (!has_value())
            throw std::bad_optional_access();
        return **box_;
    }

    // Null until a text is set or writable access is asked for.
    std::unique_ptr<std::optional<std::string>> box_;
};

// What the two text lists share: reading, comparison and the vector-like edits built on each list's
// emplace_back, truncate and reserve. Elements are contiguous, so iterators are pointers.
template <class List> class TextListOps {
public:
    using value_type = std::string;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::string &;
    using const_reference = const std::string &;
    using pointer = std::string *;
    using const_pointer = const std::string *;
    using iterator = std::string *;
    using const_iterator = const std::string *;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    bool empty() const noexcept { return self().size() == 0; }
    iterator begin() noexcept { return mut().data(); }
    // An empty list may have null data; adding zero to a null pointer is valid, so begin() and
    // end() are equal.
    iterator end() noexcept { return mut().data() + self().size(); }
    const_iterator begin() const noexcept { return self().data(); }
    const_iterator end() const noexcept { return self().data() + self().size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    // Not checked, unlike at(); i has to be below size(). Likewise front() and back() need a list
    // that is not empty.
    std::string &operator[](size_type i) noexcept { return begin()[i]; }
    const std::string &operator[](size_type i) const noexcept { return begin()[i]; }
    std::string &at(size_type i) {
        if (i >= self().size())
            throw std::out_of_range("text list index out of range");
        return begin()[i];
    }
    const std::string &at(size_type i) const { return const_cast<TextListOps *>(this)->at(i); }
    std::string &front() noexcept { return *begin(); }
    const std::string &front() const noexcept { return *begin(); }
    std::string &back() noexcept { return end()[-1]; }
    const std::string &back() const noexcept { return end()[-1]; }

    void push_back(const std::string &value) { mut().emplace_back(value); }
    void push_back(std::string &&value) { mut().emplace_back(std::move(value)); }
    // The list must not be empty, or size() - 1 would wrap around.
    void pop_back() noexcept { mut().truncate(self().size() - 1); }

    void resize(size_type n) {
        if (n <= self().size())
            return mut().truncate(n);
        // Reserving once means that the appends below do not move the texts again.
        mut().reserve(n);
        while (self().size() < n)
            mut().emplace_back();
    }
    void resize(size_type n, const std::string &value) {
        if (n <= self().size())
            return mut().truncate(n);
        std::string copy = value; // `value` may be an element that growing moves
        mut().reserve(n);
        while (self().size() < n)
            mut().emplace_back(copy);
    }

    void assign(size_type n, const std::string &value) {
        // `value` may be an element of this list, which clear() destroys.
        std::string copy = value;
        mut().clear();
        mut().reserve(n);
        for (size_type i = 0; i < n; ++i)
            mut().emplace_back(copy);
    }
    template <std::input_iterator It> void assign(It first, It last) {
        // Built aside first, so the range may lie in this list, and a throw while copying it
        // leaves the list unchanged.
        List fresh(first, last);
        mut() = std::move(fresh);
    }
    void assign(std::initializer_list<std::string> values) { assign(values.begin(), values.end()); }

    iterator insert(const_iterator pos, const std::string &value) { return insert(pos, size_type{1}, value); }
    iterator insert(const_iterator pos, std::string &&value) {
        // Kept as an index because the append may move the texts and leave `pos` dangling.
        const size_type at = pos - begin();
        mut().emplace_back(std::move(value));
        return rotateIn(at, self().size() - 1);
    }
    iterator insert(const_iterator pos, size_type n, const std::string &value) {
        const size_type at = pos - begin(), old = self().size();
        // Copied before reserve(), which may move the element that `value` refers to.
        std::string copy = value;
        mut().reserve(old + n);
        for (size_type i = 0; i < n; ++i)
            mut().emplace_back(copy);
        return rotateIn(at, old);
    }
    // As with std::vector, the range must not lie in this list, since an append can move the texts
    // it points to.
    template <std::input_iterator It> iterator insert(const_iterator pos, It first, It last) {
        const size_type at = pos - begin(), old = self().size();
        for (; first != last; ++first)
            mut().emplace_back(*first);
        return rotateIn(at, old);
    }
    iterator insert(const_iterator pos, std::initializer_list<std::string> values) {
        return insert(pos, values.begin(), values.end());
    }
    template <class... Args> iterator emplace(const_iterator pos, Args &&...args) {
        const size_type at = pos - begin();
        mut().emplace_back(std::forward<Args>(args)...);
        return rotateIn(at, self().size() - 1);
    }

    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const size_type at = first - begin(), count = last - first;
        if (count == 0) // moving every element onto itself would empty them
            return begin() + at;
        // Closes the gap, then drops the moved-from tail: erasing 1 to 3 from a, b, c, d moves d
        // to index 1 and cuts the list to two texts.
        std::move(begin() + at + count, end(), begin() + at);
        mut().truncate(self().size() - count);
        return begin() + at;
    }
    template <class Pred> friend size_type erase_if(List &list, Pred pred) {
        // Gathers the kept texts at the front in their order. If nothing matched, kept is end()
        // and the erase below does nothing.
        auto kept = std::remove_if(list.begin(), list.end(), pred);
        const size_type removed = list.end() - kept;
        list.erase(kept, list.end());
        return removed;
    }
    template <class U> friend size_type erase(List &list, const U &value) {
        return erase_if(list, [&](const std::string &s) { return s == value; });
    }

    // For code that needs the standard type (a copy).
    operator std::vector<std::string>() const { return std::vector<std::string>(begin(), end()); }

    friend bool operator==(const List &a, const List &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const List &a, const std::vector<std::string> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // The list passes itself as the template argument, so these casts reach its own functions
    // without virtual calls.
    const List &self() const noexcept { return static_cast<const List &>(*this); }
    List &mut() noexcept { return static_cast<List &>(*this); }
    // Moves the elements appended from `old` on to index `at`.
    iterator rotateIn(size_type at, size_type old) {
        // Inserting x and y at index 1 of a, b, c first gives a, b, c, x, y; with `at` 1 and `old`
        // 3 the rotation makes it a, x, y, b, c.
        std::rotate(begin() + at, begin() + old, end());
        return begin() + at;
    }
};

// A list of texts that takes one pointer in its owner; the count, the capacity and the texts share one
// allocation, made only when the list is not empty.
class TextList : public TextListOps<TextList> {
public:
    TextList() noexcept = default;
    TextList(const TextList &other) : TextList(other.begin(), other.end()) {}
    // Takes over the block, so the texts keep their addresses and the source is left empty.
    TextList(TextList &&other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    // Delegating to the default constructor makes a throw part-way run the destructor.
    template <std::input_iterator It> TextList(It first, It last) : TextList() {
        // Only forward iterators can be counted without using them up; a single-pass range grows
        // the list as it goes.
        if constexpr (std::forward_iterator<It>)
            reserve(static_cast<std::size_t>(std::distance(first, last)));
        for (; first != last; ++first)
            emplace_back(*first);
    }
    TextList(std::initializer_list<std::string> values) : TextList(values.begin(), values.end()) {}
    TextList(const std::vector<std::string> &values) : TextList(values.begin(), values.end()) {}
    TextList(std::vector<std::string> &&values)
        : TextList(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end())) {}
    TextList(size_type n, const std::string &value) : TextList() { assign(n, value); }
    explicit TextList(size_type n) : TextList() { resize(n); }
    ~TextList() { release(); }

    TextList &operator=(const TextList &other) {
        if (this != &other) {
            // Copying first and swapping after keeps the old texts if the copy throws.
            TextList copy(other);
            swap(copy);
        }
        return *this;
    }
    TextList &operator=(TextList &&other) noexcept {
        // Without this test a self-move would free the block it is about to take.
        if (this != &other) {
            release();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }
    TextList &operator=(std::initializer_list<std::string> values) { return *this = TextList(values); }
    TextList &operator=(const std::vector<std::string> &values) { return *this = TextList(values); }
    TextList &operator=(std::vector<std::string> &&values) { return *this = TextList(std::move(values)); }

    size_type size() const noexcept { return block_ ? block_->size : 0; }
    size_type capacity() const noexcept { return block_ ? block_->capacity : 0; }
    std::string *data() noexcept { return block_ ? items(block_) : nullptr; }
    const std::string *data() const noexcept { return block_ ? items(block_) : nullptr; }
    static constexpr size_type max_size() noexcept { return std::numeric_limits<std::uint32_t>::max(); }

    template <class... Args> std::string &emplace_back(Args &&...args) {
        if (block_ && block_->size < block_->capacity) {
            // Constructs in the raw memory after the last text. The size goes up only once that
            // has succeeded, so a throw leaves the list as it was.
            std::string *slot = ::new (items(block_) + block_->size) std::string(std::forward<Args>(args)...);
            ++block_->size;
            return *slot;
        }
        // The new text is made before the old ones move: `args` may refer to one of them.
        const size_type n = size();
        Block *grown = allocate(growth(n + 1));
        std::string *slot;
        try {
            slot = ::new (items(grown) + n) std::string(std::forward<Args>(args)...);
        } catch (...) {
            ::operator delete(grown);
            // The old block has not been touched yet, so freeing the new one restores the state
            // before the call.
            throw;
        }
        // Fills slots 0 to n - 1 next to the text already in slot n, and frees the old block.
        // moveInto() does not set the size, so it has to follow here.
        moveInto(grown);
        grown->size = static_cast<std::uint32_t>(n + 1);
        return *slot;
    }
    // Takes exactly n, without the doubling of emplace_back, and does not shrink the list.
    void reserve(size_type n) {
        if (n <= capacity())
            return;
        // Read before moveInto(), which frees the block that holds it.
        const size_type count = size();
        Block *grown = allocate(n);
        moveInto(grown);
        grown->size = static_cast<std::uint32_t>(count);
    }
    // Destroys the texts but keeps the block for reuse.
    void clear() noexcept { truncate(0); }
    void swap(TextList &other) noexcept { std::swap(block_, other.block_); }

private:
    friend class TextListOps<TextList>;
    // Gives InlineTextList access to the private truncate().
    friend class InlineTextList;

    // The header at the start of an allocation, with the strings right behind it. `size` counts
    // the slots that hold live strings; those from there up to `capacity` are raw memory.
    struct Block {
        std::uint32_t size;
        std::uint32_t capacity;
    };
    // Keeps the first string aligned, as it begins exactly sizeof(Block) bytes after the start.
    static_assert(sizeof(Block) % alignof(std::string) == 0);

    static std::string *items(Block *b) noexcept {
        return reinterpret_cast<std::string *>(reinterpret_cast<char *>(b) + sizeof(Block));
    }
    static const std::string *items(const Block *b) noexcept {
        return reinterpret_cast<const std::string *>(reinterpret_cast<const char *>(b) + sizeof(Block));
    }
    static Block *allocate(size_type capacity) {
        // Checked before the count is narrowed to 32 bits below, where a larger one would lose its
        // high bits.
        if (capacity > max_size())
            throw std::length_error("text list too long");
        auto *b = static_cast<Block *>(::operator new(sizeof(Block) + capacity * sizeof(std::string)));
        b->size = 0;
        b->capacity = static_cast<std::uint32_t>(capacity);
        return b;
    }
    size_type growth(size_type needed) const {
        // Doubles within the limit: capacity 0 grows to 1, then 2, 4 and 8. At the limit `needed`
        // is the larger, and allocate() throws.
        return std::max(needed, std::min(2 * capacity(), max_size()));
    }
    // Moves every text into `grown` (whose capacity suffices), frees the old block and keeps `grown`.
    void moveInto(Block *grown) noexcept {
        if (block_) {
            std::string *from = items(block_), *to = items(grown);
            // Moving a std::string does not throw, which is why this can be noexcept and no text
            // is lost halfway.
            for (std::uint32_t i = 0; i < block_->size; ++i) {
                ::new (to + i) std::string(std::move(from[i]));
                from[i].~basic_string();
            }
            ::operator delete(block_);
        }
        block_ = grown;
    }
    // n must not exceed the size, or the header would count slots that hold no string. The block
    // keeps its capacity.
    void truncate(size_type n) noexcept {
        if (!block_)
            return;
        std::string *t = items(block_);
        for (size_type i = n; i < block_->size; ++i)
            t[i].~basic_string();
        block_->size = static_cast<std::uint32_t>(n);
    }
    void release() noexcept {
        // Strings in raw memory have to be destroyed by hand before the block goes. Deleting a
        // null block has no effect.
        truncate(0);
        ::operator delete(block_);
        block_ = nullptr;
    }

    Block *block_ = nullptr;
};

// A list of texts that holds one text in place and allocates only for a second one.
class InlineTextList : public TextListOps<InlineTextList> {
public:
    // The empty mode has a live string too, so that data() can point at it and emplace_back() can
    // assign to it.
    InlineTextList() noexcept : one_() {}
    InlineTextList(const InlineTextList &other) : InlineTextList(other.begin(), other.end()) {}
    // Names no union member, so neither is alive yet, as takeFrom() requires.
    InlineTextList(InlineTextList &&other) noexcept { takeFrom(other); }
    template <std::input_iterator It> InlineTextList(It first, It last) : InlineTextList() {
        for (; first != last; ++first)
            emplace_back(*first);
    }
    InlineTextList(std::initializer_list<std::string> values)
        : InlineTextList(values.begin(), values.end()) {}
    InlineTextList(const std::vector<std::string> &values) : InlineTextList(values.begin(), values.end()) {}
    InlineTextList(std::vector<std::string> &&values)
        : InlineTextList(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end())) {}
    InlineTextList(size_type n, const std::string &value) : InlineTextList() { assign(n, value); }
    explicit InlineTextList(size_type n) : InlineTextList() { resize(n); }
    ~InlineTextList() { destroy(); }

    InlineTextList &operator=(const InlineTextList &other) {
        if (this != &other) {
            // The copy is made before this list changes; the move that follows cannot throw.
            InlineTextList copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    InlineTextList &operator=(InlineTextList &&other) noexcept {
        if (this != &other) {
            // takeFrom() constructs into dead storage, so the current member has to be destroyed
            // first. Neither step throws, so the list cannot be left half-built.
            destroy();
            takeFrom(other);
        }
        return *this;
    }
    InlineTextList &operator=(std::initializer_list<std::string> values) {
        return *this = InlineTextList(values);
    }
    InlineTextList &operator=(const std::vector<std::string> &values) {
        return *this = InlineTextList(values);
    }
    InlineTextList &operator=(std::vector<std::string> &&values) {
        return *this = InlineTextList(std::move(values));
    }

    // Outside the many mode the comparison itself is the count: 1 for one, 0 for empty.
    size_type size() const noexcept { return mode_ == Mode::many ? many_.size() : mode_ == Mode::one; }
    size_type capacity() const noexcept {
        return mode_ == Mode::many ? std::max<size_type>(many_.capacity(), 1) : 1;
    }
    // In the empty mode this still points at one_, but the size is 0, so begin() and end() are
    // equal.
    std::string *data() noexcept { return mode_ == Mode::many ? many_.data() : &one_; }
    const std::string *data() const noexcept { return mode_ == Mode::many ? many_.data() : &one_; }
    static constexpr size_type max_size() noexcept { return TextList::max_size(); }

    template <class... Args> std::string &emplace_back(Args &&...args) {
        switch (mode_) {
        case Mode::empty: {
            // Made apart from one_, so a constructor that throws leaves the list in the empty
            // mode.
            std::string value(std::forward<Args>(args)...);
            one_ = std::move(value);
            mode_ = Mode::one;
            return one_;
        }
        case Mode::one: {
            std::string value(std::forward<Args>(args)...); // before one_ moves: `args` may refer to it
            TextList list;
            // Reserved while one_ is still intact: if the allocation throws, nothing has been
            // moved out. The two appends then need no further block.
            list.reserve(2);
            list.emplace_back(std::move(one_));
            list.emplace_back(std::move(value));
            becomeMany(std::move(list));
            return many_.back();
        }
        case Mode::many:
            break;
        }
        return many_.emplace_back(std::forward<Args>(args)...);
    }
    void reserve(size_type n) {
        if (mode_ == Mode::many)
            return many_.reserve(n);
        // The place inside the object already serves for one text.
        if (n <= 1)
            return;
        // Switches to the many mode even when the list is empty, so that mode can have a size of
        // 0.
        TextList list;
        list.reserve(n);
        if (mode_ == Mode::one)
            list.emplace_back(std::move(one_));
        becomeMany(std::move(list));
    }
    // Back to the empty in-place form, releasing any allocation.
    void clear() noexcept {
        // Ending the old member, starting an empty string in its place and resetting the mode
        // belong together: mode_ decides which destructor runs later.
        destroy();
        ::new (&one_) std::string();
        mode_ = Mode::empty;
    }
    void swap(InlineTextList &other) noexcept {
        // The text in place has to be moved, so pointers to it do not follow the swap, unlike
        // pointers into a TextList block.
        InlineTextList t(std::move(other));
        other = std::move(*this);
        *this = std::move(t);
    }

private:
    friend class TextListOps<InlineTextList>;
    // Records which union member is alive. Removing texts does not turn many back into one; it
    // ends when the list is cleared, moved from or assigned to.
    enum class Mode : std::uint8_t { empty, one, many };

    // n must not exceed the size. In the many mode the block stays even at 0, and with a single
    // text only n == 0 changes anything.
    void truncate(size_type n) noexcept {
        if (mode_ == Mode::many)
            many_.truncate(n);
        else if (n == 0)
            clear();
    }
    void becomeMany(TextList &&list) noexcept {
        // Both members share the same bytes, so the string has to end before the list begins. The
        // caller has already moved its text out.
        one_.~basic_string();
        ::new (&many_) TextList(std::move(list));
        mode_ = Mode::many;
    }
    // Leaves the storage dead and mode_ as it was, so the caller has to construct a member and set
    // the mode at once, unless the object is going away.
    void destroy() noexcept {
        if (mode_ == Mode::many)
            many_.~TextList();
        else
            one_.~basic_string();
    }
    // Constructs this (storage dead) from `other`, which is left empty.
    void takeFrom(InlineTextList &other) noexcept {
        mode_ = other.mode_;
        if (mode_ == Mode::many) {
            ::new (&many_) TextList(std::move(other.many_));
            // The moved-from list is empty but still alive; clear() ends it and returns `other` to
            // the in-place form.
            other.clear();
        } else {
            ::new (&one_) std::string(std::move(other.one_));
            // A moved-from string may hold anything, while the empty mode promises an empty one.
            other.clear();
        }
    }

    // one_ is alive in the empty and one modes (empty in the first), many_ in the many mode.
    union {
        // The compiler neither constructs nor destroys these members, so each change of mode_ has
        // to do it by hand.
        std::string one_;
        TextList many_;
    };
    Mode mode_ = Mode::empty;
};

} // namespace VelaCore
