#include "core/mo/MOCompiler.h"

#include "core/io/SafeFileWriter.h"
#include "core/mo/SystemDependentStrings.h"
#include "core/model/POHeader.h"
#include "core/text/Localization.h"
#include "core/text/Parallel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>

namespace VelaCore {

MOCompileError::MOCompileError(Kind kind)
    : Error(tr("Каталог не вміщується у формат MO: файл перевищив би 4 ГіБ.")), kind(kind) {}

namespace MOCompiler {

namespace {

constexpr std::uint32_t magic = 0x950412de;
constexpr std::uint64_t headerSize = 28;
// With system-dependent strings the header holds five more words: where their tables are.
constexpr std::uint64_t extendedHeaderSize = 48;

std::uint32_t saturated(std::uint64_t n) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// What the image needs of a message, wherever its texts are held.
struct MessageBase {
    std::uint64_t prefix = 0; // the key's first eight bytes, big-endian, for cheap comparisons
    const char *keyData = nullptr;
    // Measured once, so that writing the image need not visit the texts again. A length saturates at
    // 2^32 - 1, which is enough to make the image too large.
    std::uint32_t originalLength = 0;
    std::uint32_t translationLength = 0;
    std::uint32_t hash = 0;
    std::uint32_t keySize = 0; // keys of 4 GiB or more make the image too large anyway

    std::string_view key() const { return {keyData, keySize}; }
    void setKey(std::string_view key) {
        keyData = key.data();
        keySize = saturated(key.size());
    }
};

// A message of a parsed catalog. Its key is valid while the keys are sorted and compared, not when the
// image is written.
struct EntryMessage : MessageBase {
    const POEntry *entry = nullptr; // null for the header message
};

// A message whose texts lie joined in one block: its original (the key, then NUL and msgid_plural for a
// plural) at keyData, right after it the translations joined by NULs.
struct JoinedMessage : MessageBase {
    std::string_view original() const { return {keyData, originalLength}; }
    std::string_view translation() const { return {keyData + originalLength, translationLength}; }
};

// Keys hold no NUL, so zero padding orders a shorter key first exactly as a byte comparison does.
std::uint64_t keyPrefix(std::string_view key) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i)
        v = v << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return v;
}

// Byte order of the keys: negative, zero or positive.
int compareKeys(const MessageBase &a, const MessageBase &b) {
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix ? -1 : 1;
    return a.key().compare(b.key());
}

bool keyBefore(const MessageBase &a, const MessageBase &b) {
    return compareKeys(a, b) < 0;
}

// Equal keys keep the catalog's order (entries lie in it in memory), so the first of them comes first.
bool keyLess(const EntryMessage &a, const EntryMessage &b) {
    if (int c = compareKeys(a, b))
        return c < 0;
    return std::less<const POEntry *>()(a.entry, b.entry);
}

bool isPrime(std::int64_t n) {
    if (n < 2)
        return false;
    if (n % 2 == 0)
        return n == 2;
    for (std::int64_t d = 3; d * d <= n; d += 2)
        if (n % d == 0)
            return false;
    return true;
}

std::uint32_t hashKey(std::string_view key) {
    std::uint32_t h = 0;
    for (unsigned char c : key) {
        h = (h << 4) + c;
        std::uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h ^= g >> 24;
            h ^= g;
        }
    }
    return h;
}

bool contains(std::string_view text, char c) {
    return text.find(c) != std::string_view::npos;
}

void measureKey(MessageBase &m) {
    m.prefix = keyPrefix(m.key());
    m.hash = hashKey(m.key());
}

// Fills in what a message's strings measure and its key's hash.
void measure(EntryMessage &m, const std::string &headerText) {
    measureKey(m);
    if (!m.entry) {
        m.originalLength = 0;
        m.translationLength = saturated(headerText.size());
        return;
    }
    std::uint64_t original = m.key().size();
    if (m.entry->msgidPlural)
        original += 1 + m.entry->msgidPlural->size();
    const auto &forms = m.entry->translations;
    std::uint64_t translation = forms.empty() ? 0 : forms.size() - 1;
    for (const auto &f : forms)
        translation += f.size();
    m.originalLength = saturated(original);
    m.translationLength = saturated(translation);
}

// Consecutive ranges of `count` items, one per worker.
struct Ranges {
    std::size_t count, workers;
    std::size_t begin(std::size_t part) const { return count * part / workers; }
    std::size_t end(std::size_t part) const { return count * (part + 1) / workers; }
};

// Sorts by keyLess, a total order, so any correct sort gives the same sequence: ranges are sorted on their
// own threads, then merged pairwise in place (a merge needs a buffer of the shorter half at most).
void parallelSort(std::vector<EntryMessage> &items, std::size_t first, std::size_t workers) {
    const Ranges ranges{items.size() - first, workers};
    auto at = [&items](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(i); };
    if (workers <= 1 || ranges.count < 2 * workers) {
        std::sort(at(first), items.end(), keyLess);
        return;
    }
    std::vector<std::size_t> bounds(workers + 1);
    for (std::size_t part = 0; part <= workers; ++part)
        bounds[part] = first + ranges.begin(part);
    Parallel::forEachIndex(
        workers, [&](std::size_t part) { std::sort(at(bounds[part]), at(bounds[part + 1]), keyLess); });
    while (bounds.size() > 2) {
        const std::size_t runs = bounds.size() - 1;
        Parallel::forEachIndex(runs / 2, [&](std::size_t pair) {
            std::inplace_merge(at(bounds[2 * pair]), at(bounds[2 * pair + 1]), at(bounds[2 * pair + 2]),
                               keyLess);
        });
        std::vector<std::size_t> merged;
        for (std::size_t i = 0; i < bounds.size(); i += 2)
            merged.push_back(bounds[i]);
        if (merged.back() != bounds.back())
            merged.push_back(bounds.back());
        bounds = std::move(merged);
    }
}

