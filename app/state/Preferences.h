#pragma once

// The user's settings for the whole application, each kept in the settings store under a key that is exactly
// the property's name, plus the values derived from them (translator identity, writer options, MO folder,
// chosen AI model) and the recent-files list.
//
// Assigning a property stores it, writes it through to the store (also when it did not change) and then,
// when the value changed, emits its own signal followed by `changed()`. The one exception is `recentFiles`:
// assigning it writes nothing; the operations that change the list (addRecent, pruneMissingRecents,
// clearRecentFiles, resetAll) write it themselves. Values are stored as given: nothing is clamped or
// validated here; the places that use a value apply its limits.

#include "app/facts/SettingsStore.h"
#include "app/state/ai/AIProvider.h"
#include "core/po/POWriter.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace VelaUI {

class Preferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString translatorName READ translatorName WRITE setTranslatorName NOTIFY translatorNameChanged)
    Q_PROPERTY(
        QString translatorEmail READ translatorEmail WRITE setTranslatorEmail NOTIFY translatorEmailChanged)
    Q_PROPERTY(bool updateTranslatorOnSave READ updateTranslatorOnSave WRITE setUpdateTranslatorOnSave NOTIFY
                   updateTranslatorOnSaveChanged)
    Q_PROPERTY(QString editorFontFamily READ editorFontFamily WRITE setEditorFontFamily NOTIFY
                   editorFontFamilyChanged)
    Q_PROPERTY(
        QString listFontFamily READ listFontFamily WRITE setListFontFamily NOTIFY listFontFamilyChanged)
    Q_PROPERTY(double listFontSize READ listFontSize WRITE setListFontSize NOTIFY listFontSizeChanged)
    Q_PROPERTY(QString poLineEnding READ poLineEnding WRITE setPoLineEnding NOTIFY poLineEndingChanged)
    Q_PROPERTY(bool wrapLongLines READ wrapLongLines WRITE setWrapLongLines NOTIFY wrapLongLinesChanged)
    Q_PROPERTY(qint64 wrapWidth READ wrapWidth WRITE setWrapWidth NOTIFY wrapWidthChanged)
    Q_PROPERTY(bool autoSave READ autoSave WRITE setAutoSave NOTIFY autoSaveChanged)
    Q_PROPERTY(double autoSaveDelay READ autoSaveDelay WRITE setAutoSaveDelay NOTIFY autoSaveDelayChanged)
    Q_PROPERTY(bool compileOnSave READ compileOnSave WRITE setCompileOnSave NOTIFY compileOnSaveChanged)
    Q_PROPERTY(QString extraMODirectory READ extraMODirectory WRITE setExtraMODirectory NOTIFY
                   extraMODirectoryChanged)
    Q_PROPERTY(bool restoreSession READ restoreSession WRITE setRestoreSession NOTIFY restoreSessionChanged)
    Q_PROPERTY(double editorFontSize READ editorFontSize WRITE setEditorFontSize NOTIFY editorFontSizeChanged)
    Q_PROPERTY(bool editorUsesMonospaced READ editorUsesMonospaced WRITE setEditorUsesMonospaced NOTIFY
                   editorUsesMonospacedChanged)
    Q_PROPERTY(bool spellCheckEnabled READ spellCheckEnabled WRITE setSpellCheckEnabled NOTIFY
                   spellCheckEnabledChanged)
    Q_PROPERTY(bool selectFirstUntranslated READ selectFirstUntranslated WRITE setSelectFirstUntranslated
                   NOTIFY selectFirstUntranslatedChanged)
    Q_PROPERTY(bool focusEditorOnNavigation READ focusEditorOnNavigation WRITE setFocusEditorOnNavigation
                   NOTIFY focusEditorOnNavigationChanged)
    Q_PROPERTY(bool autoReloadExternal READ autoReloadExternal WRITE setAutoReloadExternal NOTIFY
                   autoReloadExternalChanged)
    Q_PROPERTY(bool showStatusBar READ showStatusBar WRITE setShowStatusBar NOTIFY showStatusBarChanged)
    Q_PROPERTY(QString aiProviderID READ aiProviderID WRITE setAiProviderID NOTIFY aiProviderIDChanged)
    Q_PROPERTY(
        VelaUI::SettingsStore::StringMap aiModels READ aiModels WRITE setAiModels NOTIFY aiModelsChanged)
    Q_PROPERTY(QStringList aiConsentedProviders READ aiConsentedProviders WRITE setAiConsentedProviders NOTIFY
                   aiConsentedProvidersChanged)
    Q_PROPERTY(QStringList recentFiles READ recentFiles WRITE setRecentFiles NOTIFY recentFilesChanged)

