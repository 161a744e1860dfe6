// The extraction run: settings checks, file discovery, reading and decoding, and merging the entries of
// all files.

#include "core/extraction/SourceExtractor.h"

#include "core/extraction/PathExclusion.h"
#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/SourceFileType.h"
#include "core/io/POTextEncoding.h"
#include "core/io/RegularFile.h"
#include "core/text/Localization.h"
#include "core/text/Parallel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace VelaCore::SourceExtractor {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t maximumFileSize = 8 * 1024 * 1024;
constexpr std::size_t maximumFileCount = 50000;
// Fewer files than this per worker are not worth a thread; a round gives each worker this many.
constexpr std::size_t minimumFilesPerWorker = 64;
constexpr std::size_t filesPerWorkerRound = 256;
// Every worker has its own allocator arena, whose pages the kernel must clear; past four workers the run
// spends more on that than it gains on a shared machine.
constexpr std::size_t maximumWorkers = 4;

[[noreturn]] void throwPlatformError(std::string_view what, const fs::path &path, int error) {
    throw fs::filesystem_error(std::string(what), path, std::error_code(error, std::generic_category()));
}

std::string platformMessage(int error) {
    return std::error_code(error, std::generic_category()).message();
}

struct FoundFile {
    fs::path location;
    std::string pattern;
    std::string relativePath;
};

class Discovery {
public:
    Discovery(const fs::path &base, std::string_view basePath, const SourcePatternSet &enabled,
              const std::vector<PathExclusion> &exclusions, const CancellationToken &cancellation)
        : base_(base), basePath_(basePath), enabled_(enabled), exclusions_(exclusions),
          cancellation_(cancellation) {}

    void configured(const std::string &entry) {
        cancellation_.check();
        fs::path location = SourceSettings::resolve(entry, base_);
        if (isExcluded(Unicode::nfc(SourceSettings::relativePath(location, base_))))
            return;
        struct stat info {};
        if (::lstat(location.c_str(), &info) != 0) {
            const int error = errno;
            checkBaseHolding(location);
            throw SourceExtractionError::file(entry, platformMessage(error));
        }
        if (S_ISLNK(info.st_mode)) {
            std::error_code ec;
            fs::path target = fs::canonical(location, ec);
            if (ec)
                throw SourceExtractionError::file(entry, ec.message());
            if (::stat(target.c_str(), &info) != 0)
                throw SourceExtractionError::file(entry, platformMessage(errno));
            location = std::move(target);
        }
        if (S_ISDIR(info.st_mode)) {
            walk(location, entry);
        } else if (S_ISREG(info.st_mode)) {
            auto pattern = SourceFileType::matchingPattern(location, enabled_);
            if (!pattern)
                throw SourceExtractionError::file(entry, tr("Тип файлу вимкнено у властивостях перекладу."));
            record(location, std::move(*pattern), SourceSettings::relativePath(location, base_));
        }
    }

    std::vector<FoundFile> files;

private:
    struct Folder {
        fs::path location;
        std::string relativePath;
    };

    // A path inside a base folder that is missing, or is no folder, fails because of the base folder: the
    // message names that folder as the settings write it, not the path below it.
    void checkBaseHolding(const fs::path &location) const {
        const std::string relative = SourceSettings::relativePath(location, base_);
        if (relative == ".." || relative.starts_with("../"))
            return;
        struct stat info {};
        if (::stat(base_.c_str(), &info) != 0)
            throw SourceExtractionError::file(std::string(basePath_), platformMessage(errno));
        if (!S_ISDIR(info.st_mode))
            throw SourceExtractionError::file(std::string(basePath_), platformMessage(ENOTDIR));
    }

    bool isExcluded(const std::string &relativePath) const {
        for (const auto &exclusion : exclusions_)
            if (exclusion.matches(relativePath))
                return true;
        return false;
    }

    void record(fs::path location, std::string pattern, std::string relativePath) {
        if (seen_.insert(location.native()).second)
            files.push_back({std::move(location), std::move(pattern), std::move(relativePath)});
    }

