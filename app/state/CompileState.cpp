/*
 * Puts the state of an MO compilation into words, decides where the MO file goes, and finds out
 * whether one on disk still matches its catalog. The state's kind chooses the text and tells which
 * alternative may be read. The target functions build on each other: canCompile() asks moURL(),
 * which asks isTemplate(). detectExistingMO() compares contents, not times, and answers with a
 * state that the text functions can show.
 */
#include "app/state/CompileState.h"

#include "app/facts/DiskStamp.h"
#include "core/mo/MOCompiler.h"
#include "core/text/LocaleText.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <algorithm>

namespace VelaUI {

using VelaCore::tr;

std::string CompileState::templateReason() {
    return tr("Це шаблон .pot — MO-файл для нього не створюється.");
}

std::string CompileState::compiledMOReason() {
    return tr("Це скомпільований MO-файл. Збереження перезаписує його.");
}

std::string CompileState::shortLabel(std::string_view locale) const {
    switch (kind()) {
    case Kind::skipped:
        return tr("Компіляція не потрібна");
    case Kind::success: {
        // kind() is the variant's index, so in this case asSuccess() is not null.
        const Success &s = *asSuccess();
        // The number shown leaves out the header, which included counts: 13 messages read as 12,
        // and 0 stays 0 instead of becoming -1.
        if (s.skippedInvalid > 0)
            return tr("MO готовий · записів: %lld, пропущено: %lld · %@",
                      std::max<std::int64_t>(s.included - 1, 0), s.skippedInvalid,
                      VelaCore::LocaleText::mediumTime(s.date, locale));
        return tr("MO готовий · записів: %lld · %@", std::max<std::int64_t>(s.included - 1, 0),
                  VelaCore::LocaleText::mediumTime(s.date, locale));
    }
    case Kind::failure:
        return asFailure()->ofSave ? tr("Помилка збереження") : tr("Помилка компіляції");
    case Kind::idle:
        return tr("MO ще не скомпільовано");
    case Kind::stale:
        return tr("MO застарів — збережіть файл");
    }
    return {};
}

std::string CompileState::details(std::string_view locale) const {
    switch (kind()) {
    case Kind::skipped:
        return asSkipped()->reason;
    case Kind::success: {
        const Success &s = *asSuccess();
        std::string invalid;
        // This line carries its own line break, so the text has no blank line when nothing invalid
        // was skipped.
        if (s.skippedInvalid > 0)
            invalid =
                tr("Пропущено записів із символами U+0000 або U+0004, які неможливо записати в MO: %lld",
                   s.skippedInvalid) +
                "\n";
        return tr("Файл: %@", s.path) + "\n" +
               tr("Записів у MO: %lld", std::max<std::int64_t>(s.included - 1, 0)) + "\n" +
               tr("Пропущено неперекладених: %lld", s.skippedUntranslated) + "\n" +
               tr("Пропущено fuzzy: %lld", s.skippedFuzzy) + "\n" + invalid +
               tr("Час: %@", VelaCore::LocaleText::mediumDateTime(s.date, locale));
    }
    case Kind::failure:
        return asFailure()->message;
    case Kind::idle:
        return tr("Натисніть «Зібрати MO» або збережіть файл, щоб скомпілювати каталог.");
    case Kind::stale:
        return tr("PO змінено після останньої компіляції. Збережіть файл або натисніть «Зібрати MO», щоб "
                  "оновити .mo.");
    }
    return {};
}

namespace MOTarget {

namespace {
std::string lowercasedExtension(const std::filesystem::path &url) {
    std::string extension = url.extension().string();
    if (!extension.empty())
        extension.erase(0, 1); // the dot
    return VelaCore::Unicode::lowercased(extension);
}
} // namespace

// Content wins over the name: a ".pot" file that holds MO content is not a template.
bool isTemplate(const std::filesystem::path &url, bool isCompiledMO) {
    return !isCompiledMO && lowercasedExtension(url) == "pot";
}

std::optional<std::filesystem::path> moURL(const std::filesystem::path &url, bool isCompiledMO,
                                           const std::optional<std::filesystem::path> &moFolder) {
    if (isCompiledMO || isTemplate(url, isCompiledMO))
        return std::nullopt;
    if (moFolder) {
        // Only the last extension goes, and ".mo" is appended: "app.uk.po" becomes "app.uk.mo",
        // where replacing the extension of the stem would give "app.mo". The catalog's folder is
        // not carried over, so "a/uk.po" and "b/uk.po" get the same target in one MO folder.
        std::filesystem::path name = url.stem();
        name += ".mo";
        return *moFolder / name;
    }
    std::filesystem::path sibling = url;
    sibling.replace_extension("mo");
    return sibling;
}

bool canCompile(const std::filesystem::path &url, bool isCompiledMO,
                const std::optional<std::filesystem::path> &moFolder) {
    auto target = moURL(url, isCompiledMO, moFolder);
    // The paths are compared as text once "." and ".." are resolved: "a/./x.mo" equals "a/x.mo".
    // The disk is not asked, so two names joined by a link count as different.
    return target && target->lexically_normal() != url.lexically_normal();
}

std::optional<CompileState> detectExistingMO(const VelaCore::POCatalog &catalog,
                                             const std::filesystem::path &moPath,
                                             std::chrono::system_clock::time_point now) {
    StampedFile existing;
    try {
        existing = readStamped(moPath);
    } catch (const FileReadError &) {
        return std::nullopt; // missing or unreadable: nothing to compare
    }
    // The header and charset are prepared on a copy; the document's catalog must not change by
    // being compared.
    VelaCore::POCatalog prepared = catalog;
    prepared.ensureHeader(now);
    prepared.normalizeCharsetToUTF8();
    auto fresh = VelaCore::MOCompiler::compile(prepared);
    // Any differing byte counts: an MO file with the same messages in another layout is stale too.
    if (fresh.data != existing.data)
        return CompileState::stale();
    // File times may be finer than the system clock's; the cast brings them to the precision that
    // Success holds.
    auto date = std::chrono::time_point_cast<std::chrono::system_clock::duration>(existing.stamp.modified);
    return CompileState::success(moPath.string(), date, fresh.included, fresh.skippedFuzzy,
                                 fresh.skippedUntranslated, fresh.skippedInvalid);
}

} // namespace MOTarget

} // namespace VelaUI
