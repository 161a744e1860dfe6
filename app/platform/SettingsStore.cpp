/*
 * Reads and writes typed settings over two back ends, an INI file through QSettings and a map in
 * memory. A typed reader fetches the raw value from the back end, passes it through one of the
 * as... converters, and hands the outcome to storedOrRegistered(), which puts a registered default
 * through the same converter. The converters work on the variant's actual type and return nothing
 * for a kind they do not accept. The INI store writes scalars as text, so its typed reads rest on
 * the converters parsing that text back; the memory store keeps the variants as they are.
 */
#include "app/platform/SettingsStore.h"

#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace VelaUI {

namespace {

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

// Casting a double outside the range is undefined behaviour, so it is checked first. The lower
// bound is allowed and the upper one is not, as -2^63 fits the type and 2^63 does not. The cast
// drops the fraction: -2.9 gives -2.
std::optional<std::int64_t> truncated(double value) {
    // Both bounds are exact doubles: -2^63 and 2^63.
    if (!std::isfinite(value) || value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<QString> asString(const QVariant &value) {
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return value.toString();
    if (type == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isIntegerType(type))
        return value.toString();
    // The shortest form that reads back as the same double, so 0.1 is kept as "0.1" and loses
    // nothing on its way through the file.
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
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no"))
            return false;
        // Other text counts by its number: "0.0" is false and "2" is true, while "on" is no
        // Boolean and reads as missing.
        auto number = numberFromText(text);
        return number ? std::optional<bool>(*number != 0) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::int64_t> asInteger(const QVariant &value) {
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    // Handled ahead of the other integer types, because toLongLong() would wrap a value above the
    // signed maximum to a negative number.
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
        // Whole numbers are parsed as integers first, since a double holds them exactly only up to
        // 2^53: 9007199254740993 would come back as 9007199254740992.
        const qlonglong number = text.toLongLong(&ok);
        if (ok)
            return number;
        // Reached by "2.9", which gives 2, and "1e3", which gives 1000. Text one past the maximum,
        // "9223372036854775808", fails as an integer, parses here as 2^63 and is refused by
        // truncated().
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

// The type is checked first because QVariant::toStringList() would turn a single QString into a
// list of one element.
std::optional<QStringList> asStringList(const QVariant &value) {
    if (value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return value.toStringList();
}

// All or nothing: one value that is not text makes the whole map unreadable rather than shorter.
std::optional<SettingsStore::StringMap> asStringMap(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    SettingsStore::StringMap map;
    const QVariantMap variants = value.toMap();
    for (auto it = variants.begin(); it != variants.end(); ++it) {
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
    if (stored)
        return std::move(*stored);
    // A registered default of the wrong kind is passed over like a stored one: with "abc"
    // registered, integer() returns the caller's fallback.
    auto it = registered.find(key);
    if (it != registered.end())
        if (auto value = convert(it.value()))
            return std::move(*value);
    return fallback;
}

} // namespace

SettingsStore::~SettingsStore() = default;

void SettingsStore::registerDefaults(const QVariantMap &defaults) {
    // Merges key by key, so defaults registered earlier under other keys stay.
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        registered_.insert(it.key(), it.value());
}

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

// Names qint64 outright, the integer type writeScalar() is promised, because std::int64_t can be a
// different type of the same size, such as long.
void SettingsStore::setInteger(const QString &key, std::int64_t value) {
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

// The key under which QSettings itself keeps an array's length; readList() looks it up by hand, so
// the name must stay the same.
const QString kArraySize = QStringLiteral("size");

// QSettings takes "/" and "\" in a key for group separators; map keys are arbitrary text.
QString encodeMapKey(const QString &key) {
    // QSettings needs a key that is not empty, so an empty one is stored as a lone "%". That
    // cannot clash with a real "%", which becomes "%25". In the same way "a/b%" becomes
    // "a%2Fb%25".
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

// Reverses encodeMapKey(). Just the three codes written there are decoded, in either letter case;
// any other "%" is kept as it stands, so "%41" stays "%41" and "100%" stays "100%".
QString decodeMapKey(const QString &key) {
    if (key == QStringLiteral("%"))
        return {};
    QString decoded;
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key[i] == u'%' && i + 2 < key.size()) {
            const QString code = key.mid(i + 1, 2).toUpper();
            if (code == QStringLiteral("25") || code == QStringLiteral("2F") ||
                code == QStringLiteral("5C")) {
                decoded += QChar(code.toInt(nullptr, 16));
                // Skips the two digits; the loop's own step moves past the "%".
                i += 2;
                continue;
            }
        }
        decoded += key[i];
    }
    return decoded;
}

} // namespace

IniSettingsStore::IniSettingsStore() : IniSettingsStore(defaultFile()) {}

IniSettingsStore::IniSettingsStore(const std::filesystem::path &file)
    : settings_(std::make_unique<QSettings>(QFile::decodeName(file.c_str()), QSettings::IniFormat)) {}

IniSettingsStore::~IniSettingsStore() = default;

std::filesystem::path IniSettingsStore::defaultFile() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(QFile::encodeName(config).toStdString()) / "Quillmarch" / "Quillmarch.conf";
}

std::filesystem::path IniSettingsStore::file() const {
    return std::filesystem::path(QFile::encodeName(settings_->fileName()).toStdString());
}

// A list or map has no value at the key itself, it is a child group of that name, so both places
// are asked.
bool IniSettingsStore::contains(const QString &key) const {
    return settings_->contains(key) || settings_->childGroups().contains(key);
}

void IniSettingsStore::remove(const QString &key) {
    settings_->remove(key);
}

bool IniSettingsStore::sync() {
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

QVariant IniSettingsStore::readScalar(const QString &key) const {
    // A key that holds just a list or map has no value of its own either, so the scalar readers
    // see it as missing.
    if (!settings_->contains(key))
        return {};
    return settings_->value(key);
}

std::optional<QStringList> IniSettingsStore::readList(const QString &key) const {
    // A plain value at the key means it was stored as a scalar, even if a group of the same name
    // exists beside it.
    if (settings_->contains(key) || !settings_->childGroups().contains(key))
        return std::nullopt;
    settings_->beginGroup(key);
    // The current group is state of the shared QSettings object, changed even from this const
    // method. The guard closes it on each return; left open, later keys would be looked up inside
    // this group.
    const auto endGroup = qScopeGuard([this] { settings_->endGroup(); });
    if (!settings_->contains(kArraySize))
        return std::nullopt;
    // Text when read from the file, a number when QSettings still holds what this process wrote.
    const auto size = asInteger(settings_->value(kArraySize));
    // Every element is a child group, so a size beyond their number cannot be a list written here.
    if (!size || *size < 0 || *size > settings_->childGroups().size())
        return std::nullopt;
    QStringList list;
    // The size is bounded by then, so a wild number in the file cannot ask for a huge allocation.
    list.reserve(*size);
    // QSettings numbers array elements from 1 in the file: a list of two has "1/value" and
    // "2/value". A gap in the numbering makes the whole list unreadable.
    for (std::int64_t i = 1; i <= *size; ++i) {
        const QString elementKey = QString::number(i) + QStringLiteral("/value");
        if (!settings_->contains(elementKey))
            return std::nullopt;
        const QVariant element = settings_->value(elementKey);
        // In an INI file, an unquoted value with commas is read by QSettings as a QStringList, so
        // a line edited by hand may fail here.
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

std::optional<SettingsStore::StringMap> IniSettingsStore::readMap(const QString &key) const {
    if (settings_->contains(key) || !settings_->childGroups().contains(key))
        return std::nullopt;
    settings_->beginGroup(key);
    const auto endGroup = qScopeGuard([this] { settings_->endGroup(); });
    // Map entries are direct keys, since encodeMapKey() leaves no separator in them. A child group
    // therefore means something else is stored here, such as a list with elements.
    if (!settings_->childGroups().isEmpty())
        return std::nullopt;
    StringMap map;
    for (const QString &child : settings_->childKeys()) {
        const QVariant value = settings_->value(child);
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        // Two spellings such as "a%2Fb" and "a%2fb" decode to one key, and the later one read
        // replaces the other.
        map.insert(decodeMapKey(child), value.toString());
    }
    return map;
}

void IniSettingsStore::writeScalar(const QString &key, const QVariant &value) {
    // Always text, so the file holds plain values rather than QSettings' @Variant blobs.
    settings_->remove(key);
    // A Boolean true goes out as "true" and 0.5 as "0.5". The remove() above also clears a child
    // group, so a list or map stored earlier under the key does not linger beside the new value.
    settings_->setValue(key, asString(value).value_or(QString()));
}

void IniSettingsStore::writeList(const QString &key, const QStringList &value) {
    // Without this, going from three elements to one would leave "2/value" and "3/value" behind,
    // and an old plain value at the key would make readList() refuse the list.
    settings_->remove(key);
    // Giving the size up front writes "size" even when there are no elements, which is how an
    // empty list differs from none.
    settings_->beginWriteArray(key, static_cast<int>(value.size()));
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The index given here counts from 0, while the key in the file counts from 1.
        settings_->setArrayIndex(static_cast<int>(i));
        settings_->setValue(QStringLiteral("value"), value[i]);
    }
    settings_->endArray();
}

void IniSettingsStore::writeMap(const QString &key, const StringMap &value) {
    // Entries missing from the new map would otherwise survive from the old one. For an empty map
    // this is the whole effect, and contains() is then false.
    settings_->remove(key);
    settings_->beginGroup(key);
    // Keys are encoded so that "a/b" stays one entry of this group instead of opening a group "a".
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

// There is nothing to write out, so it cannot fail.
bool MemorySettingsStore::sync() {
    return true;
}

QStringList MemorySettingsStore::keys() const {
    return values_.keys();
}

QVariant MemorySettingsStore::rawValue(const QString &key) const {
    return values_.value(key);
}

void MemorySettingsStore::setRawValue(const QString &key, const QVariant &value) {
    values_.insert(key, value);
}

// May hand back a list or map as well; the scalar converters reject those types, so they read as
// missing.
QVariant MemorySettingsStore::readScalar(const QString &key) const {
    return values_.value(key);
}

// A missing key gives an invalid QVariant, which asStringList() refuses like any other wrong type.
std::optional<QStringList> MemorySettingsStore::readList(const QString &key) const {
    return asStringList(values_.value(key));
}

std::optional<SettingsStore::StringMap> MemorySettingsStore::readMap(const QString &key) const {
    return asStringMap(values_.value(key));
}

// Keeps the variant's own type, unlike the INI store: after setBool(true), integer() gives 1 here,
// while the text "true" from a file is no integer.
void MemorySettingsStore::writeScalar(const QString &key, const QVariant &value) {
    values_.insert(key, value);
}

void MemorySettingsStore::writeList(const QString &key, const QStringList &value) {
    values_.insert(key, QVariant(value));
}

void MemorySettingsStore::writeMap(const QString &key, const StringMap &value) {
    // Rebuilt as a QVariantMap, the one map type asStringMap() accepts. Keys need no encoding
    // here, and an empty map is still stored, so contains() is true for it.
    QVariantMap variants;
    for (auto it = value.begin(); it != value.end(); ++it)
        variants.insert(it.key(), it.value());
    values_.insert(key, variants);
}

} // namespace VelaUI