    // Lists every descendant of `top` once, never through links and never into hidden entries.
    void walk(const fs::path &top, const std::string &entry) {
        const std::string topRelative = SourceSettings::relativePath(top, base_);
        // Relative paths grow by appending names, except below a folder that holds the base folder.
        bool onlyParents = true;
        for (std::string_view rest = topRelative; !rest.empty();) {
            const auto slash = rest.find('/');
            if (rest.substr(0, slash) != "..")
                onlyParents = false;
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
        const bool appendNames = !onlyParents || topRelative == ".";

        std::vector<Folder> pending{{top, topRelative}};
        bool isTop = true;
        std::optional<std::pair<fs::path, int>> failure;
        while (!pending.empty() && !failure) {
            Folder folder = std::move(pending.back());
            pending.pop_back();
            DIR *dir = ::opendir(folder.location.c_str());
            if (!dir) {
                if (isTop)
                    throw SourceExtractionError::file(entry, tr("Не вдалося прочитати теку."));
                failure.emplace(folder.location, errno);
                break;
            }
            isTop = false;
            std::unique_ptr<DIR, int (*)(DIR *)> closer(dir, ::closedir);
            while (true) {
                errno = 0;
                const dirent *item = ::readdir(dir);
                if (!item) {
                    if (errno != 0)
                        failure.emplace(folder.location, errno);
                    break;
                }
                const std::string_view name = item->d_name;
                if (name.empty() || name.front() == '.')
                    continue;
                cancellation_.check();
                fs::path location = folder.location / name;
                unsigned char type = item->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat info {};
                    if (::fstatat(::dirfd(dir), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                        throwPlatformError("cannot read attributes", location, errno);
                    type = S_ISDIR(info.st_mode)   ? DT_DIR
                           : S_ISREG(info.st_mode) ? DT_REG
                           : S_ISLNK(info.st_mode) ? DT_LNK
                                                   : DT_UNKNOWN;
                }
                std::string relative;
                if (!appendNames)
                    relative = SourceSettings::relativePath(location, base_);
                else if (folder.relativePath == ".")
                    relative = name;
                else
                    relative = folder.relativePath + "/" + std::string(name);
                if (isExcluded(Unicode::nfc(std::string(relative))))
                    continue;
                if (type == DT_LNK)
                    continue;
                if (type == DT_DIR) {
                    pending.push_back({std::move(location), std::move(relative)});
                } else if (type == DT_REG) {
                    if (auto pattern = SourceFileType::matchingPattern(location, enabled_))
                        record(std::move(location), std::move(*pattern), std::move(relative));
                }
                if (files.size() > maximumFileCount)
                    throw SourceExtractionError::configuration(
                        tr("Понад 50 000 файлів. Уточніть шляхи або виключення."));
            }
        }
        if (failure)
            throw SourceExtractionError::file(failure->first.string(), platformMessage(failure->second));
    }

    const fs::path &base_;
    std::string_view basePath_;
    const SourcePatternSet &enabled_;
    const std::vector<PathExclusion> &exclusions_;
    const CancellationToken &cancellation_;
    std::unordered_set<std::string> seen_;
};

// The file's bytes, or absent when it is larger than the limit. Platform failures are thrown unchanged; a
// special file put in a regular file's place since the walk is FileOpenError with code 0.
std::optional<std::string> readSourceFile(const fs::path &location) {
    struct stat info {};
    int fd = -1;
    try {
        fd = openRegularFile(location, info);
    } catch (const FileOpenError &error) {
        if (error.code() == 0)
            throw;
        throwPlatformError("cannot open file", location, error.code());
    }
    if (info.st_size > maximumFileSize) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), '\0');
    std::size_t filled = 0;
    // Reads into `bytes` while it has room, then through a small buffer, which also sees the end of a
    // file of the expected size without growing the string.
    char spare[4096];
    while (true) {
        const bool inPlace = filled < bytes.size();
        const ssize_t n = inPlace ? ::read(fd, bytes.data() + filled, bytes.size() - filled)
                                  : ::read(fd, spare, sizeof spare);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throwPlatformError("cannot read file", location, error);
        }
        if (n == 0)
            break;
        if (!inPlace)
            bytes.append(spare, static_cast<std::size_t>(n));
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(filled);
    return bytes;
}

