/*
 * Keeps typed settings in an INI file that QSettings never opens itself: the file's bytes go into
 * a private folder, QSettings works on that copy, and a save replaces the file with the copy's new
 * bytes. Getters convert what the store reads, then try the registered defaults, then the caller's
 * fallback. A file that cannot be read or has damaged lines moves the store to memory: held_ then
 * takes the reads and writes and the file is left alone. After construction exactly one of held_
 * and settings_ is set. Setters reach the disk only through sync() or the destructor.
 */
#include "app/facts/SettingsStore.h"

#include "core/io/HomeFolder.h"
#include "core/io/RegularFile.h"
#include "core/text/Localization.h"
#include "core/text/Unicode.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <limits>

namespace VelaUI {

namespace {

// Bool is not counted here, so the scalar converters below handle it in a branch of their own.
bool isIntegerType(int typeId) {
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isRealType(int typeId) {
    return typeId == QMetaType::Double || typeId == QMetaType::Float;
}

// NaN and the infinities count as no value, so a getter goes on to its default instead of
// returning them.
std::optional<double> finite(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> numberFromText(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return finite(value);
}

// Cuts the fraction towards zero: 2.9 gives 2 and -2.9 gives -2. The range is tested before the
// cast because casting a double that does not fit is undefined behaviour.
std::optional<std::int64_t> truncated(double value) {
    // Both bounds are exact doubles: -2^63 and 2^63.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// The text form of a scalar, also used for what goes into the file. Lists, maps and an invalid
// variant give none.
std::optional<QString> asString(const QVariant &value) {
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return value.toString();
    if (type == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isIntegerType(type))
        return value.toString();
    // The shortest digits that read back as the same double, so 0.1 is stored as "0.1" and loses
    // nothing on the way.
    if (isRealType(type))
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return std::nullopt;
}

std::optional<bool> asBool(const QVariant &value) {
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool();
    if (isIntegerType(type))
        return value.toLongLong() != 0 || value.toULongLong() != 0;
    if (isRealType(type)) {
        auto number = finite(value.toDouble());
        return number ? std::optional<bool>(*number != 0) : std::nullopt;
    }
    if (type == QMetaType::QString) {
        // Case and outer spaces do not matter: " Yes " is true. Other text must be a number, so
        // "0" is false, "2" is true and "on" gives none.
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no"))
            return false;
        auto number = numberFromText(text);
        return number ? std::optional<bool>(*number != 0) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::int64_t> asInteger(const QVariant &value) {
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    // Unsigned values are tested on their own: one above 2^63 - 1 would turn negative in the cast,
    // so it gives none.
    if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        const auto number = value.toULongLong();
        if (number > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (isIntegerType(type))
        return value.toLongLong();
    if (isRealType(type))
        return truncated(value.toDouble());
    if (type == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // Whole numbers are parsed as such first, because a double would round large ones:
        // "9007199254740993" (2^53 + 1) stays exact. Text such as "3.7" fails here and comes out
        // as 3 by way of the double.
        const qlonglong number = text.toLongLong(&ok);
        if (ok)
            return number;
        auto real = numberFromText(text);
        return real ? truncated(*real) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> asReal(const QVariant &value) {
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    if (isIntegerType(type) || isRealType(type))
        return finite(value.toDouble());
    if (type == QMetaType::QString)
        return numberFromText(value.toString());
    return std::nullopt;
}

std::optional<QStringList> asStringList(const QVariant &value) {
    // A single text is not widened to a list of one; the type must match exactly.
    if (value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return value.toStringList();
}

std::optional<SettingsStore::StringMap> asStringMap(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    SettingsStore::StringMap map;
    const QVariantMap variants = value.toMap();
    for (auto it = variants.begin(); it != variants.end(); ++it) {
        // One value that is not text rejects the whole map, so a caller never gets part of one.
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

// The user's value when it is of the right kind, else the registered one when it is, else the fallback.
template <typename T, typename Convert>
T storedOrRegistered(std::optional<T> stored, const QVariantMap &registered, const QString &key,
                     Convert convert, T fallback) {
    // With "abc" stored, integer() arrives here with none and goes on to a registered 5.
    if (stored)
        return std::move(*stored);
    auto it = registered.find(key);
    if (it != registered.end())
        if (auto value = convert(it.value()))
            return std::move(*value);
    return fallback;
}

} // namespace

SettingsStore::~SettingsStore() = default;

// The answer for stores that have no problems to tell; IniSettingsStore overrides it.
std::optional<SettingsProblem> SettingsStore::takeProblem() {
    return std::nullopt;
}

// Adds to the defaults registered before, and a repeated key takes the newer value. Defaults are
// consulted on reading and are not written to the store.
void SettingsStore::registerDefaults(const QVariantMap &defaults) {
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        registered_.insert(it.key(), it.value());
}

// The getters share one pattern: the store's reader, a converter for the stored value, and the
// same converter for the registered one, so both follow equal rules.
QString SettingsStore::string(const QString &key, const QString &fallback) const {
    return storedOrRegistered(asString(readScalar(key)), registered_, key, asString, fallback);
}

bool SettingsStore::boolean(const QString &key, bool fallback) const {
    return storedOrRegistered(asBool(readScalar(key)), registered_, key, asBool, fallback);
}

std::int64_t SettingsStore::integer(const QString &key, std::int64_t fallback) const {
    return storedOrRegistered(asInteger(readScalar(key)), registered_, key, asInteger, fallback);
}

double SettingsStore::real(const QString &key, double fallback) const {
    return storedOrRegistered(asReal(readScalar(key)), registered_, key, asReal, fallback);
}

QStringList SettingsStore::stringList(const QString &key) const {
    return storedOrRegistered(readList(key), registered_, key, asStringList, QStringList());
}

SettingsStore::StringMap SettingsStore::stringMap(const QString &key) const {
    return storedOrRegistered(readMap(key), registered_, key, asStringMap, StringMap());
}

void SettingsStore::setString(const QString &key, const QString &value) {
    writeScalar(key, value);
}

void SettingsStore::setBool(const QString &key, bool value) {
    writeScalar(key, value);
}

void SettingsStore::setInteger(const QString &key, std::int64_t value) {
    // Given as a 64-bit integer type that isIntegerType() knows, so a store that keeps variants as
    // they are can convert it back.
    writeScalar(key, QVariant::fromValue<qint64>(value));
}

void SettingsStore::setDouble(const QString &key, double value) {
    writeScalar(key, value);
}

void SettingsStore::setStringList(const QString &key, const QStringList &value) {
    writeList(key, value);
}

void SettingsStore::setStringMap(const QString &key, const StringMap &value) {
    writeMap(key, value);
}

// ---------------------------------------------------------------------------------------------------------------

namespace {

// The key under which QSettings keeps an array's element count; readList() knows a list by it.
const QString kArraySize = QStringLiteral("size");

// QSettings takes "/" and "\" in a key for group separators; map keys are arbitrary text.
QString encodeMapKey(const QString &key) {
    // An empty key cannot be stored, so a lone "%" stands for it. That is unambiguous, because a
    // real "%" becomes "%25": "a/b%" is stored as "a%2Fb%25".
    if (key.isEmpty())
        return QStringLiteral("%");
    QString encoded;
    for (QChar c : key) {
        if (c == u'%')
            encoded += QStringLiteral("%25");
        else if (c == u'/')
            encoded += QStringLiteral("%2F");
        else if (c == u'\\')
            encoded += QStringLiteral("%5C");
        else
            encoded += c;
    }
    return encoded;
}

// Undoes encodeMapKey() in one pass. What an escape gives is not looked at again, so "%252F"
// becomes "%2F" and not "/".
QString decodeMapKey(const QString &key) {
    if (key == QStringLiteral("%"))
        return {};
    QString decoded;
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key[i] == u'%' && i + 2 < key.size()) {
            const QString code = key.mid(i + 1, 2).toUpper();
            // Only the three escapes the encoder writes are decoded; "%41" in a file edited by
            // hand stays as it is.
            if (code == QStringLiteral("25") || code == QStringLiteral("2F") ||
                code == QStringLiteral("5C")) {
                decoded += QChar(code.toInt(nullptr, 16));
                i += 2;
                continue;
            }
        }
        decoded += key[i];
    }
    return decoded;
}

using VelaCore::tr;

using Stamp = VelaCore::SafeFileWriter::Stamp;

// The settings file, examined without waiting: opening a FIFO would block, a device would never end.
struct Examined {
    int error = 0;       // why it could not be read; 0 when it was, or when there is none
    bool regular = true; // false: something else has the file's name
    // Empty when there is no file, which then loads like a settings file with nothing in it.
    std::vector<std::uint8_t> bytes;
    std::optional<Stamp> stamp; // none when there is no file
};

// A missing file (ENOENT), or a path that runs through something other than a folder (ENOTDIR),
// leaves the defaults of the struct: no error, no stamp. The store then starts empty and the first
// save creates the file.
Examined examine(const std::filesystem::path &file) {
    Examined out;
    try {
        VelaCore::RegularFileContents contents = VelaCore::readRegularFile(file);
        out.bytes = std::move(contents.bytes);
        out.stamp = Stamp::of(contents.status);
    } catch (const VelaCore::FileOpenError &error) {
        // A socket cannot be opened (ENXIO); a folder is no more a settings file than a FIFO is.
        if (error.code() == 0 || error.code() == EISDIR || error.code() == ENXIO)
            out.regular = false;
        else if (error.code() != ENOENT && error.code() != ENOTDIR)
            out.error = error.code();
    }
    return out;
}

// The lines QSettings would misread or drop when it writes the file back: not UTF-8, or none of a blank
// line, a comment, a section header and a key with its value.
std::vector<std::int64_t> damagedLines(std::string_view text) {
    // Holds line numbers counted from 1, as the message to the user shows them: "[General]",
    // "a=1", "junk" gives {3}.
    std::vector<std::int64_t> damaged;
    std::int64_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a further newline the rest becomes empty and ends the loop, so a last line
        // without one is still checked, and a final newline adds no extra line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        // A line that opens with "[" must also close with "]"; a "=" inside it does not save it.
        const bool fine =
            line.empty() || line.front() == ';' || line.front() == '#' ||
            (line.front() == '[' ? line.back() == ']' : line.find('=') != std::string_view::npos);
        // Comments must be valid UTF-8 as well, since this test covers each line whatever its
        // kind.
        if (!fine || !VelaCore::Unicode::isValidUTF8(line))
            damaged.push_back(number);
    }
    return damaged;
}

// The Ukrainian text is also the key that tr() looks up, so a changed wording here no longer finds
// its translation in the tables.
std::string heldForTheRun() {
    return tr("Файл залишиться без змін, а змінені налаштування діятимуть до виходу з програми.");
}

// The reason is set into the middle of a sentence, so it must be a phrase without a full stop.
SettingsProblem readProblem(const std::filesystem::path &file, const std::string &reason) {
    return {tr("Не вдалося прочитати налаштування"),
            tr("Файл налаштувань %@ не прочитано: %@.", file.string(), reason) + "\n" + heldForTheRun()};
}

// Why the safe writer did not write the file, as the end of a sentence.
std::string reasonOf(const VelaCore::SafeFileWriteError &error) {
    using Kind = VelaCore::SafeFileWriteError::Kind;
    // Kinds without a system code of their own borrow the text of a fitting errno; only the system
    // kind leaves the switch and uses the code the error carries.
    switch (error.kind()) {
    case Kind::readOnly:
        return VelaCore::systemErrorText(EACCES);
    case Kind::notRegularFile:
        return tr("це не звичайний файл");
    case Kind::tooManySymbolicLinks:
        return VelaCore::systemErrorText(ELOOP);
    case Kind::targetChanged:
        return VelaCore::systemErrorText(EAGAIN);
    case Kind::system:
        break;
    }
    return VelaCore::systemErrorText(error.code());
}

// A folder of this process's own for QSettings' copy: the runtime folder (in memory, and not on the disk the
// settings may have filled) when there is one.
std::unique_ptr<QTemporaryDir> makeCopyFolder() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // The variable counts only as an absolute path; unset, empty or relative values lead to the
    // temporary folder.
    const QString parent = runtime && *runtime == '/' ? QFile::decodeName(runtime) : QDir::tempPath();
    // QTemporaryDir puts unique letters in place of the X's and deletes the folder when destroyed,
    // so the copy lives as long as the pointer returned.
    auto folder = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/quillmarch-settings-XXXXXX"));
    if (!folder->isValid())
        return nullptr;
    return folder;
}

} // namespace

IniSettingsStore::IniSettingsStore() : IniSettingsStore(defaultFile()) {}

IniSettingsStore::IniSettingsStore(const std::filesystem::path &file) : file_(file) {
    // Without a home folder there is no place of the user's own to keep them.
    if (file.empty()) {
        // No problem is noted here, so takeProblem() has nothing to tell, though sync() returns
        // false as for other held stores.
        held_ = std::make_unique<MemorySettingsStore>();
        return;
    }
    // One read serves everything below: the bytes copied, the bytes checked for damage and the
    // stamp belong to the same state of the file.
    const Examined examined = examine(file);
    if (!examined.regular) {
        hold(readProblem(file, tr("це не звичайний файл")));
        return;
    }
    if (examined.error != 0) {
        hold(readProblem(file, VelaCore::systemErrorText(examined.error)));
        return;
    }
    copyFolder_ = makeCopyFolder();
    if (!copyFolder_ || !takeIn(examined.bytes)) {
        hold(readProblem(file, VelaCore::systemErrorText(errno)));
        return;
    }
    // The version of the file the copy was made from; write() compares the file with it to notice
    // changes by others.
    seen_ = examined.stamp;
    settings_ = std::make_unique<QSettings>(copyFolder_->filePath(QStringLiteral("settings.conf")),
                                            QSettings::IniFormat);
    // Checked only after settings_ is open, because hold() reads the values that can still be read
    // from it.
    const std::vector<std::int64_t> damaged = damagedLines(
        std::string_view(reinterpret_cast<const char *>(examined.bytes.data()), examined.bytes.size()));
    if (!damaged.empty())
        hold({tr("Не вдалося прочитати налаштування"),
              tr("У файлі налаштувань %@ пошкоджено рядків: %lld (перший — рядок %lld).", file.string(),
                 static_cast<std::int64_t>(damaged.size()), damaged.front()) +
                  "\n" + heldForTheRun()});
}

// A held store has no settings_, so it writes nothing here. There is no caller left to hear of a
// failure.
IniSettingsStore::~IniSettingsStore() {
    // As QSettings did with the file itself: changes not synced yet are written as the store ends.
    if (settings_ && changed_)
        write();
}

// Replaces the bytes of the copy; a QSettings already open on it picks them up at its next sync.
// copyFolder_ must be set, and errno tells the caller why it failed.
bool IniSettingsStore::takeIn(const std::vector<std::uint8_t> &bytes) {
    const QString copy = copyFolder_->filePath(QStringLiteral("settings.conf"));
    QFile file(copy);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) !=
            qint64(bytes.size()))
        return false;
    // Closed before the time is set: bytes still buffered would otherwise be written afterwards
    // and give the copy the clock's time.
    file.close();
    // QSettings sees a changed file by its size and time, and the clock may not move between two copies:
    // each copy gets a time of its own.
    const timespec time{++copyGeneration_, 0};
    // Access and modification time both get the counter's value: 1 s after the epoch for the first
    // copy, 2 s for the second.
    const timespec times[2] = {time, time};
    return ::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0) == 0;
}

// Merges the file's newer content into the copy, lets QSettings write the pending changes there,
// and puts the result in the file's place. Returns none on success, else the reason as the end of
// a sentence. Needs settings_ and copyFolder_, so callers rule out a held store first.
std::optional<std::string> IniSettingsStore::write() {
    const QString copy = copyFolder_->filePath(QStringLiteral("settings.conf"));
    // Another program, or another store of this one, may have written the file since: QSettings takes that
    // in under this store's own changes, as it does with a file it shares. A write landing between the look
    // and the replacement is taken in on the next round.
    for (int round = 0;; ++round) {
        const Examined now = examine(file_);
        if (!now.regular)
            return tr("це не звичайний файл");
        if (now.error != 0)
            return VelaCore::systemErrorText(now.error);
        if (now.stamp != seen_) {
            // A file gone (or its folder) gives nothing to take in: every value is written again. While
            // writes fail, the copy holds changes the file lacks, which its bytes would drop.
            if (now.stamp && !writeFailing_ && !takeIn(now.bytes))
                return VelaCore::systemErrorText(errno);
            // Moved forward even when nothing was taken in, because the writer below is told to
            // expect exactly this version.
            seen_ = now.stamp;
        }
        // A QSettings keeps a failure's status for good. A new one over the same copy shares the values not
        // yet written (QSettings keeps one copy of a file per process), writes them, and tells of this try.
        {
            QSettings attempt(copy, QSettings::IniFormat);
            attempt.sync();
            if (attempt.status() == QSettings::AccessError)
                return tr("причину не названо");
        }
        std::vector<std::uint8_t> bytes;
        try {
            // Read back from the disk, since only QSettings knows how the merged values look as
            // INI text.
            bytes = VelaCore::readRegularFile(QFile::encodeName(copy).toStdString()).bytes;
        } catch (const VelaCore::FileOpenError &error) {
            return error.description();
        }
        std::error_code error;
        // The first save may find no configuration folder yet; one that exists already is no
        // error.
        std::filesystem::create_directories(file_.parent_path(), error);
        if (error)
            return VelaCore::systemErrorText(error.value());
        std::optional<Stamp> written;
        VelaCore::SafeFileWriter::Options options;
        // Names the version that may be replaced. If the file differs by then, the writer reports
        // targetChanged and the loop looks again.
        options.expectedTarget = VelaCore::SafeFileWriter::Options::ExpectedTarget{seen_};
        // Stamps the new file through its descriptor before it takes the path. A stamp read from
        // the path afterwards could belong to another program's write, which would then go
        // unnoticed.
        options.beforeReplace = [&written](int fd) {
            struct stat status {};
            if (::fstat(fd, &status) == 0)
                written = Stamp::of(status);
        };
        try {
            VelaCore::SafeFileWriter::write(bytes, file_, options);
            seen_ = written;
            return std::nullopt;
        } catch (const VelaCore::SafeFileWriteError &failure) {
            // Only a changed target is worth another try, and rounds 0 to 3 make four at most, so
            // a file that keeps changing cannot hold the program here.
            if (failure.kind() != VelaCore::SafeFileWriteError::Kind::targetChanged || round == 3)
                return reasonOf(failure);
        }
    }
}

// Moves the store to memory for the rest of its life and keeps the problem for takeProblem().
// Without settings_, as when the file could not be read, the memory store starts empty.
void IniSettingsStore::hold(SettingsProblem problem) {
    untold_ = std::move(problem);
    auto held = std::make_unique<MemorySettingsStore>();
    if (settings_) {
        // Every value the readers give, in the held store's own form. QSettings is never written to, so it
        // never writes the file.
        for (const QString &key : settings_->childKeys())
            if (QVariant value = readScalar(key); asString(value))
                held->writeScalar(key, value);
        for (const QString &key : settings_->childGroups()) {
            // The list is tried first: an empty one is stored as a lone "size" key, which
            // readMap() would take for a map with one entry.
            if (auto list = readList(key))
                held->writeList(key, *list);
            else if (auto map = readMap(key))
                held->writeMap(key, *map);
        }
        settings_.reset();
    }
    // Goes after settings_, which works on the copy in this folder.
    copyFolder_.reset();
    // Set last: the readers used above turn to held_ as soon as it exists and would find it empty.
    held_ = std::move(held);
}

std::filesystem::path IniSettingsStore::defaultFile() {
    const auto config = VelaCore::userFolder("XDG_CONFIG_HOME", ".config");
    // Without a folder the path is empty, which the constructor answers with a store in memory.
    return config ? *config / "Quillmarch" / "Quillmarch.conf" : std::filesystem::path();
}

std::filesystem::path IniSettingsStore::file() const {
    return file_;
}

bool IniSettingsStore::contains(const QString &key) const {
    if (held_)
        return held_->contains(key);
    // Lists and maps are groups in the file, and QSettings::contains() sees only keys, so the
    // group names are searched as well.
    return settings_->contains(key) || settings_->childGroups().contains(key);
}

void IniSettingsStore::remove(const QString &key) {
    if (held_)
        return held_->remove(key);
    changed_ = true;
    // QSettings removes what lies below the key too, so this clears a list or a map as well as a
    // scalar.
    settings_->remove(key);
}

// False means that the values are not on the disk; a held store therefore always returns it, while
// a store without changes returns true without touching the file.
bool IniSettingsStore::sync() {
    if (held_)
        return false;
    // After a failed save the next call tries again even if nothing has changed since.
    if (!changed_ && !writeFailing_)
        return true;
    const std::optional<std::string> failure = write();
    // Only the first failure of a row is noted: fail, fail, success, fail gives two problems and
    // not three.
    if (failure && !writeFailing_)
        untold_ = SettingsProblem{tr("Не вдалося зберегти налаштування"),
                                  tr("Файл налаштувань %@ не записано: %@.", file_.string(), *failure) +
                                      "\n" + tr("Змінені налаштування діятимуть до виходу з програми.")};
    writeFailing_ = failure.has_value();
    // Cleared after a failure too; writeFailing_ is what makes the next sync() try again.
    changed_ = false;
    return !failure;
}

std::optional<SettingsProblem> IniSettingsStore::takeProblem() {
    // Empties the field while returning it, so a problem is told once.
    return std::exchange(untold_, std::nullopt);
}

QVariant IniSettingsStore::readScalar(const QString &key) const {
    if (held_)
        return held_->readScalar(key);
    // An absent key gives an invalid variant; the converters turn it into none and the default
    // applies.
    if (!settings_->contains(key))
        return {};
    return settings_->value(key);
}

std::optional<QStringList> IniSettingsStore::readList(const QString &key) const {
    if (held_)
        return held_->readList(key);
    // A plain key of that name makes it a scalar, and without a group there is no list; both leave
    // the choice to the registered default.
    if (settings_->contains(key) || !settings_->childGroups().contains(key))
        return std::nullopt;
    settings_->beginGroup(key);
    // beginGroup() changes the shared QSettings object, so the group must be closed on each return
    // below, or later keys would be looked up inside it.
    const auto endGroup = qScopeGuard([this] { settings_->endGroup(); });
    if (!settings_->contains(kArraySize))
        return std::nullopt;
    // Text when read from the file, a number when QSettings still holds what this process wrote.
    const auto size = asInteger(settings_->value(kArraySize));
    // Every element is a child group, so a size beyond their number cannot be a list written here.
    if (!size || *size < 0 || *size > settings_->childGroups().size())
        return std::nullopt;
    QStringList list;
    list.reserve(*size);
    // QSettings numbers array elements from 1, so a list of two lies under "1/value" and
    // "2/value". A gap rejects the whole list.
    for (std::int64_t i = 1; i <= *size; ++i) {
        const QString elementKey = QString::number(i) + QStringLiteral("/value");
        if (!settings_->contains(elementKey))
            return std::nullopt;
        const QVariant element = settings_->value(elementKey);
        // QSettings reads an unquoted comma as a list of its own, so an element edited by hand may
        // not be a single text.
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

std::optional<SettingsStore::StringMap> IniSettingsStore::readMap(const QString &key) const {
    if (held_)
        return held_->readMap(key);
    if (settings_->contains(key) || !settings_->childGroups().contains(key))
        return std::nullopt;
    settings_->beginGroup(key);
    const auto endGroup = qScopeGuard([this] { settings_->endGroup(); });
    // A map is stored as plain keys, so a group inside it marks something else, such as a list
    // with elements.
    if (!settings_->childGroups().isEmpty())
        return std::nullopt;
    StringMap map;
    for (const QString &child : settings_->childKeys()) {
        const QVariant value = settings_->value(child);
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        // The stored key is in its escaped form; callers get the text that was given to
        // setStringMap().
        map.insert(decodeMapKey(child), value.toString());
    }
    return map;
}

// The old value is removed before the new one is set: a list or map of the same name is a group,
// which setValue() alone would leave beside the scalar. A variant with no text form is stored as
// empty text.
void IniSettingsStore::writeScalar(const QString &key, const QVariant &value) {
    if (held_)
        return held_->writeScalar(key, value);
    changed_ = true;
    // Always text, so the file holds plain values rather than QSettings' @Variant blobs.
    settings_->remove(key);
    settings_->setValue(key, asString(value).value_or(QString()));
}

void IniSettingsStore::writeList(const QString &key, const QStringList &value) {
    if (held_)
        return held_->writeList(key, value);
    changed_ = true;
    // Cleared first, or a list that shrinks from three elements to one would leave groups 2 and 3
    // behind.
    settings_->remove(key);
    // The size is passed openly so that an empty list still writes "size" and can be told from no
    // list at all.
    settings_->beginWriteArray(key, static_cast<int>(value.size()));
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The index counts from 0 here, yet index 0 is stored as group 1, which is where
        // readList() begins.
        settings_->setArrayIndex(static_cast<int>(i));
        settings_->setValue(QStringLiteral("value"), value[i]);
    }
    settings_->endArray();
}

void IniSettingsStore::writeMap(const QString &key, const StringMap &value) {
    if (held_)
        return held_->writeMap(key, value);
    changed_ = true;
    // Without this, keys missing from the new map would survive from the old one.
    settings_->remove(key);
    settings_->beginGroup(key);
    for (auto it = value.begin(); it != value.end(); ++it)
        settings_->setValue(encodeMapKey(it.key()), it.value());
    settings_->endGroup();
}

// ---------------------------------------------------------------------------------------------------------------

bool MemorySettingsStore::contains(const QString &key) const {
    return values_.contains(key);
}

void MemorySettingsStore::remove(const QString &key) {
    values_.remove(key);
}

// There is nothing to write, so this succeeds; a held IniSettingsStore answers false itself and
// does not ask here.
bool MemorySettingsStore::sync() {
    return true;
}

QStringList MemorySettingsStore::keys() const {
    return values_.keys();
}

QVariant MemorySettingsStore::rawValue(const QString &key) const {
    return values_.value(key);
}

// Keeps the variant with its type, with no turn into text, so the type given decides which getters
// can read it.
void MemorySettingsStore::setRawValue(const QString &key, const QVariant &value) {
    values_.insert(key, value);
}

QVariant MemorySettingsStore::readScalar(const QString &key) const {
    return values_.value(key);
}

// Only a value kept as a string list passes; a scalar under the key gives none.
std::optional<QStringList> MemorySettingsStore::readList(const QString &key) const {
    return asStringList(values_.value(key));
}

std::optional<SettingsStore::StringMap> MemorySettingsStore::readMap(const QString &key) const {
    return asStringMap(values_.value(key));
}

void MemorySettingsStore::writeScalar(const QString &key, const QVariant &value) {
    // Unlike the INI store, this keeps a number or a bool as it is; the converters accept both
    // forms.
    values_.insert(key, value);
}

void MemorySettingsStore::writeList(const QString &key, const QStringList &value) {
    values_.insert(key, QVariant(value));
}

void MemorySettingsStore::writeMap(const QString &key, const StringMap &value) {
    // Rebuilt as a QVariantMap because asStringMap() accepts that type alone. Keys need no
    // escaping, since no QSettings is involved.
    QVariantMap variants;
    for (auto it = value.begin(); it != value.end(); ++it)
        variants.insert(it.key(), it.value());
    values_.insert(key, variants);
}

} // namespace VelaUI