public:
    using StringMap = SettingsStore::StringMap;

    static constexpr std::size_t maxRecentFiles = 12;

    // Registers the defaults with the store, then reads every property from it (writing nothing).
    explicit Preferences(std::shared_ptr<SettingsStore> defaults, QObject *parent = nullptr);
    ~Preferences() override;

    SettingsStore &defaults() const { return *defaults_; }

    const QString &translatorName() const { return translatorName_; }
    const QString &translatorEmail() const { return translatorEmail_; }
    bool updateTranslatorOnSave() const { return updateTranslatorOnSave_; }
    const QString &editorFontFamily() const { return editorFontFamily_; }
    const QString &listFontFamily() const { return listFontFamily_; }
    double listFontSize() const { return listFontSize_; }
    const QString &poLineEnding() const { return poLineEnding_; }
    bool wrapLongLines() const { return wrapLongLines_; }
    qint64 wrapWidth() const { return wrapWidth_; }
    bool autoSave() const { return autoSave_; }
    double autoSaveDelay() const { return autoSaveDelay_; }
    bool compileOnSave() const { return compileOnSave_; }
    const QString &extraMODirectory() const { return extraMODirectory_; }
    bool restoreSession() const { return restoreSession_; }
    double editorFontSize() const { return editorFontSize_; }
    bool editorUsesMonospaced() const { return editorUsesMonospaced_; }
    bool spellCheckEnabled() const { return spellCheckEnabled_; }
    bool selectFirstUntranslated() const { return selectFirstUntranslated_; }
    bool focusEditorOnNavigation() const { return focusEditorOnNavigation_; }
    bool autoReloadExternal() const { return autoReloadExternal_; }
    bool showStatusBar() const { return showStatusBar_; }
    // Raw value of the chosen provider; a text that names none is kept as it is.
    const QString &aiProviderID() const { return aiProviderID_; }
    // Chosen model id per provider raw value.
    const StringMap &aiModels() const { return aiModels_; }
    // Raw values of the providers the user agreed to send catalog text to.
    const QStringList &aiConsentedProviders() const { return aiConsentedProviders_; }
    // Standardized paths, newest first, at most 12.
    const QStringList &recentFiles() const { return recentFiles_; }

    void setTranslatorName(const QString &value);
    void setTranslatorEmail(const QString &value);
    void setUpdateTranslatorOnSave(bool value);
    void setEditorFontFamily(const QString &value);
    void setListFontFamily(const QString &value);
    void setListFontSize(double value);
    void setPoLineEnding(const QString &value);
    void setWrapLongLines(bool value);
    void setWrapWidth(qint64 value);
    void setAutoSave(bool value);
    void setAutoSaveDelay(double value);
    void setCompileOnSave(bool value);
    void setExtraMODirectory(const QString &value);
    void setRestoreSession(bool value);
    void setEditorFontSize(double value);
    void setEditorUsesMonospaced(bool value);
    void setSpellCheckEnabled(bool value);
    void setSelectFirstUntranslated(bool value);
    void setFocusEditorOnNavigation(bool value);
    void setAutoReloadExternal(bool value);
    void setShowStatusBar(bool value);
    void setAiProviderID(const QString &value);
    void setAiModels(const StringMap &value);
    void setAiConsentedProviders(const QStringList &value);
    // Writes nothing (see above).
    void setRecentFiles(const QStringList &value);

    // "Name <email>", or whichever of the two is set; line breaks and surrounding blanks removed.
    QString translatorIdentity() const;
    // Line ending from poLineEnding ("lf", "crlf", exactly; anything else keeps the catalog's own) and the
    // wrap width clamped to 40...240, none when wrapping is off.
    VelaCore::POWriter::Options writerOptions() const;
    // The folder for compiled MO files (a leading "~" expanded, ending in a separator), or none: beside the
    // PO file.
    std::optional<std::filesystem::path> extraMOURL() const;
    // The stored choice when the provider still offers it, else the provider's first model. Writes nothing.
    QString aiModelID(AIProvider provider) const;

    // Puts the file's standardized path at the front of the recent files (once), keeps 12, writes the list.
    void addRecent(const std::filesystem::path &file);
    // Drops recent paths where no file or folder exists any more; writes only when one was dropped.
    void pruneMissingRecents();
    // Empties the recent files and writes the empty list.
    void clearRecentFiles();

    // Every setting back to its default, each written through; the recent files and the remembered session
    // are emptied, and the session is held empty (below). API keys are not touched.
    void resetAll();

    // The remembered session: the open documents' standardized paths under "openFiles", read at start-up.
    //
    // After resetAll the session stays empty until a document is opened or saved: until then
    // rememberSession() writes nothing, so quitting or closing does not bring back what the reset cleared.
    // The workspace calls documentOpenedOrSaved() after every successful open, save, save-as and new
    // translation, before it remembers the session. The hold lasts for this run only; the next start reads
    // the empty session the reset left.
    std::vector<std::filesystem::path> rememberedSession() const;
    void rememberSession(const std::vector<std::filesystem::path> &openFiles);
    bool isSessionHeldEmpty() const { return sessionHeldEmpty_; }
    void documentOpenedOrSaved();

    // The path made absolute and standardized lexically ("." and ".." resolved, repeated separators joined);
    // links are not followed.
    static std::filesystem::path standardizedPath(const std::filesystem::path &path);

    // Writes what changed out to the store's file. A failure of that file not told yet (the store tells each
    // once) becomes the settings problem, or joins the one the user has not dismissed. The workspace calls it
    // at its creation and on the turn after values were stored.
    void syncStore();
    // What the views show of the settings file's failures until the user dismisses it. It is shown beside
    // what the user is doing, never as a question that takes the keyboard: a failure found while the user
    // types in a settings field must not take the keys that follow.
    const std::optional<SettingsProblem> &settingsProblem() const { return settingsProblem_; }
    void dismissSettingsProblem();

