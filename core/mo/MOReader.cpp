/*
 * Turns the bytes of an MO file into a POCatalog, or throws MOReadError and returns nothing. Work
 * goes from the outside in: magic and byte order, revision, bounds of the two string tables, each
 * string's position and terminator, and last the text itself. The raw strings are located in a
 * first pass and decoded in a second, because the charset is declared in one of them. All integers
 * go through one bounds-checked reader that takes the byte order found at the start.
 */
#include "core/mo/MOReader.h"

#include "core/io/POTextEncoding.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <string_view>

namespace VelaCore {

namespace {

// Only unsupportedRevision uses the revision: the high 16 bits are the major number and the low 16
// the minor, so 0x00020001 is shown as 2.1.
std::string describe(MOReadError::Kind kind, std::uint32_t revision) {
    using Kind = MOReadError::Kind;
    switch (kind) {
    case Kind::unsupportedRevision:
        return tr("Версія MO %lld.%lld не підтримується.", static_cast<long long>(revision >> 16),
                  static_cast<long long>(revision & 0xFFFF));
    case Kind::invalidMagic:
        return tr("Файл не є коректним GNU MO-каталогом.");
    case Kind::truncated:
        return tr("MO-файл обрізаний або пошкоджений.");
    case Kind::invalidTable:
        return tr("Некоректні таблиці рядків у MO-файлі.");
    case Kind::invalidEncoding:
        return tr("Рядки MO-файлу не відповідають оголошеному кодуванню.");
    }
    return {};
}

constexpr std::uint32_t magic = 0x950412de;
// Seven 32-bit words. Files shorter than this are rejected, and neither string table may start
// inside it.
constexpr std::uint64_t headerSize = 28;

// Offsets are 64-bit so that no sum of 32-bit fields from the file can wrap around.
std::uint32_t readWord(std::span<const std::uint8_t> data, std::uint64_t offset, bool big) {
    // The offset is compared first so that the unsigned subtraction cannot wrap. With 30 bytes of
    // data, offset 26 is the last one accepted; at 28 only 2 bytes remain and the read throws.
    if (offset > data.size() || data.size() - offset < 4)
        throw MOReadError(MOReadError::Kind::truncated);
    const std::uint8_t *p = data.data() + offset;
    if (big)
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// A string's place in the file, counted from its first byte. The length leaves out the terminating
// NUL.
struct StringRef {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Decodes every string of one file in its declared charset; UTF-8 is only validated.
class StringDecoder {
public:
    explicit StringDecoder(const TextEncoding &encoding) {
        if (!encoding.isUTF8())
            legacy_.emplace(encoding);
    }
    std::string operator()(std::string_view bytes) {
        if (!legacy_) {
            // A leading UTF-8 mark stays in the text as U+FEFF: the bytes are kept as they are.
            if (!Unicode::isValidUTF8(bytes))
                throw MOReadError(MOReadError::Kind::invalidEncoding);
            return std::string(bytes);
        }
        auto text = legacy_->decode(bytes);
        if (!text)
            throw MOReadError(MOReadError::Kind::invalidEncoding);
        return std::move(*text);
    }
    bool isUTF8() const { return !legacy_; }

private:
    // Empty means UTF-8, where strings are validated and copied; otherwise every string goes
    // through this decoder.
    std::optional<POTextEncoding::Decoder> legacy_;
};

} // namespace

MOReadError::MOReadError(Kind kind, std::uint32_t revision)
    : Error(describe(kind, revision)), kind(kind), revision(revision) {}

namespace MOReader {

// Tests just the four magic bytes, in either byte order, so parse can still throw for data
// accepted here.
bool looksLikeMO(std::span<const std::uint8_t> data) {
    if (data.size() < 4)
        return false;
    return (data[0] == 0xDE && data[1] == 0x12 && data[2] == 0x04 && data[3] == 0x95) ||
           (data[0] == 0x95 && data[1] == 0x04 && data[2] == 0x12 && data[3] == 0xDE);
}

POCatalog parse(std::span<const std::uint8_t> data, std::optional<std::string> domainHint) {
    using Kind = MOReadError::Kind;
    if (data.size() < headerSize)
        throw MOReadError(Kind::truncated);
    bool big = false;
    // The magic doubles as the byte-order mark: if it matches only when read big-endian, every
    // later word is read that way too.
    if (readWord(data, 0, false) != magic) {
        if (readWord(data, 0, true) != magic)
            throw MOReadError(Kind::invalidMagic);
        big = true;
    }

    POCatalog catalog;
    const std::uint32_t revision = readWord(data, 4, big);
    // Major revision 1 only adds system-dependent strings; its static tables are laid out as in revision 0.
    if (revision >> 16 > 1)
        throw MOReadError(Kind::unsupportedRevision, revision);
    if (revision != 0)
        catalog.warnings.push_back(ParseWarning{0,
                                                tr("MO містить системно-залежні рядки (на кшталт <PRIu64>); "
                                                   "показано лише їхні звичайні варіанти зі "
                                                   "статичної таблиці."),
                                                true, false});

    const std::uint64_t size = data.size();
    const std::uint64_t count = readWord(data, 8, big);
    const std::uint64_t originals = readWord(data, 12, big);
    const std::uint64_t translations = readWord(data, 16, big);
    // A table entry takes 8 bytes, a length and then an offset. In a 100-byte file with 5
    // messages, a table at 28 ends at 68 and fits, while one at 68 would end at 108 and is
    // rejected. A count of zero passes and gives a catalog without entries.
    if (originals < headerSize || translations < headerSize || originals + 8 * count > size ||
        translations + 8 * count > size)
        throw MOReadError(Kind::invalidTable);
    if (revision != 0) {
        // The messages of the system-dependent table are not read: say how many, where the header has
        // room for that table's fields and they fit the file.
        constexpr std::uint64_t sysdepHeaderSize = 48;
        // When a table starts before byte 48, the words at 36 to 44 may belong to it, so they are
        // not read as header fields. A failed check here only drops the warning; the static
        // messages are still read.
        if (originals >= sysdepHeaderSize && translations >= sysdepHeaderSize && size >= sysdepHeaderSize) {
            const std::uint64_t dropped = readWord(data, 36, big);
            if (dropped > 0 && readWord(data, 40, big) + 4 * dropped <= size &&
                readWord(data, 44, big) + 4 * dropped <= size)
                catalog.warnings.push_back(
                    ParseWarning{0,
                                 tr("Не показано повідомлень із системно-залежними рядками: %lld",
                                    static_cast<long long>(dropped)),
                                 true, false});
        }
    }

    // The table checks bound the count by the file size, so these reservations are bounded too.
    std::vector<StringRef> originalRefs(count), translationRefs(count);
    // Requires the NUL terminator to lie inside the file as well, hence >= rather than >. In a
    // 100-byte file, offset 90 with length 9 has its terminator at byte 99 and passes; length 10
    // throws before the byte is touched.
    auto readRef = [&](std::uint64_t table, std::uint64_t i) {
        StringRef ref;
        ref.length = readWord(data, table + 8 * i, big);
        ref.offset = readWord(data, table + 8 * i + 4, big);
        if (ref.offset + ref.length >= size || data[ref.offset + ref.length] != 0)
            throw MOReadError(Kind::invalidTable);
        return ref;
    };
    // The first message with an empty original is taken as the header; later ones do not affect
    // the charset.
    std::optional<std::uint64_t> headerMessage;
    for (std::uint64_t i = 0; i < count; ++i) {
        originalRefs[i] = readRef(originals, i);
        translationRefs[i] = readRef(translations, i);
        if (!headerMessage && originalRefs[i].length == 0)
            headerMessage = i;
    }

    // Views into the caller's data, with no copy; the decoder makes the strings that the catalog
    // keeps.
    auto bytes = [&](const StringRef &ref) {
        return std::string_view(reinterpret_cast<const char *>(data.data()) + ref.offset, ref.length);
    };
    // UTF-8 applies when there is no header, no declared charset, or a name that cannot be
    // resolved to an encoding.
    TextEncoding encoding = TextEncoding::utf8();
    if (headerMessage) {
        const StringRef &ref = translationRefs[*headerMessage];
        if (auto name = POTextEncoding::declaredCharsetName(data.subspan(ref.offset, ref.length), 65536))
            encoding = POTextEncoding::encoding(*name).value_or(TextEncoding::utf8());
    }
    StringDecoder decode(encoding);

    catalog.entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        POEntry &entry = catalog.entries.emplace_back();
        std::string_view original = bytes(originalRefs[i]);
        std::string_view translation = bytes(translationRefs[i]);
        // An empty original has its translation kept as one string, not split at NULs into plural
        // forms.
        if (original.empty()) {
            entry.translations.push_back(decode(translation));
        } else {
            std::string_view rest = original;
            // The context must be cut off before the plural is looked for. "menu", U+0004, "File",
            // NUL, "Files" gives context "menu", msgid "File" and plural "Files". Only the first
            // separator of each kind splits; a further one stays in the text after it.
            if (auto eot = rest.find('\x04'); eot != std::string_view::npos) {
                entry.context = decode(rest.substr(0, eot));
                rest.remove_prefix(eot + 1);
            }
            if (auto nul = rest.find('\0'); nul != std::string_view::npos) {
                entry.msgid = decode(rest.substr(0, nul));
                entry.msgidPlural = decode(rest.substr(nul + 1));
            } else {
                entry.msgid = decode(rest);
            }
            // Makes one translation per NUL-separated piece, whether or not the original has a
            // plural. An empty translation still adds one empty string, so the list is never
            // empty, and a trailing NUL adds an empty last form.
            while (true) {
                auto nul = translation.find('\0');
                entry.translations.push_back(decode(translation.substr(0, nul)));
                if (nul == std::string_view::npos)
                    break;
                translation.remove_prefix(nul + 1);
            }
        }
    }
    // Reflects the encoding really used: a declared charset that fell back to UTF-8 leaves this
    // false.
    catalog.convertedFromLegacyEncoding = !decode.isUTF8();
    catalog.domainHint = std::move(domainHint);
    return catalog;
}

} // namespace MOReader

} // namespace VelaCore