// Appends the items of `add` that `list` did not hold before this call, in order.
void unite(TextList &list, const TextList &add) {
    const std::size_t before = list.size();
    for (const auto &item : add)
        if (std::none_of(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(before),
                         [&](const std::string &present) { return Unicode::canonicalEquals(present, item); }))
            list.push_back(item);
}

// One scanned entry, with the hashes the merge needs, computed where it was scanned.
struct Occurrence {
    POEntry entry;
    std::size_t keyHash = 0;
    std::size_t firstReferenceHash = 0; // where the hashes of its references begin in the file's list
};

// What reading and scanning one file gives the run.
struct FileScan {
    bool listed = false;                      // scanned: the file goes to `files`
    std::vector<std::string> warnings;        // whole lines, in order
    std::vector<Occurrence> entries;          // references rewritten with the file's relative path
    std::vector<std::size_t> referenceHashes; // of every entry's references, in order
};

std::uint64_t hashBytes(std::uint64_t hash, std::string_view bytes) {
    for (const unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

std::uint64_t hashCanonical(std::uint64_t hash, std::string_view text) {
    return Unicode::isNFC(text) ? hashBytes(hash, text) : hashBytes(hash, Unicode::nfc(text));
}

// The hash of the entry's merge key (its domain and `POEntry::key`) under canonical equivalence, taken
// from the parts: normalization never joins text across U+0004, so hashing the normalized parts with the
// separator between them hashes the normalized key.
std::size_t keyHash(const POEntry &entry) {
    constexpr std::uint64_t basis = 0xCBF29CE484222325ULL;
    const std::uint64_t domain = entry.domain ? hashCanonical(basis, *entry.domain) : 0x2545F491ULL;
    std::uint64_t key = basis;
    if (entry.context)
        key = hashBytes(hashCanonical(key, *entry.context), "\x04");
    key = hashCanonical(key, entry.msgid);
    return domain * 31 + key;
}

// Whether two entries have the same merge key, compared by parts unless a part holds U+0004 itself.
bool sameKey(const POEntry &a, const POEntry &b) {
    if (a.domain.has_value() != b.domain.has_value() ||
        (a.domain && !Unicode::canonicalEquals(*a.domain, *b.domain)))
        return false;
    auto holdsSeparator = [](const POEntry &e) {
        return e.msgid.find('\x04') != std::string::npos ||
               (e.context && e.context->find('\x04') != std::string::npos);
    };
    if (holdsSeparator(a) || holdsSeparator(b))
        return Unicode::canonicalEquals(a.key(), b.key());
    return a.context.has_value() == b.context.has_value() &&
           (!a.context || Unicode::canonicalEquals(*a.context, *b.context)) &&
           Unicode::canonicalEquals(a.msgid, b.msgid);
}

// Where a merge event happened: the file's place in the run's order and the entry's place in the file.
struct MergePlace {
    std::size_t file = 0;
    std::size_t entry = 0;

    friend auto operator<=>(const MergePlace &, const MergePlace &) = default;
};

struct MergeWarning {
    MergePlace place;
    std::string text;
};

// Entries (and positions within them) filed under 32-bit hashes in one open-addressed array: a lookup
// reads one stretch of memory instead of a bucket and a chain of nodes, and filing allocates nothing.
class HashSlots {
public:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t own = 0; // the entry's number plus one; 0 marks a free slot
        std::uint32_t index = 0;
    };

    // Calls `matches(own, index)` for the slots filed under `hash` until it returns true.
    template <class Fn> bool any(std::size_t hash, Fn &&matches) const {
        if (slots_.empty())
            return false;
        const auto h = static_cast<std::uint32_t>(hash);
        for (std::size_t i = start(h);; i = (i + 1) & (slots_.size() - 1)) {
            const Slot &slot = slots_[i];
            if (slot.own == 0)
                return false;
            if (slot.hash == h && matches(std::size_t{slot.own} - 1, std::size_t{slot.index}))
                return true;
        }
    }

    void file(std::size_t hash, std::size_t own, std::size_t index) {
        if ((count_ + 1) * 2 > slots_.size())
            grow();
        put({static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(own + 1),
             static_cast<std::uint32_t>(index)});
        ++count_;
    }

private:
    std::size_t start(std::uint32_t hash) const { return (hash * 0x9E3779B9u) >> (32 - bits_); }

    void put(const Slot &slot) {
        std::size_t i = start(slot.hash);
        while (slots_[i].own != 0)
            i = (i + 1) & (slots_.size() - 1);
        slots_[i] = slot;
    }

    void grow() {
        std::vector<Slot> old = std::exchange(slots_, {});
        bits_ = old.empty() ? 10 : bits_ + 1;
        slots_.assign(std::size_t{1} << bits_, Slot{});
        for (const Slot &slot : old)
            if (slot.own != 0)
                put(slot);
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    unsigned bits_ = 0;
};

// Merges entries by key, keeping the order of first appearance. Entries of one key always meet in the
// same merger, so the keys can be split over several mergers by hash and merged side by side. Entries
// first seen in the current round wait in the merger with the place where they appeared; `settle` then
// appends the waiting entries of all mergers to the result in that order, and later rounds merge into
// them where they are (each merger only touches the entries of its own keys). Warnings carry their place
// too, so that they can be put in the order of one merge over all files.
class EntryMerger {
public:
    // Takes what it keeps from `occurrence`; `referenceHashes` are those of its references.
    void add(Occurrence &occurrence, const std::size_t *referenceHashes, MergePlace place,
             const std::string &relativePath, std::vector<POEntry> &settled) {
        POEntry &entry = occurrence.entry;
        std::size_t own = noPosition;
        index_.any(occurrence.keyHash, [&](std::size_t candidate, std::size_t) {
            if (!sameKey(at(candidate, settled), entry))
                return false;
            own = candidate;
            return true;
        });
        if (own == noPosition) {
            const std::size_t id = global_.size() + pending_.size();
            index_.file(occurrence.keyHash, id, 0);
            for (std::size_t i = 0; i < entry.references.size(); ++i)
                references_.file(slotHash(referenceHashes[i], id), id, i);
            pending_.push_back(std::move(entry));
            pendingPlaces_.push_back(place);
            return;
        }
        POEntry &existing = at(own, settled);
        const bool samePlural =
            existing.msgidPlural.has_value() == entry.msgidPlural.has_value() &&
            (!existing.msgidPlural || Unicode::canonicalEquals(*existing.msgidPlural, *entry.msgidPlural));
        if (!samePlural) {
            if (!existing.msgidPlural) {
                existing.msgidPlural = entry.msgidPlural;
                existing.translations = {std::string(), std::string()};
            }
            warnings.push_back(
                {place, tr("%@: «%@» має різні форми множини; використано форму з множиною.",
                           entry.references.empty() ? relativePath : entry.references.front(), entry.msgid)});
        }
        // A message used in many files gathers many references: membership goes through one index of
        // all references by (entry, text).
        fresh_.clear();
        for (std::size_t i = 0; i < entry.references.size(); ++i)
            if (!hasReference(existing, own, referenceHashes[i], entry.references[i]))
                fresh_.push_back(i);
        for (const std::size_t i : fresh_) {
            references_.file(slotHash(referenceHashes[i], own), own, existing.references.size());
            existing.references.push_back(std::move(entry.references[i]));
        }
        unite(existing.extractedComments, entry.extractedComments);
        unite(existing.flags, entry.flags);
    }

    // Appends the waiting entries of all mergers to `settled` in the order of their first appearance.
    // `filesDone` of `fileCount` files have been merged.
    static void settle(std::vector<EntryMerger> &mergers, std::vector<POEntry> &settled,
                       std::size_t filesDone, std::size_t fileCount) {
        std::size_t waiting = 0;
        for (const auto &merger : mergers)
            waiting += merger.pending_.size();
        // Growing the list moves every entry into new memory, so it is reserved for the number of entries
        // the files read so far promise for the whole run; room never used costs no memory.
        const std::size_t needed = settled.size() + waiting;
        if (settled.capacity() < needed)
            settled.reserve(std::max(needed, needed * fileCount / filesDone));
        std::vector<std::size_t> next(mergers.size(), 0);
        for (std::size_t n = 0; n < waiting; ++n) {
            std::size_t pick = mergers.size();
            for (std::size_t m = 0; m < mergers.size(); ++m)
                if (next[m] < mergers[m].pending_.size() &&
                    (pick == mergers.size() ||
                     mergers[m].pendingPlaces_[next[m]] < mergers[pick].pendingPlaces_[next[pick]]))
                    pick = m;
            EntryMerger &merger = mergers[pick];
            merger.global_.push_back(settled.size());
            settled.push_back(std::move(merger.pending_[next[pick]++]));
        }
        for (auto &merger : mergers) {
            merger.pending_.clear();
            merger.pendingPlaces_.clear();
        }
    }

    // The warnings of the entries added since they were last taken, in the order they arose.
    std::vector<MergeWarning> warnings;

private:
    static std::size_t slotHash(std::size_t textHash, std::size_t own) {
        return textHash ^ (own * 0x9E3779B97F4A7C15ULL);
    }

    // Entries are numbered in the order this merger first saw them; the settled ones live in the result.
    POEntry &at(std::size_t own, std::vector<POEntry> &settled) {
        return own < global_.size() ? settled[global_[own]] : pending_[own - global_.size()];
    }

    bool hasReference(const POEntry &existing, std::size_t own, std::size_t hash,
                      const std::string &reference) {
        return references_.any(slotHash(hash, own), [&](std::size_t filed, std::size_t index) {
            return filed == own && Unicode::canonicalEquals(existing.references[index], reference);
        });
    }

    HashSlots index_;                 // entries by key hash
    HashSlots references_;            // (entry, reference position) by entry and reference hash
    std::vector<std::size_t> global_; // position in the result of every settled entry
    std::vector<POEntry> pending_;
    std::vector<MergePlace> pendingPlaces_;
    std::vector<std::size_t> fresh_;
};

// The merger that takes the entries of a key with this hash.
std::size_t mergerOf(std::size_t keyHash, std::size_t mergers) {
    return (((keyHash ^ (keyHash >> 29)) * 0xBF58476D1CE4E5B9ULL) >> 32) % mergers;
}

// Reads, decodes and scans one file. Platform errors and cancellation are thrown; every other problem
// becomes a warning line.
FileScan scanFile(const FoundFile &file, POTextEncoding::Decoder &decoder, const KeywordTable &keywords,
                  const std::string &charset, const CancellationToken &cancellation) {
    cancellation.check();
    FileScan out;
    const std::string &rel = file.relativePath;
    std::optional<std::string> bytes;
    try {
        bytes = readSourceFile(file.location);
    } catch (const FileOpenError &error) {
        if (error.code() != 0)
            throw;
        out.warnings.push_back(tr("%@: %@ Файл пропущено.", rel, error.description()));
        return out;
    }
    if (!bytes) {
        out.warnings.push_back(tr("%@: файл перевищує 8 МБ і пропущений. Виключіть згенеровані або "
                                  "мінімізовані файли.",
                                  rel));
        return out;
    }
    auto text = decoder.decode(std::move(*bytes));
    bytes.reset();
    if (!text) {
        out.warnings.push_back(tr("%@: вміст не відповідає кодуванню %@, файл пропущено.", rel, charset));
        return out;
    }
    // A byte-order mark is not part of the source text.
    std::string_view source = *text;
    if (source.starts_with("\xEF\xBB\xBF"))
        source.remove_prefix(3);
    SourceExtractionResult scanned;
    try {
        scanned = scan(source, file.pattern, keywords, cancellation);
    } catch (const CancellationError &) {
        throw;
    } catch (const std::exception &e) {
        out.warnings.push_back(tr("%@: %@ Файл пропущено.", rel, descriptionOf(e)));
        return out;
    }
    text.reset();
    out.listed = true;
    out.warnings.reserve(scanned.warnings.size());
    for (const auto &warning : scanned.warnings)
        out.warnings.push_back(rel + ":" + warning);
    out.entries.reserve(scanned.entries.size());
    for (auto &entry : scanned.entries) {
        Occurrence occurrence{std::move(entry), 0, out.referenceHashes.size()};
        for (auto &reference : occurrence.entry.references) {
            reference = reference.empty() ? rel : rel + ":" + reference;
            out.referenceHashes.push_back(Unicode::canonicalHash(reference));
        }
        occurrence.keyHash = keyHash(occurrence.entry);
        out.entries.push_back(std::move(occurrence));
    }
    return out;
}

} // namespace

KeywordTable keywordMap(const SourceSettings &settings, std::vector<std::string> &warnings) {
    std::vector<std::string> specs;
    if (settings.useDefaultKeywords)
        specs = ExtractionKeyword::defaults();
    specs.insert(specs.end(), settings.keywords.begin(), settings.keywords.end());

    KeywordTable table;
    std::vector<std::string> pieces;
    for (const auto &spec : specs) {
        pieces.clear();
        if (spec.find(',') != std::string::npos && spec.find(':') == std::string::npos) {
            for (std::size_t start = 0; start <= spec.size();) {
                auto comma = spec.find(',', start);
                if (comma == std::string::npos)
                    comma = spec.size();
                if (comma > start)
                    pieces.push_back(spec.substr(start, comma - start));
                start = comma + 1;
            }
        } else {
            pieces.push_back(spec);
        }
        for (const auto &piece : pieces) {
            try {
                ExtractionKeyword keyword(piece);
                std::string name = keyword.name;
                table.insert_or_assign(std::move(name), std::move(keyword));
            } catch (const Error &e) {
                warnings.push_back(tr("Ключове слово «%@» пропущено: %@", piece, e.description()));
            }
        }
    }
    return table;
}

SourceExtractionResult extract(const SourceSettings &settings, const fs::path &catalogURL,
                               const CancellationToken &cancellation) {
    if (settings.paths.empty())
        throw SourceExtractionError::configuration(tr("Додайте хоча б один файл або теку джерел."));
    const auto encoding = POTextEncoding::encoding(settings.charset);
    if (!encoding)
        throw SourceExtractionError::configuration(
            tr("Непідтримуване кодування джерел: %@.", settings.charset));

    SourceExtractionResult result;
    const KeywordTable keywords = keywordMap(settings, result.warnings);
    const fs::path base = settings.baseURL(catalogURL);

    SourcePatternSet enabled;
    for (const auto &extension : settings.extensions)
        if (auto pattern = SourceFileType::normalizedPattern(extension); !pattern.empty())
            enabled.insert(std::move(pattern));
    if (enabled.empty())
        throw SourceExtractionError::configuration(tr("Виберіть типи вихідних файлів."));

    std::vector<PathExclusion> exclusions;
    for (const auto &pattern : settings.excludedPaths)
        exclusions.emplace_back(pattern, base);

    Discovery discovery(base, settings.basePath, enabled, exclusions, cancellation);
    for (const auto &entry : settings.paths)
        discovery.configured(entry);
    std::vector<FoundFile> &files = discovery.files;
    if (files.empty())
        throw SourceExtractionError::configuration(
            tr("За вибраними шляхами й типами файлів нічого не знайдено."));

    // UTF-8 byte order is code-point order.
    std::vector<std::string> sortKeys;
    sortKeys.reserve(files.size());
    for (const auto &file : files)
        sortKeys.push_back(Unicode::nfc(file.location.native()));
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sortKeys[a] < sortKeys[b]; });

    // Files are read and scanned in rounds: the workers split a round into contiguous slices, then the
    // round's entries are merged, split over the mergers by key. Every list is put back in file order, so
    // the result does not depend on the number of workers, and only one round's scans are held at a time.
    const std::size_t workers =
        std::min(Parallel::workerCount(order.size(), minimumFilesPerWorker), maximumWorkers);
    const std::size_t roundSize = workers * filesPerWorkerRound;
    std::vector<POTextEncoding::Decoder> decoders;
    decoders.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w)
        decoders.emplace_back(*encoding);
    std::vector<EntryMerger> mergers(workers);
    // routes[w][m]: the (file in the round, entry in the file) places of worker w's slice that merger m
    // takes, in file order.
    using Route = std::pair<std::uint32_t, std::uint32_t>;
    std::vector<std::vector<std::vector<Route>>> routes(workers, std::vector<std::vector<Route>>(workers));
    std::vector<FileScan> scans;
    std::vector<MergeWarning> mergeWarnings;
    std::vector<POEntry> entries;
    for (std::size_t roundStart = 0; roundStart < order.size(); roundStart += roundSize) {
        const std::size_t count = std::min(roundSize, order.size() - roundStart);
        const std::size_t roundWorkers =
            std::min(workers, Parallel::workerCount(count, minimumFilesPerWorker));
        scans.assign(count, FileScan{});
        Parallel::forEachIndex(roundWorkers, [&](std::size_t w) {
            for (auto &route : routes[w])
                route.clear();
            for (std::size_t i = count * w / roundWorkers; i < count * (w + 1) / roundWorkers; ++i) {
                scans[i] = scanFile(files[order[roundStart + i]], decoders[w], keywords, settings.charset,
                                    cancellation);
                const auto &scanned = scans[i].entries;
                for (std::size_t k = 0; k < scanned.size(); ++k)
                    routes[w][mergerOf(scanned[k].keyHash, mergers.size())].emplace_back(
                        static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k));
            }
        });
        Parallel::forEachIndex(mergers.size(), [&](std::size_t m) {
            for (std::size_t w = 0; w < roundWorkers; ++w)
                for (const auto &[i, k] : routes[w][m])
                    mergers[m].add(scans[i].entries[k],
                                   scans[i].referenceHashes.data() + scans[i].entries[k].firstReferenceHash,
                                   {roundStart + i, k}, files[order[roundStart + i]].relativePath, entries);
        });
        EntryMerger::settle(mergers, entries, roundStart + count, order.size());
        mergeWarnings.clear();
        for (auto &merger : mergers) {
            std::move(merger.warnings.begin(), merger.warnings.end(), std::back_inserter(mergeWarnings));
            merger.warnings.clear();
        }
        std::sort(mergeWarnings.begin(), mergeWarnings.end(),
                  [](const MergeWarning &a, const MergeWarning &b) { return a.place < b.place; });
        auto warning = mergeWarnings.begin();
        for (std::size_t i = 0; i < count; ++i) {
            FileScan &scan = scans[i];
            if (scan.listed)
                result.files.push_back(files[order[roundStart + i]].relativePath);
            std::move(scan.warnings.begin(), scan.warnings.end(), std::back_inserter(result.warnings));
            for (; warning != mergeWarnings.end() && warning->place.file == roundStart + i; ++warning)
                result.warnings.push_back(std::move(warning->text));
            scan = FileScan{};
        }
    }
    // Room for one more entry: a template's header goes in front.
    if (entries.capacity() == entries.size())
        entries.reserve(entries.size() + 1);
    result.entries = std::move(entries);
    return result;
}

} // namespace VelaCore::SourceExtractor
