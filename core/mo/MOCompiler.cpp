#include "core/mo/MOCompiler.h"

#include "core/io/SafeFileWriter.h"
#include "core/model/POHeader.h"
#include "core/text/Localization.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

namespace VelaCore {

MOCompileError::MOCompileError(Kind kind)
    : Error(tr("Каталог не вміщується у формат MO: файл перевищив би 4 ГіБ.")), kind(kind) {}

namespace MOCompiler {

namespace {

constexpr std::uint32_t magic = 0x950412de;
constexpr std::uint64_t headerSize = 28;

struct Message {
    std::uint64_t prefix = 0; // the key's first eight bytes, big-endian, for cheap comparisons
    std::string_view sortKey;
    const POEntry *entry = nullptr; // null for the header message
};

// Keys hold no NUL, so zero padding orders a shorter key first exactly as a byte comparison does.
std::uint64_t keyPrefix(std::string_view key) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i)
        v = v << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return v;
}

bool keyLess(const Message &a, const Message &b) {
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
    return a.sortKey < b.sortKey;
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

std::uint64_t originalLength(const Message &m) {
    std::uint64_t n = m.sortKey.size();
    if (m.entry && m.entry->msgidPlural)
        n += 1 + m.entry->msgidPlural->size();
    return n;
}

std::uint64_t translationLength(const Message &m, const std::string &headerText) {
    if (!m.entry)
        return headerText.size();
    const auto &forms = m.entry->translations;
    std::uint64_t n = forms.empty() ? 0 : forms.size() - 1;
    for (const auto &f : forms)
        n += f.size();
    return n;
}

// Appends into a buffer reserved at the final size, so that the image is written once and never zeroed.
class Writer {
public:
    explicit Writer(std::size_t size) { out_.reserve(size); }
    void word(std::uint32_t v) {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        out_.insert(out_.end(), b, b + 4);
    }
    void bytes(std::string_view s) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(s.data());
        out_.insert(out_.end(), p, p + s.size());
    }
    void nul() { out_.push_back(0); }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

std::vector<std::uint8_t> encode(const std::vector<Message> &messages, const std::string &headerText) {
    const std::uint64_t n = messages.size();
    const auto s = static_cast<std::uint64_t>(hashTableSize(static_cast<std::int64_t>(n)));
    std::uint64_t stringBytes = 0;
    for (const auto &m : messages)
        stringBytes += originalLength(m) + translationLength(m, headerText);
    auto size = detail::imageSize(n, stringBytes);
    if (!size)
        throw MOCompileError(MOCompileError::Kind::tooLarge);

    // Every value below is bounded by the image size, which fits 32 bits.
    auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };
    const std::uint64_t originalsTable = headerSize;
    const std::uint64_t translationsTable = originalsTable + 8 * n;
    const std::uint64_t hashTable = translationsTable + 8 * n;
    const std::uint64_t stringsStart = hashTable + 4 * s;

    Writer w(*size);
    w.word(magic);
    w.word(0);
    w.word(u32(n));
    w.word(u32(originalsTable));
    w.word(u32(translationsTable));
    w.word(u32(s));
    w.word(u32(hashTable));

    std::uint64_t offset = stringsStart;
    for (const auto &m : messages) {
        std::uint64_t len = originalLength(m);
        w.word(u32(len));
        w.word(u32(offset));
        offset += len + 1;
    }
    for (const auto &m : messages) {
        std::uint64_t len = translationLength(m, headerText);
        w.word(u32(len));
        w.word(u32(offset));
        offset += len + 1;
    }

    std::vector<std::uint32_t> slots(s, 0);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint32_t h = hashKey(messages[i].sortKey);
        std::uint64_t idx = h % s;
        const std::uint64_t step = 1 + h % (s - 2);
        while (slots[idx] != 0)
            idx = (idx + step) % s;
        slots[idx] = u32(i + 1);
    }
    for (std::uint32_t slot : slots)
        w.word(slot);