Q_SIGNALS:
    void translatorNameChanged();
    void translatorEmailChanged();
    void updateTranslatorOnSaveChanged();
    void editorFontFamilyChanged();
    void listFontFamilyChanged();
    void listFontSizeChanged();
    void poLineEndingChanged();
    void wrapLongLinesChanged();
    void wrapWidthChanged();
    void autoSaveChanged();
    void autoSaveDelayChanged();
    void compileOnSaveChanged();
    void extraMODirectoryChanged();
    void restoreSessionChanged();
    void editorFontSizeChanged();
    void editorUsesMonospacedChanged();
    void spellCheckEnabledChanged();
    void selectFirstUntranslatedChanged();
    void focusEditorOnNavigationChanged();
    void autoReloadExternalChanged();
    void showStatusBarChanged();
    void aiProviderIDChanged();
    void aiModelsChanged();
    void aiConsentedProvidersChanged();
    void recentFilesChanged();
    // After any of the above.
    void changed();
    // After a value was written to the store, changed or not.
    void stored();
    void settingsProblemChanged();

private:
    // Stores the value, writes it under `key` (none: write nothing), then signals when it changed.
    template <typename T>
    void assign(T &field, const T &value, const QString *key, void (Preferences::*signal)());
    void writeRecentFiles();

    std::shared_ptr<SettingsStore> defaults_;
    QString translatorName_;
    QString translatorEmail_;
    bool updateTranslatorOnSave_ = false;
    QString editorFontFamily_;
    QString listFontFamily_;
    double listFontSize_ = 11.5;
    QString poLineEnding_;
    bool wrapLongLines_ = true;
    qint64 wrapWidth_ = 79;
    bool autoSave_ = true;
    double autoSaveDelay_ = 0.9;
    bool compileOnSave_ = true;
    QString extraMODirectory_;
    bool restoreSession_ = true;
    double editorFontSize_ = 14.0;
    bool editorUsesMonospaced_ = true;
    bool spellCheckEnabled_ = true;
    bool selectFirstUntranslated_ = true;
    bool focusEditorOnNavigation_ = true;
    bool autoReloadExternal_ = true;
    bool showStatusBar_ = true;
    QString aiProviderID_;
    StringMap aiModels_;
    QStringList aiConsentedProviders_;
    QStringList recentFiles_;
    bool sessionHeldEmpty_ = false;
    std::optional<SettingsProblem> settingsProblem_;
};

} // namespace VelaUI