void putWord(std::uint8_t *at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
    at[2] = static_cast<std::uint8_t>(v >> 16);
    at[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint8_t *putBytes(std::uint8_t *at, std::string_view s) {
    if (!s.empty())
        std::memcpy(at, s.data(), s.size());
    return at + s.size();
}

// Messages whose strings hold parts the C library fills in when it loads the file ("%<PRIuMAX>" becomes
// "%lu" on one system, "%llu" on another). They are kept out of the sorted tables, in catalog order, each
// string cut into static pieces and references to the named parts; the loader adds them to its hash table.
class SystemDependentPart {
public:
    SystemDependentPart() = default;
    explicit SystemDependentPart(std::vector<SystemDependentStrings::Message> messages)
        : messages_(std::move(messages)) {
        // Segments are numbered in the order the messages first use them.
        for (const auto &m : messages_) {
            cut(m.original, m.originalParts, originals_);
            cut(m.translation, m.translationParts, translations_);
        }
    }

    std::uint64_t count() const { return messages_.size(); }
    std::uint64_t segmentCount() const { return segments_.size(); }
    // The "I" flag needs a reader that knows it: major revision 1.
    bool usesDigitsFlag() const {
        return std::find(segments_.begin(), segments_.end(), "I") != segments_.end();
    }

    // The segments' table, the two tables of descriptor offsets, then the descriptors.
    std::uint64_t tablesSize() const {
        std::uint64_t size = 8 * segmentCount() + 8 * count();
        for (const auto *strings : {&originals_, &translations_})
            for (const auto &pieces : *strings)
                size += 4 + 8 * std::uint64_t{pieces.size()};
        return size;
    }
    // The segments' names, then the static pieces of the originals and of the translations.
    std::uint64_t stringsSize() const {
        std::uint64_t size = 0;
        for (const auto &name : segments_)
            size += name.size() + 1;
        for (const auto *strings : {&originals_, &translations_})
            for (const auto &pieces : *strings)
                for (const Piece &p : pieces)
                    size += p.size;
        return size;
    }

    // The tables as they lie at `tablesAt`, for strings laid out from `stringsAt`.
    std::string tables(std::uint64_t tablesAt, std::uint64_t stringsAt) const {
        std::string out;
        out.reserve(tablesSize());
        auto word = [&out](std::uint64_t v) {
            std::uint8_t b[4];
            putWord(b, static_cast<std::uint32_t>(v));
            out.append(reinterpret_cast<const char *>(b), 4);
        };
        for (const auto &name : segments_) {
            word(name.size() + 1);
            word(stringsAt);
            stringsAt += name.size() + 1;
        }
        std::uint64_t descriptor = tablesAt + 8 * segmentCount() + 8 * count();
        for (const auto *strings : {&originals_, &translations_})
            for (const auto &pieces : *strings) {
                word(descriptor);
                descriptor += 4 + 8 * std::uint64_t{pieces.size()};
            }
        for (const auto *strings : {&originals_, &translations_})
            for (const auto &pieces : *strings) {
                word(stringsAt);
                for (const Piece &p : pieces) {
                    word(p.size);
                    word(p.segment);
                    stringsAt += p.size;
                }
            }
        return out;
    }

    std::string strings() const {
        std::string out;
        out.reserve(stringsSize());
        for (const auto &name : segments_) {
            out += name;
            out += '\0';
        }
        auto pieces = [&out](const std::string &text,
                             const std::vector<SystemDependentStrings::Interval> &parts) {
            std::size_t from = 0;
            for (const auto &part : parts) {
                out.append(text, from, part.begin - from);
                from = part.end;
            }
            out.append(text, from);
        };
        for (const auto &m : messages_)
            pieces(m.original, m.originalParts);
        for (const auto &m : messages_)
            pieces(m.translation, m.translationParts);
        return out;
    }

private:
    static constexpr std::uint32_t end = 0xFFFFFFFF;
    struct Piece {
        std::uint64_t size;    // static bytes
        std::uint32_t segment; // then this segment, or `end`
    };

    // A string's static pieces, each followed by the index of the segment named at its part; the names
    // are numbered in order of first use.
    void cut(const std::string &text, const std::vector<SystemDependentStrings::Interval> &parts,
             std::vector<std::vector<Piece>> &into) {
        std::vector<Piece> pieces;
        std::size_t from = 0;
        for (const auto &part : parts) {
            std::string_view name(text.data() + part.begin, part.end - part.begin);
            if (name.size() >= 2 && name.front() == '<' && name.back() == '>')
                name = name.substr(1, name.size() - 2);
            auto found = std::find(segments_.begin(), segments_.end(), name);
            if (found == segments_.end())
                found = segments_.insert(segments_.end(), std::string(name));
            pieces.push_back({part.begin - from, static_cast<std::uint32_t>(found - segments_.begin())});
            from = part.end;
        }
        pieces.push_back({text.size() - from, end});
        into.push_back(std::move(pieces));
    }

    std::vector<SystemDependentStrings::Message> messages_;
    std::vector<std::string> segments_;
    std::vector<std::vector<Piece>> originals_, translations_;
};

// Where the parts of an image go.
struct Layout {
    std::uint64_t n, s, originalsTable, translationsTable, hashTable, systemDependentTables, stringsStart;
    std::uint32_t size;
    const SystemDependentPart &systemDependent;
};

template <class Message>
Layout layout(const std::vector<Message> &messages, const SystemDependentPart &systemDependent) {
    const std::uint64_t n = messages.size();
    // The loader puts the system-dependent messages into the hash table too.
    const auto s =
        static_cast<std::uint64_t>(hashTableSize(static_cast<std::int64_t>(n + systemDependent.count())));
    std::uint64_t stringBytes = 0;
    for (const auto &m : messages)
        stringBytes += std::uint64_t{m.originalLength} + m.translationLength;
    auto size = detail::imageSize(n, stringBytes, systemDependent.count(),
                                  systemDependent.tablesSize() + systemDependent.stringsSize());
    if (!size)
        throw MOCompileError(MOCompileError::Kind::tooLarge);
    const std::uint64_t originalsTable = systemDependent.count() ? extendedHeaderSize : headerSize;
    const std::uint64_t translationsTable = originalsTable + 8 * n;
    const std::uint64_t hashTable = translationsTable + 8 * n;
    const std::uint64_t tables = hashTable + 4 * s;
    return {n,
            s,
            originalsTable,
            translationsTable,
            hashTable,
            tables,
            tables + systemDependent.tablesSize(),
            *size,
            systemDependent};
}

// The file's first 28 bytes, or 48 with system-dependent strings.
std::string fileHeader(const Layout &l) {
    const SystemDependentPart &sd = l.systemDependent;
    // Every value is bounded by the image size, which fits 32 bits.
    std::vector<std::uint64_t> fields = {magic, 0,          l.n, l.originalsTable, l.translationsTable,
                                         l.s,   l.hashTable};
    if (sd.count()) {
        fields[1] = (sd.usesDigitsFlag() ? 1u << 16 : 0u) | 1u;
        const std::uint64_t originals = l.systemDependentTables + 8 * sd.segmentCount();
        fields.insert(fields.end(), {sd.segmentCount(), l.systemDependentTables, sd.count(), originals,
                                     originals + 4 * sd.count()});
    }
    std::string out(4 * fields.size(), '\0');
    for (std::size_t i = 0; i < fields.size(); ++i)
        putWord(reinterpret_cast<std::uint8_t *>(out.data()) + 4 * i, static_cast<std::uint32_t>(fields[i]));
    return out;
}

// The hash table as it is stored: 1 + the message's index, 0 for an empty slot. The order of insertion
// decides collisions, so it is filled in message order.
template <class Message>
std::vector<std::uint8_t> hashSlots(const std::vector<Message> &messages, std::uint64_t s) {
    std::vector<std::uint8_t> slots(4 * s, 0);
    auto slot = [&](std::uint64_t idx) {
        const std::uint8_t *p = slots.data() + 4 * idx;
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
               std::uint32_t{p[3]} << 24;
    };
    for (std::uint64_t i = 0; i < messages.size(); ++i) {
        const std::uint32_t h = messages[i].hash;
        std::uint64_t idx = h % s;
        const std::uint64_t step = 1 + h % (s - 2);
        while (slot(idx) != 0)
            idx = (idx + step) % s;
        putWord(slots.data() + 4 * idx, static_cast<std::uint32_t>(i + 1));
    }
    return slots;
}

constexpr std::string_view nul("\0", 1);

// Calls emit(bytes) with each piece of the message's original, then with its NUL.
template <typename Emit> void emitOriginal(const EntryMessage &m, Emit &&emit) {
    static constexpr std::string_view separator("\x04", 1);
    if (m.entry) {
        if (m.entry->context) {
            emit(std::string_view(*m.entry->context));
            emit(separator);
        }
        emit(std::string_view(m.entry->msgid));
        if (m.entry->msgidPlural) {
            emit(nul);
            emit(std::string_view(*m.entry->msgidPlural));
        }
    }
    emit(nul);
}

template <typename Emit> void emitOriginal(const JoinedMessage &m, Emit &&emit) {
    emit(m.original());
    emit(nul);
}

template <typename Emit>
void emitTranslation(const EntryMessage &m, const std::string &headerText, Emit &&emit) {
    if (!m.entry) {
        emit(std::string_view(headerText));
    } else {
        const auto &forms = m.entry->translations;
        for (std::size_t f = 0; f < forms.size(); ++f) {
            if (f > 0)
                emit(nul);
            emit(std::string_view(forms[f]));
        }
    }
    emit(nul);
}

// The header message's text is joined like any other.
template <typename Emit> void emitTranslation(const JoinedMessage &m, const std::string &, Emit &&emit) {
    emit(m.translation());
    emit(nul);
}

// Where each range of messages starts writing its originals and its translations.
struct StringStarts {
    std::vector<std::uint64_t> originals, translations;
};

template <class Message>
StringStarts stringStarts(const std::vector<Message> &messages, const Layout &l, const Ranges &ranges) {
    StringStarts starts{std::vector<std::uint64_t>(ranges.workers),
                        std::vector<std::uint64_t>(ranges.workers)};
    std::uint64_t offset = l.stringsStart;
    for (std::size_t part = 0; part < ranges.workers; ++part) {
        starts.originals[part] = offset;
        for (std::size_t i = ranges.begin(part); i < ranges.end(part); ++i)
            offset += std::uint64_t{messages[i].originalLength} + 1;
    }
    for (std::size_t part = 0; part < ranges.workers; ++part) {
        starts.translations[part] = offset;
        for (std::size_t i = ranges.begin(part); i < ranges.end(part); ++i)
            offset += std::uint64_t{messages[i].translationLength} + 1;
    }
    return starts;
}

// Messages are in key order, their texts in catalog order: walking the texts would wait on memory for each
// message. An entry is asked for well ahead, its texts a little ahead, once the entry has arrived.
template <typename Texts>
void prefetchAhead(const std::vector<EntryMessage> &messages, std::size_t i, Texts texts) {
    constexpr std::size_t entryDistance = 16, textDistance = 8;
    if (i + entryDistance < messages.size())
        if (const POEntry *e = messages[i + entryDistance].entry) {
            __builtin_prefetch(&e->context);
            __builtin_prefetch(&e->msgidPlural);
        }
    if (i + textDistance < messages.size())
        if (const POEntry *e = messages[i + textDistance].entry)
            texts(*e);
}

void prefetchOriginal(const std::vector<EntryMessage> &messages, std::size_t i) {
    prefetchAhead(messages, i, [](const POEntry &e) {
        if (e.context)
            __builtin_prefetch(e.context->data());
        __builtin_prefetch(e.msgid.data());
    });
}

void prefetchTranslation(const std::vector<EntryMessage> &messages, std::size_t i) {
    prefetchAhead(messages, i, [](const POEntry &e) {
        if (!e.translations.empty())
            __builtin_prefetch(e.translations.front().data());
    });
}

constexpr std::size_t joinedDistance = 8;

void prefetchOriginal(const std::vector<JoinedMessage> &messages, std::size_t i) {
    if (i + joinedDistance < messages.size())
        __builtin_prefetch(messages[i + joinedDistance].original().data());
}

void prefetchTranslation(const std::vector<JoinedMessage> &messages, std::size_t i) {
    if (i + joinedDistance < messages.size())
        __builtin_prefetch(messages[i + joinedDistance].translation().data());
}

// An image cut into consecutive parts of known sizes, each made on its own. `rangeCount` ranges of messages
// cut the tables and the texts alike. In file order: the header with the originals' table, the
// translations' table, the hash table with the system-dependent tables, the originals, the translations with
// the system-dependent strings.
template <class Message> class ImageParts {
public:
    ImageParts(const std::vector<Message> &messages, const std::string &headerText, const Layout &l,
               std::size_t rangeCount)
        : messages_(messages), headerText_(headerText),
          l_(l), ranges_{messages.size(),
                         std::clamp<std::size_t>(rangeCount, 1, std::max<std::size_t>(messages.size(), 1))},
          starts_(stringStarts(messages, l, ranges_)) {
        if (l.systemDependent.count()) {
            systemDependentTables_ =
                l.systemDependent.tables(l.systemDependentTables, l.size - l.systemDependent.stringsSize());
            systemDependentStrings_ = l.systemDependent.strings();
        }
        const std::size_t r = ranges_.workers;
        for (std::size_t part = 0; part < r; ++part)
            sizes_.push_back((part == 0 ? l.originalsTable : 0) +
                             8 * std::uint64_t{ranges_.end(part) - ranges_.begin(part)});
        for (std::size_t part = 0; part < r; ++part)
            sizes_.push_back(8 * std::uint64_t{ranges_.end(part) - ranges_.begin(part)});
        sizes_.push_back(l.stringsStart - l.hashTable);
        for (std::size_t part = 0; part < r; ++part)
            sizes_.push_back((part + 1 < r ? starts_.originals[part + 1] : starts_.translations[0]) -
                             starts_.originals[part]);
        for (std::size_t part = 0; part < r; ++part)
            sizes_.push_back((part + 1 < r ? starts_.translations[part + 1] : l.size) -
                             starts_.translations[part]);
    }

    const std::vector<std::uint64_t> &sizes() const { return sizes_; }

    // Calls emit(bytes) with the bytes of part `piece`, in order.
    template <typename Emit> void produce(std::size_t piece, Emit &&emit) const {
        const std::size_t r = ranges_.workers;
        if (piece < r) {
            if (piece == 0)
                emit(bytesOf(fileHeader(l_)));
            table(
                piece, starts_.originals[piece], [](const Message &m) { return m.originalLength; }, emit);
        } else if (piece < 2 * r) {
            table(
                piece - r, starts_.translations[piece - r],
                [](const Message &m) { return m.translationLength; }, emit);
        } else if (piece == 2 * r) {
            emit(bytesOf(hashSlots(messages_, l_.s)));
            emit(std::string_view(systemDependentTables_));
        } else if (piece < 3 * r + 1) {
            const std::size_t part = piece - (2 * r + 1);
            for (std::size_t i = ranges_.begin(part); i < ranges_.end(part); ++i) {
                prefetchOriginal(messages_, i);
                emitOriginal(messages_[i], emit);
            }
        } else {
            const std::size_t part = piece - (3 * r + 1);
            for (std::size_t i = ranges_.begin(part); i < ranges_.end(part); ++i) {
                prefetchTranslation(messages_, i);
                emitTranslation(messages_[i], headerText_, emit);
            }
            if (part + 1 == r)
                emit(std::string_view(systemDependentStrings_));
        }
    }

private:
    template <typename Container> static std::string_view bytesOf(const Container &container) {
        return std::string_view(reinterpret_cast<const char *>(container.data()), container.size());
    }

    // Table rows are gathered into blocks rather than handed over eight bytes at a time.
    template <typename LengthOf, typename Emit>
    void table(std::size_t part, std::uint64_t offset, LengthOf lengthOf, Emit &emit) const {
        std::array<std::uint8_t, 8 * 4096> rows;
        std::size_t filled = 0;
        for (std::size_t i = ranges_.begin(part); i < ranges_.end(part); ++i) {
            const std::uint32_t length = lengthOf(messages_[i]);
            putWord(rows.data() + filled, length);
            putWord(rows.data() + filled + 4, static_cast<std::uint32_t>(offset));
            offset += std::uint64_t{length} + 1;
            if ((filled += 8) == rows.size()) {
                emit(bytesOf(rows));
                filled = 0;
            }
        }
        emit(bytesOf(rows).substr(0, filled));
    }

    const std::vector<Message> &messages_;
    const std::string &headerText_;
    const Layout &l_;
    const Ranges ranges_;
    const StringStarts starts_;
    std::vector<std::uint64_t> sizes_;
    std::string systemDependentTables_, systemDependentStrings_;
};

// The image in memory, a range of messages per worker.
template <class Message>
std::vector<std::uint8_t> encode(const std::vector<Message> &messages, const std::string &headerText,
                                 const SystemDependentPart &systemDependent, std::size_t workers) {
    const Layout l = layout(messages, systemDependent);
    const ImageParts<Message> parts(messages, headerText, l, workers);
    std::vector<std::uint64_t> starts(parts.sizes().size());
    for (std::size_t i = 1; i < starts.size(); ++i)
        starts[i] = starts[i - 1] + parts.sizes()[i - 1];
    std::vector<std::uint8_t> image(l.size);
    Parallel::forEachIndexShared(parts.sizes().size(), workers, [&](std::size_t, std::size_t piece) {
        std::uint8_t *at = image.data() + starts[piece];
        parts.produce(piece, [&at](std::string_view bytes) { at = putBytes(at, bytes); });
    });
    return image;
}

// A new MO file is no more open than the catalog it is compiled from.
SafeFileWriter::Options madeFrom(const std::filesystem::path &source) {
    SafeFileWriter::Options options;
    options.madeFrom = source;
    return options;
}

// The same bytes written to `location` in parts of about `partBytes` of texts, made side by side.
template <class Message>
void writeImage(const std::vector<Message> &messages, const std::string &headerText, const Layout &l,
                const std::filesystem::path &location, const std::filesystem::path &source,
                std::size_t partBytes, std::size_t workers) {
    const ImageParts<Message> parts(
        messages, headerText, l,
        static_cast<std::size_t>((l.size - l.stringsStart) / std::max<std::size_t>(partBytes, 1)));
    SafeFileWriter::write(
        parts.sizes(), workers,
        [&](std::size_t piece, SafeFileWriter::Output &out) {
            parts.produce(piece, [&out](std::string_view bytes) { out.append(bytes); });
        },
        location, madeFrom(source));
}

} // namespace

std::int64_t hashTableSize(std::int64_t count) {
    if (count <= 0)
        return 0;
    std::int64_t candidate = count / 3 * 4 + (count % 3) * 4 / 3;
    while (!isPrime(candidate))
        ++candidate;
    return candidate == 2 ? 3 : candidate;
}

namespace detail {

std::optional<std::uint32_t> imageSize(std::uint64_t messageCount, std::uint64_t stringBytes,
                                       std::uint64_t systemDependentCount,
                                       std::uint64_t systemDependentBytes) {
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    if (messageCount > limit || stringBytes > limit || systemDependentCount > limit ||
        systemDependentBytes > limit)
        return std::nullopt;
    auto s = static_cast<std::uint64_t>(
        hashTableSize(static_cast<std::int64_t>(messageCount + systemDependentCount)));
    std::uint64_t total = (systemDependentCount ? extendedHeaderSize : headerSize) + 16 * messageCount +
                          4 * s + stringBytes + 2 * messageCount + systemDependentBytes;
    if (total > limit)
        return std::nullopt;
    return static_cast<std::uint32_t>(total);
}

namespace {

// Appends a line, with the value of every "charset=" that a reader of the header would take as the
// declaration (gettext's runtime and ours look anywhere in the header, letter case exact) set to UTF-8:
// the image holds UTF-8, so a stray declaration in another field must not make readers decode it otherwise.
void appendDeclaringUTF8(std::string &out, std::string_view line) {
    static constexpr std::string_view needle = "charset=";
    std::size_t from = 0;
    for (std::size_t at = line.find(needle); at != std::string_view::npos; at = line.find(needle, from)) {
        std::size_t begin = at + needle.size();
        while (begin < line.size() && (line[begin] == ' ' || line[begin] == '\t'))
            ++begin;
        std::size_t end = begin;
        while (end < line.size() && line[end] != '\0' &&
               std::string_view("\t\r \";\\").find(line[end]) == std::string_view::npos)
            ++end;
        out += line.substr(from, begin - from);
        const std::string_view value = line.substr(begin, end - begin);
        const bool placeholder =
            value.size() == 7 && std::equal(value.begin(), value.end(), "CHARSET",
                                            [](char a, char b) { return (a & ~0x20) == b; });
        out += value.empty() || placeholder ? value : std::string_view("UTF-8");
        from = end;
    }
    out += line.substr(from);
}

} // namespace

std::string sanitizedHeader(std::string_view header) {
    auto startsWithIgnoringCase = [](std::string_view text, std::string_view prefix) {
        if (text.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    const bool endsWithLF = !header.empty() && header.back() == '\n';
    std::string out;
    out.reserve(header.size() + 8);
    bool first = true;
    std::size_t start = 0;
    while (true) {
        std::size_t end = header.find('\n', start);
        std::string_view line =
            header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.starts_with("POT-Creation-Date:")) {
            if (!first)
                out += '\n';
            first = false;
            std::size_t at = std::string_view::npos;
            if (startsWithIgnoringCase(line, "content-type:")) {
                for (std::size_t i = 0; i + 8 <= line.size(); ++i)
                    if (startsWithIgnoringCase(line.substr(i), "charset=")) {
                        at = i;
                        break;
                    }
            }
            if (at == std::string_view::npos) {
                appendDeclaringUTF8(out, line);
            } else {
                // A line cut before "\r\n" keeps its carriage return: only the value is replaced.
                std::size_t valueEnd = line.find(';', at);
                if (valueEnd == std::string_view::npos)
                    valueEnd = line.ends_with('\r') ? line.size() - 1 : line.size();
                out += line.substr(0, at);
                out += "charset=UTF-8";
                out += line.substr(valueEnd);
            }
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (endsWithLF && (out.empty() || out.back() != '\n'))
        out += '\n';
    return out;
}

} // namespace detail

namespace {

// The chosen messages in key order, with the counts of a result.
template <class Message> struct Plan {
    Result result;
    std::string headerText;
    std::vector<Message> messages;
    SystemDependentPart systemDependent;
    std::size_t workers = 1;
};

// What becomes of an entry.
enum class Choice : std::uint8_t { leftOut, fuzzy, untranslated, invalid, chosen };

Choice choose(const POEntry &e) {
    if (e.isObsolete || (!e.context && e.msgid.empty()))
        return Choice::leftOut;
    if (e.isFuzzy())
        return Choice::fuzzy;
    if (e.translation().empty())
        return Choice::untranslated;
    if (breaksFormat(e))
        return Choice::invalid;
    return Choice::chosen;
}

void count(Choice choice, Result &result) {
    result.skippedFuzzy += choice == Choice::fuzzy;
    result.skippedUntranslated += choice == Choice::untranslated;
    result.skippedInvalid += choice == Choice::invalid;
}

// Adds what a part of the catalog left out.
void addLeftOut(Result &result, const Result &part) {
    result.skippedFuzzy += part.skippedFuzzy;
    result.skippedUntranslated += part.skippedUntranslated;
    result.skippedInvalid += part.skippedInvalid;
}

// The header message's text, from the catalog's header entry (null when it has none).
std::string headerTextOf(const POEntry *headerEntry, Result &result) {
    // Readers take the header up to its first NUL; a header cut short there would lose its fields.
    if (headerEntry && contains(headerEntry->translation(), '\0')) {
        ++result.skippedInvalid;
        headerEntry = nullptr;
    }
    return detail::sanitizedHeader(
        headerEntry ? headerEntry->translation()
                    : POHeader::makeDefault(std::nullopt, "", std::chrono::system_clock::now()).text());
}

// Keeps the first of equal keys of messages sorted after the header.
template <class Message> void keepFirst(Plan<Message> &plan) {
    auto &messages = plan.messages;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < messages.size(); ++i) {
        if (messages[i].key() == messages[kept - 1].key()) {
            ++plan.result.duplicates;
            continue;
        }
        messages[kept++] = messages[i];
    }
    messages.resize(kept);
    plan.result.included = static_cast<std::int64_t>(messages.size());
}

// A system-dependent message met while choosing, known by `id` until the messages are sorted.
template <class Id> struct FoundSystemDependent {
    Id id;
    SystemDependentStrings::Message message;
};

// Takes the kept messages that were found system-dependent out of the sorted ones. `found` lies in catalog
// order, which their tables keep.
template <class Message, class Id, class IdOf>
void separateSystemDependent(Plan<Message> &plan, std::vector<FoundSystemDependent<Id>> &found, IdOf idOf) {
    if (found.empty())
        return;
    std::vector<std::size_t> byId(found.size());
    std::iota(byId.begin(), byId.end(), std::size_t{0});
    auto idBefore = [&found](std::size_t k, const Id &id) { return std::less<>()(found[k].id, id); };
    std::sort(byId.begin(), byId.end(),
              [&](std::size_t a, std::size_t b) { return idBefore(a, found[b].id); });
    std::vector<bool> kept(found.size());
    auto &messages = plan.messages;
    std::size_t static_ = 1;
    for (std::size_t i = 1; i < messages.size(); ++i) {
        const Id id = idOf(messages[i]);
        auto at = std::lower_bound(byId.begin(), byId.end(), id, idBefore);
        if (at != byId.end() && found[*at].id == id)
            kept[*at] = true;
        else
            messages[static_++] = messages[i];
    }
    messages.resize(static_);
    std::vector<SystemDependentStrings::Message> list;
    for (std::size_t k = 0; k < found.size(); ++k)
        if (kept[k])
            list.push_back(std::move(found[k].message));
    plan.systemDependent = SystemDependentPart(std::move(list));
}

// Puts the messages after the header in key order and keeps the first of equal keys.
void sortKeepingFirst(Plan<EntryMessage> &plan) {
    // The header's empty key sorts first; the order breaks ties by catalog order.
    parallelSort(plan.messages, 1, plan.workers);
    keepFirst(plan);
}

template <class Message>
void writePlan(const Plan<Message> &plan, const std::filesystem::path &location,
               const std::filesystem::path &source, std::size_t partBytes, std::size_t workers) {
    // Throws before the file is touched when the image cannot fit.
    const Layout l = layout(plan.messages, plan.systemDependent);
    writeImage(plan.messages, plan.headerText, l, location, source, partBytes,
               workers ? workers : Parallel::workerCount(l.size, std::size_t{4} << 20));
}

Plan<EntryMessage> plan(const POCatalog &catalog, std::size_t workers) {
    Plan<EntryMessage> plan;
    Result &result = plan.result;
    auto headerIndex = catalog.headerIndex();
    plan.headerText = headerTextOf(headerIndex ? &catalog.entries[*headerIndex] : nullptr, result);

    // First pass, a range of entries per worker: choose the entries and size their keys with a context.
    const auto &entries = catalog.entries;
    const Ranges ranges{entries.size(), std::max<std::size_t>(
                                            1, std::min(workers, std::max<std::size_t>(entries.size(), 1)))};
    struct Selection {
        std::vector<const POEntry *> chosen;
        std::vector<FoundSystemDependent<const POEntry *>> systemDependent;
        std::size_t contextKeyBytes = 0;
        Result counts;
    };
    std::vector<Selection> selections(ranges.workers);
    std::vector<EntryMessage> &messages = plan.messages;
    messages.reserve(entries.size() + 1); // made resident while the entries are chosen
    Parallel::forEachIndexAlongside(
        ranges.workers,
        [&](std::size_t part) {
            Selection mine; // filled here, stored once: neighbouring selections share a cache line
            mine.chosen.reserve(ranges.end(part) - ranges.begin(part));
            for (std::size_t i = ranges.begin(part); i < ranges.end(part); ++i) {
                const POEntry &e = entries[i];
                const Choice choice = choose(e);
                count(choice, mine.counts);
                if (choice != Choice::chosen)
                    continue;
                if (e.context)
                    mine.contextKeyBytes += e.context->size() + 1 + e.msgid.size();
                mine.chosen.push_back(&e);
                if (auto m = SystemDependentStrings::message(e))
                    mine.systemDependent.push_back({&e, std::move(*m)});
            }
            selections[part] = std::move(mine);
        },
        [&] { Parallel::populate(messages.data(), messages.capacity() * sizeof(EntryMessage)); });

    // Second pass: the messages, each range into its own slots, keys with a context into one buffer.
    std::vector<std::size_t> messageStart(ranges.workers), keyStart(ranges.workers);
    std::size_t messageCount = 1, contextKeyBytes = 0;
    for (std::size_t part = 0; part < ranges.workers; ++part) {
        const Selection &selection = selections[part];
        addLeftOut(result, selection.counts);
        messageStart[part] = messageCount;
        keyStart[part] = contextKeyBytes;
        messageCount += selection.chosen.size();
        contextKeyBytes += selection.contextKeyBytes;
    }
    auto contextKeys = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(contextKeyBytes, 1));
    messages.resize(messageCount);
    measure(messages.front(), plan.headerText);
    Parallel::forEachIndex(ranges.workers, [&](std::size_t part) {
        char *key = contextKeys.get() + keyStart[part];
        EntryMessage *m = messages.data() + messageStart[part];
        for (const POEntry *e : selections[part].chosen) {
            if (e->context) {
                char *start = key;
                key = std::copy(e->context->begin(), e->context->end(), key);
                *key++ = '\x04';
                key = std::copy(e->msgid.begin(), e->msgid.end(), key);
                m->setKey(std::string_view(start, static_cast<std::size_t>(key - start)));
            } else {
                m->setKey(e->msgid);
            }
            m->entry = e;
            measure(*m, plan.headerText);
            ++m;
        }
        std::vector<const POEntry *>().swap(selections[part].chosen);
    });

    plan.workers = ranges.workers;
    sortKeepingFirst(plan);
    std::vector<FoundSystemDependent<const POEntry *>> systemDependent;
    for (Selection &selection : selections)
        std::move(selection.systemDependent.begin(), selection.systemDependent.end(),
                  std::back_inserter(systemDependent));
    separateSystemDependent(plan, systemDependent, [](const EntryMessage &m) { return m.entry; });
    contextKeys.reset(); // the joined keys are not needed for writing: freed before the image is made
    return plan;
}

} // namespace

Result detail::compile(const POCatalog &catalog, std::size_t workers) {
    Plan p = plan(catalog, workers);
    p.result.data = encode(p.messages, p.headerText, p.systemDependent, p.workers);
    return std::move(p.result);
}

// NUL ends a string in the file and U+0004 separates context from msgid: inside a key or a
// translation they would make the entry read back as something else.
bool breaksFormat(const POEntry &e) {
    auto badKeyPart = [](std::string_view s) { return contains(s, '\0') || contains(s, '\x04'); };
    if ((e.context && badKeyPart(*e.context)) || badKeyPart(e.msgid) ||
        (e.msgidPlural && badKeyPart(*e.msgidPlural)))
        return true;
    for (const auto &t : e.translations)
        if (contains(t, '\0'))
            return true;
    return false;
}

Result compile(const POCatalog &catalog) {
    return detail::compile(catalog, Parallel::workerCount(catalog.entries.size(), detail::entriesPerWorker));
}

Result write(const POCatalog &catalog, const std::filesystem::path &location,
             const std::filesystem::path &source) {
    Result result = compile(catalog);
    SafeFileWriter::write(result.data, location, madeFrom(source));
    return result;
}

Result writeStreamed(const POCatalog &catalog, const std::filesystem::path &location,
                     const std::filesystem::path &source) {
    return detail::writeStreamed(catalog, location, std::size_t{1} << 20, 0, source);
}

Result detail::writeStreamed(const POCatalog &catalog, const std::filesystem::path &location,
                             std::size_t partBytes, std::size_t workers,
                             const std::filesystem::path &source) {
    Plan p = plan(catalog, Parallel::workerCount(catalog.entries.size(), detail::entriesPerWorker));
    writePlan(p, location, source, partBytes, workers);
    return std::move(p.result);
}

struct PieceCompilation::State {
    Plan<JoinedMessage> plan;
    std::vector<ParseWarning> warnings;
    // The chosen messages' texts, a block per chunk. Never reallocated: the messages point into them.
    std::vector<std::unique_ptr<char[]>> texts;

    // The header message, once the header text is known and stays where it is.
    void setHeader(const POEntry *headerEntry) {
        plan.headerText = headerTextOf(headerEntry, plan.result);
        JoinedMessage header;
        header.keyData = plan.headerText.data();
        header.translationLength = saturated(plan.headerText.size());
        measureKey(header);
        plan.messages.push_back(header);
    }
};

namespace {

std::size_t joinedSize(const POEntry &e) {
    std::size_t size = (e.context ? e.context->size() + 1 : 0) + e.msgid.size() +
                       (e.msgidPlural ? 1 + e.msgidPlural->size() : 0) + e.translations.size() - 1;
    for (const auto &form : e.translations)
        size += form.size();
    return size;
}

char *append(char *at, std::string_view text) {
    return static_cast<char *>(std::memcpy(at, text.data(), text.size())) + text.size();
}

// Joins a chosen entry's texts at `at` and makes `m` its message; returns the end of what was written.
char *join(const POEntry &e, char *at, JoinedMessage &m) {
    char *start = at;
    if (e.context) {
        at = append(at, *e.context);
        *at++ = '\x04';
    }
    at = append(at, e.msgid);
    m.setKey(std::string_view(start, static_cast<std::size_t>(at - start)));
    if (e.msgidPlural) {
        *at++ = '\0';
        at = append(at, *e.msgidPlural);
    }
    m.originalLength = saturated(static_cast<std::size_t>(at - start));
    char *translation = at;
    for (std::size_t f = 0; f < e.translations.size(); ++f) {
        if (f > 0)
            *at++ = '\0';
        at = append(at, e.translations[f]);
    }
    m.translationLength = saturated(static_cast<std::size_t>(at - translation));
    measureKey(m);
    return at;
}

// What one chunk of the text gives: its chosen messages in catalog order, their texts joined in one block of
// just their size, and the counts of the entries left out.
struct ChunkTaken {
    std::vector<JoinedMessage> messages;
    std::unique_ptr<char[]> texts;
    std::vector<FoundSystemDependent<const char *>> systemDependent; // known by their keys' place
    Result counts;
};

void take(const std::vector<POEntry> &entries, ChunkTaken &out) {
    std::vector<const POEntry *> chosen;
    chosen.reserve(entries.size());
    std::vector<std::size_t> systemDependent; // indexes into `chosen`
    std::size_t bytes = 0;
    for (const POEntry &e : entries) {
        const Choice choice = choose(e);
        count(choice, out.counts);
        if (choice == Choice::chosen) {
            if (auto m = SystemDependentStrings::message(e)) {
                systemDependent.push_back(chosen.size());
                out.systemDependent.push_back({nullptr, std::move(*m)});
            }
            chosen.push_back(&e);
            bytes += joinedSize(e);
        }
    }
    out.texts = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(bytes, 1));
    out.messages.resize(chosen.size());
    char *at = out.texts.get();
    for (std::size_t i = 0; i < chosen.size(); ++i)
        at = join(*chosen[i], at, out.messages[i]);
    for (std::size_t k = 0; k < systemDependent.size(); ++k)
        out.systemDependent[k].id = out.messages[systemDependent[k]].keyData;
}

// Puts the chunks' messages after those already in `messages` (the header) in key order, with no list of all
// of them in catalog order on the way: keys sampled from every chunk cut the order into ranges, each chunk's
// messages go straight to their range's place, and the ranges are sorted side by side. No run is merged on
// one thread at the end, and the only fresh memory is the list itself. Equal keys fall in one range, where
// they lie in catalog order (chunk after chunk), which the stable sort keeps.
void gatherSorted(std::vector<ChunkTaken> &taken, std::vector<JoinedMessage> &messages) {
    std::size_t total = 0;
    for (const ChunkTaken &t : taken)
        total += t.messages.size();
    const std::size_t first = messages.size();
    const std::size_t workers = Parallel::workerCount(total, detail::entriesPerWorker);
    std::vector<JoinedMessage> samples;
    const std::size_t ranges = workers * 4; // taken by the workers as they come free: uneven ranges even out
    if (workers > 1) {
        const std::size_t wanted = ranges * 32;
        for (const ChunkTaken &t : taken)
            for (std::size_t i = 0; i < t.messages.size(); i += std::max<std::size_t>(total / wanted, 1))
                samples.push_back(t.messages[i]);
        std::sort(samples.begin(), samples.end(), keyBefore);
    }
    std::vector<JoinedMessage> splitters; // the lower bounds of ranges 1, 2, ...
    for (std::size_t r = 1; r < ranges && !samples.empty(); ++r)
        splitters.push_back(samples[samples.size() * r / ranges]);
    auto rangeOf = [&splitters](const JoinedMessage &m) {
        return static_cast<std::size_t>(std::upper_bound(splitters.begin(), splitters.end(), m, keyBefore) -
                                        splitters.begin());
    };

    // How many messages of each chunk fall in each range, then where each chunk's share of a range begins.
    const std::size_t rangeCount = splitters.size() + 1;
    std::vector<std::size_t> counts(taken.size() * rangeCount);
    Parallel::forEachIndexShared(taken.size(), workers, [&](std::size_t, std::size_t k) {
        std::vector<std::size_t> mine(rangeCount); // stored once: neighbouring chunks share cache lines
        for (const JoinedMessage &m : taken[k].messages)
            ++mine[rangeOf(m)];
        std::copy(mine.begin(), mine.end(), counts.begin() + static_cast<std::ptrdiff_t>(k * rangeCount));
    });
    std::vector<std::size_t> rangeStart(rangeCount + 1);
    std::size_t at = first;
    for (std::size_t r = 0; r < rangeCount; ++r) {
        rangeStart[r] = at;
        for (std::size_t k = 0; k < taken.size(); ++k) {
            const std::size_t n = counts[k * rangeCount + r];
            counts[k * rangeCount + r] = at;
            at += n;
        }
    }
    rangeStart[rangeCount] = at;

    messages.reserve(first + total);
    Parallel::populate(messages.data() + first, total * sizeof(JoinedMessage));
    messages.resize(first + total);
    Parallel::forEachIndexShared(taken.size(), workers, [&](std::size_t, std::size_t k) {
        std::size_t *next = counts.data() + k * rangeCount;
        for (const JoinedMessage &m : taken[k].messages)
            messages[next[rangeOf(m)]++] = m;
        std::vector<JoinedMessage>().swap(taken[k].messages);
    });
    Parallel::forEachIndexShared(rangeCount, workers, [&](std::size_t, std::size_t r) {
        std::stable_sort(messages.begin() + static_cast<std::ptrdiff_t>(rangeStart[r]),
                         messages.begin() + static_cast<std::ptrdiff_t>(rangeStart[r + 1]), keyBefore);
    });
}

} // namespace

PieceCompilation::PieceCompilation(std::unique_ptr<State> state) : state_(std::move(state)) {}
PieceCompilation::PieceCompilation(PieceCompilation &&) noexcept = default;
PieceCompilation &PieceCompilation::operator=(PieceCompilation &&) noexcept = default;
PieceCompilation::~PieceCompilation() = default;

const std::vector<ParseWarning> &PieceCompilation::warnings() const {
    return state_->warnings;
}

Result PieceCompilation::write(const std::filesystem::path &location,
                               const std::filesystem::path &source) const {
    writePlan(state_->plan, location, source, std::size_t{1} << 20, 0);
    return state_->plan.result;
}

std::optional<PieceCompilation> compilePieces(std::string_view text, const POParser::ReleaseInput &release) {
    // Small chunks keep each thread's entries few while every core still has many chunks to take.
    return detail::compilePieces(text, release, std::size_t{256} << 10);
}

std::optional<PieceCompilation>
detail::compilePieces(std::string_view text, const POParser::ReleaseInput &release, std::size_t chunkBytes) {
    const std::size_t chunks = std::max<std::size_t>(text.size() / std::max<std::size_t>(chunkBytes, 1), 1);
    auto state = std::make_unique<PieceCompilation::State>();
    std::vector<ChunkTaken> taken(chunks);
    auto visit = [&](std::size_t k, std::vector<POEntry> &entries) {
        if (k == 0) {
            const auto header =
                std::find_if(entries.begin(), entries.end(), [](const POEntry &e) { return e.isHeader(); });
            if (header == entries.end())
                return false;
            state->setHeader(&*header);
        }
        take(entries, taken[k]);
        return true;
    };
    std::optional<POParser::VisitedText> visited =
        POParser::visitInChunks(text, chunks, visit, release, POParser::Notes::drop);
    if (!visited)
        return std::nullopt;
    state->warnings = std::move(visited->warnings);
    std::vector<FoundSystemDependent<const char *>> systemDependent;
    for (ChunkTaken &t : taken) {
        state->texts.push_back(std::move(t.texts));
        addLeftOut(state->plan.result, t.counts);
        std::move(t.systemDependent.begin(), t.systemDependent.end(), std::back_inserter(systemDependent));
    }
    gatherSorted(taken, state->plan.messages); // after the header
    keepFirst(state->plan);
    separateSystemDependent(state->plan, systemDependent, [](const JoinedMessage &m) { return m.keyData; });
    return PieceCompilation(std::move(state));
}

} // namespace MOCompiler

} // namespace VelaCore