    for (const auto &m : messages) {
        w.bytes(m.sortKey);
        if (m.entry && m.entry->msgidPlural) {
            w.nul();
            w.bytes(*m.entry->msgidPlural);
        }
        w.nul();
    }
    for (const auto &m : messages) {
        if (!m.entry) {
            w.bytes(headerText);
        } else {
            const auto &forms = m.entry->translations;
            for (std::size_t f = 0; f < forms.size(); ++f) {
                if (f > 0)
                    w.nul();
                w.bytes(forms[f]);
            }
        }
        w.nul();
    }
    return w.take();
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

std::optional<std::uint32_t> imageSize(std::uint64_t messageCount, std::uint64_t stringBytes) {
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    if (messageCount > limit || stringBytes > limit)
        return std::nullopt;
    auto s = static_cast<std::uint64_t>(hashTableSize(static_cast<std::int64_t>(messageCount)));
    std::uint64_t total = headerSize + 16 * messageCount + 4 * s + stringBytes + 2 * messageCount;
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

Result compile(const POCatalog &catalog) {
    Result result;
    std::string headerText;
    auto headerIndex = catalog.headerIndex();
    const POEntry *headerEntry = headerIndex ? &catalog.entries[*headerIndex] : nullptr;
    // Readers take the header up to its first NUL; a header cut short there would lose its fields.
    if (headerEntry && contains(headerEntry->translation(), '\0')) {
        ++result.skippedInvalid;
        headerEntry = nullptr;
    }
    if (headerEntry) {
        headerText = headerEntry->translation();
    } else {
        headerText = POHeader::makeDefault(std::nullopt, "", std::chrono::system_clock::now()).text();
    }
    headerText = detail::sanitizedHeader(headerText);

    // First pass: choose the entries and size the buffer that holds the keys with a context.
    std::vector<const POEntry *> chosen;
    chosen.reserve(catalog.entries.size());
    std::size_t contextKeyBytes = 0;
    for (const auto &e : catalog.entries) {
        if (e.isObsolete || (!e.context && e.msgid.empty()))
            continue;
        if (e.isFuzzy()) {
            ++result.skippedFuzzy;
            continue;
        }
        if (e.translation().empty()) {
            ++result.skippedUntranslated;
            continue;
        }
        if (breaksFormat(e)) {
            ++result.skippedInvalid;
            continue;
        }
        if (e.context)
            contextKeyBytes += e.context->size() + 1 + e.msgid.size();
        chosen.push_back(&e);
    }
    std::string contextKeys;
    contextKeys.reserve(contextKeyBytes); // never grows past this, so views into it stay valid
    std::vector<Message> messages;
    messages.reserve(chosen.size() + 1);
    messages.push_back(Message{});
    for (const POEntry *e : chosen) {
        Message m;
        if (e->context) {
            std::size_t start = contextKeys.size();
            contextKeys += *e->context;
            contextKeys += '\x04';
            contextKeys += e->msgid;
            m.sortKey = std::string_view(contextKeys).substr(start);
        } else {
            m.sortKey = e->msgid;
        }
        m.prefix = keyPrefix(m.sortKey);
        m.entry = e;
        messages.push_back(m);
    }

    // The header's empty key sorts first; stability keeps the earliest of equal keys first.
    std::stable_sort(messages.begin() + 1, messages.end(), keyLess);
    std::size_t kept = 1;
    for (std::size_t i = 1; i < messages.size(); ++i) {
        if (messages[i].sortKey == messages[kept - 1].sortKey) {
            ++result.duplicates;
            continue;
        }
        messages[kept++] = messages[i];
    }
    messages.resize(kept);

    result.included = static_cast<std::int64_t>(messages.size());
    result.data = encode(messages, headerText);
    return result;
}

Result write(const POCatalog &catalog, const std::filesystem::path &location) {
    Result result = compile(catalog);
    SafeFileWriter::write(result.data, location);
    return result;
}

} // namespace MOCompiler

} // namespace VelaCore
