#pragma once

// The user's settings: a key→value store with typed readers and writers, and fallbacks registered at
// start-up.
//
// Reading a key gives, in this order: the value the user stored, when it is of the asked kind; else the
// registered default, when it is of that kind; else the reader's fallback. A stored value of the wrong kind
// therefore reads like a missing one. Registered defaults live in memory only and are never written.

#include "core/io/SafeFileWriter.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

QT_BEGIN_NAMESPACE
class QSettings;
class QTemporaryDir;
QT_END_NAMESPACE

namespace VelaUI {

// A failure of the settings file that the user is to hear of.
struct SettingsProblem {
    std::string title;
    std::string message;
};

class SettingsStore {
public:
    using StringMap = QMap<QString, QString>;

    virtual ~SettingsStore();

    // Values are QString, bool, integers, double, QStringList or a QVariantMap of QString values. Later
    // registrations of a key replace earlier ones.
    void registerDefaults(const QVariantMap &defaults);

    // Text; a Boolean or number reads as its text.
    QString string(const QString &key, const QString &fallback = {}) const;
    // true/false, yes/no (any letter case) or a number (non-zero is true).
    bool boolean(const QString &key, bool fallback = false) const;
    // An integer, or a finite number truncated toward zero.
    std::int64_t integer(const QString &key, std::int64_t fallback = 0) const;
    // A finite number.
    double real(const QString &key, double fallback = 0) const;
    // Only a stored list whose every element is text; anything else reads as missing.
    QStringList stringList(const QString &key) const;
    // Only a stored map whose every value is text; anything else reads as missing.
    StringMap stringMap(const QString &key) const;

    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, std::int64_t value);
    void setDouble(const QString &key, double value);
    void setStringList(const QString &key, const QStringList &value);
    void setStringMap(const QString &key, const StringMap &value);

    // Whether the user stored anything under the key (registered defaults do not count).
    virtual bool contains(const QString &key) const = 0;
    virtual void remove(const QString &key) = 0;
    // Writes pending changes out; false when the store could not be written.
    virtual bool sync() = 0;
    // A failure of the store's file not told yet, each told once: the file could not be read or has
    // damaged lines, or a sync failed where the one before it had worked.
    virtual std::optional<SettingsProblem> takeProblem();

protected:
    // The user's value in the implementation's own form; invalid when there is none.
    virtual QVariant readScalar(const QString &key) const = 0;
    // None when the key holds no list of texts.
    virtual std::optional<QStringList> readList(const QString &key) const = 0;
    // None when the key holds no map whose values are all texts.
    virtual std::optional<StringMap> readMap(const QString &key) const = 0;
    // `value` is a QString, bool, qint64 or double.
    virtual void writeScalar(const QString &key, const QVariant &value) = 0;
    virtual void writeList(const QString &key, const QStringList &value) = 0;
    virtual void writeMap(const QString &key, const StringMap &value) = 0;

private:
    QVariantMap registered_;
};

class MemorySettingsStore;

// INI file in QSettings' form. Lists are written as QSettings arrays (a child group with "size" and one
// "N/value" per element), so that an empty list, a one-element list and elements with commas, quotes or "="
// come back exactly as written; a map is a child group with one key per entry. An empty map leaves nothing in
// the file and reads back as an empty map.
//
// The file is only ever read as a checked regular file and replaced whole by the safe writer: QSettings
// parses and writes a private copy, since opening the file by name it would block on a FIFO put in its
// place. What another program (or another store) wrote meanwhile is taken in at the next sync, under this
// store's own changes.
//
// A file that is not a regular file, cannot be read or has lines QSettings would drop is left as it is for
// the whole run: the values it gave are read, and changes are held in memory. Changes that could not be
// written stay in memory too, and every later sync tries again.
class IniSettingsStore final : public SettingsStore {
public:
    // defaultFile(); without one the settings are held in memory.
    IniSettingsStore();
    explicit IniSettingsStore(const std::filesystem::path &file);
    ~IniSettingsStore() override;

    // $XDG_CONFIG_HOME/Quillmarch/Quillmarch.conf, ~/.config when the variable is unset; empty without a
    // home folder.
    static std::filesystem::path defaultFile();
    std::filesystem::path file() const;

    bool contains(const QString &key) const override;
    void remove(const QString &key) override;
    bool sync() override;
    std::optional<SettingsProblem> takeProblem() override;

protected:
    QVariant readScalar(const QString &key) const override;
    std::optional<QStringList> readList(const QString &key) const override;
    std::optional<StringMap> readMap(const QString &key) const override;
    void writeScalar(const QString &key, const QVariant &value) override;
    void writeList(const QString &key, const QStringList &value) override;
    void writeMap(const QString &key, const StringMap &value) override;

private:
    // Leaves the file alone from now on, holding what QSettings read of it (if anything) in memory.
    void hold(SettingsProblem problem);
    // Gives QSettings these bytes of the file as its copy; false when the copy could not be written.
    bool takeIn(const std::vector<std::uint8_t> &bytes);
    // Writes the values out, with what another program wrote since taken in; the reason when it failed.
    std::optional<std::string> write();

    std::filesystem::path file_;
    std::unique_ptr<QTemporaryDir> copyFolder_; // QSettings' private copy of the file
    std::unique_ptr<QSettings> settings_;
    std::optional<VelaCore::SafeFileWriter::Stamp> seen_; // the file as last read or written; none: no file
    std::int64_t copyGeneration_ = 0;
    std::unique_ptr<MemorySettingsStore> held_; // set while the file is left alone
    std::optional<SettingsProblem> untold_;
    bool changed_ = false;      // since the last write that worked
    bool writeFailing_ = false; // the last sync failed
};

// Values held in memory in their storage form (bool, qint64, double, QString, QStringList, QVariantMap).
class MemorySettingsStore : public SettingsStore {
public:
    bool contains(const QString &key) const override;
    void remove(const QString &key) override;
    bool sync() override;

    // What was stored, for inspection.
    QStringList keys() const;
    QVariant rawValue(const QString &key) const;
    // Stores any value as it is, e.g. one of a kind the typed writers never produce.
    void setRawValue(const QString &key, const QVariant &value);

protected:
    QVariant readScalar(const QString &key) const override;
    std::optional<QStringList> readList(const QString &key) const override;
    std::optional<StringMap> readMap(const QString &key) const override;
    void writeScalar(const QString &key, const QVariant &value) override;
    void writeList(const QString &key, const QStringList &value) override;
    void writeMap(const QString &key, const StringMap &value) override;

private:
    friend class IniSettingsStore; // holds its values in one while it leaves its file alone

    QVariantMap values_;
};

} // namespace VelaUI
