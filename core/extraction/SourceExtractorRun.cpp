// The extraction run: settings checks, file discovery, reading and decoding, and merging the entries of
// all files.

#include "core/extraction/SourceExtractor.h"

#include "core/extraction/PathExclusion.h"
#include "core/extraction/SourceExtractionError.h"
#include "core/extraction/SourceFileType.h"
#include "core/io/POTextEncoding.h"
#include "core/model/CatalogEntryKey.h"
#include "core/text/Localization.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace VelaCore::SourceExtractor {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t maximumFileSize = 8 * 1024 * 1024;
constexpr std::size_t maximumFileCount = 50000;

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
    Discovery(const fs::path &base, const SourcePatternSet &enabled,
              const std::vector<PathExclusion> &exclusions, const CancellationToken &cancellation)
        : base_(base), enabled_(enabled), exclusions_(exclusions), cancellation_(cancellation) {}

    void configured(const std::string &entry) {
        cancellation_.check();
        fs::path location = SourceSettings::resolve(entry, base_);
        if (isExcluded(Unicode::nfc(SourceSettings::relativePath(location, base_))))
            return;
        struct stat info {};
        if (::lstat(location.c_str(), &info) != 0)
            throw SourceExtractionError::file(entry, platformMessage(errno));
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
    const SourcePatternSet &enabled_;
    const std::vector<PathExclusion> &exclusions_;
    const CancellationToken &cancellation_;
    std::unordered_set<std::string> seen_;
};

// The file's bytes, or absent when it is larger than the limit. Platform failures are thrown unchanged.
std::optional<std::string> readSourceFile(const fs::path &location) {
    struct stat info {};
    if (::stat(location.c_str(), &info) != 0)
        throwPlatformError("cannot read attributes", location, errno);
    if (info.st_size > maximumFileSize)
        return std::nullopt;
    // Non-blocking, so that a special file put in a regular file's place cannot stall the run.
    const int fd = ::open(location.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throwPlatformError("cannot open file", location, errno);
    std::string bytes(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), '\0');
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size())
            bytes.resize(std::max<std::size_t>(bytes.size() * 2, 4096));
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throwPlatformError("cannot read file", location, error);
        }
        if (n == 0)
            break;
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

using TextSet = std::unordered_set<std::string, Unicode::CanonicalHash, Unicode::CanonicalEqual>;

// Merges the entries of all files by key, keeping the order of first appearance.
class EntryMerger {
public:
    explicit EntryMerger(SourceExtractionResult &result) : result_(result) {}

    void add(POEntry entry, const std::string &relativePath) {
        for (auto &reference : entry.references)
            reference = reference.empty() ? relativePath : relativePath + ":" + reference;
        CatalogEntryKey key{std::as_const(entry).domain, entry.key()};
        auto [found, inserted] = index_.try_emplace(std::move(key), result_.entries.size());
        if (inserted) {
            references_.emplace_back(entry.references.begin(), entry.references.end());
            result_.entries.push_back(std::move(entry));
            return;
        }
        const std::size_t position = found->second;
        POEntry &existing = result_.entries[position];
        const bool samePlural =
            existing.msgidPlural.has_value() == entry.msgidPlural.has_value() &&
            (!existing.msgidPlural || Unicode::canonicalEquals(*existing.msgidPlural, *entry.msgidPlural));
        if (!samePlural) {
            if (!existing.msgidPlural) {
                existing.msgidPlural = entry.msgidPlural;
                existing.translations = {std::string(), std::string()};
            }
            result_.warnings.push_back(tr("%@: «%@» має різні форми множини; використано форму з множиною.",
                                          entry.references.empty() ? relativePath : entry.references.front(),
                                          entry.msgid));
        }
        // A message used in many files gathers many references: membership goes through a set.
        TextSet &seen = references_[position];
        std::vector<std::string> fresh;
        for (const auto &reference : entry.references)
            if (!seen.contains(reference))
                fresh.push_back(reference);
        for (auto &reference : fresh) {
            seen.insert(reference);
            existing.references.push_back(std::move(reference));
        }
        unite(existing.extractedComments, entry.extractedComments);
        unite(existing.flags, entry.flags);
    }

private:
    SourceExtractionResult &result_;
    std::unordered_map<CatalogEntryKey, std::size_t> index_;
    std::vector<TextSet> references_;
};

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

    Discovery discovery(base, enabled, exclusions, cancellation);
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

    POTextEncoding::Decoder decoder(*encoding);
    EntryMerger merger(result);
    for (const std::size_t k : order) {
        cancellation.check();
        const FoundFile &file = files[k];
        const std::string &rel = file.relativePath;
        auto bytes = readSourceFile(file.location);
        if (!bytes) {
            result.warnings.push_back(tr("%@: файл перевищує 8 МБ і пропущений. Виключіть згенеровані або "
                                         "мінімізовані файли.",
                                         rel));
            continue;
        }
        auto text = decoder.decode(*bytes);
        bytes.reset();
        if (!text) {
            result.warnings.push_back(
                tr("%@: вміст не відповідає кодуванню %@, файл пропущено.", rel, settings.charset));
            continue;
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
            result.warnings.push_back(tr("%@: %@ Файл пропущено.", rel, descriptionOf(e)));
            continue;
        }
        result.files.push_back(rel);
        for (const auto &warning : scanned.warnings)
            result.warnings.push_back(rel + ":" + warning);
        for (auto &entry : scanned.entries)
            merger.add(std::move(entry), rel);
    }
    return result;
}

} // namespace VelaCore::SourceExtractor
