/*
 * Keeps the user's settings in memory, backed by a settings store that is read once at
 * construction. Setters pass through one template, which updates the field, writes the store and
 * signals real changes; the recent files list is the exception, with a separate write step. The
 * list of open files has no field and is read from and written to the store directly. After a full
 * reset that list is held empty until a document is opened or saved. Other methods turn raw
 * settings into usable values, such as writer options or a folder path, and checks on ranges and
 * stale choices happen there, not in the setters.
 */
#include "app/state/Preferences.h"

#include "app/state/platform/FileNames.h"
#include "core/io/HomeFolder.h"

#include <QFile>

#include <algorithm>
#include <system_error>
#include <utility>

namespace VelaUI {

namespace {

namespace Key {
// These strings are the names under which values lie in the store. Changing one would leave the
// saved value behind under its former name, and the setting would fall back to its default.
const QString translatorName = QStringLiteral("translatorName");
const QString translatorEmail = QStringLiteral("translatorEmail");
const QString updateTranslatorOnSave = QStringLiteral("updateTranslatorOnSave");
const QString editorFontFamily = QStringLiteral("editorFontFamily");
const QString listFontFamily = QStringLiteral("listFontFamily");
const QString listFontSize = QStringLiteral("listFontSize");
const QString poLineEnding = QStringLiteral("poLineEnding");
const QString wrapLongLines = QStringLiteral("wrapLongLines");
const QString wrapWidth = QStringLiteral("wrapWidth");
const QString autoSave = QStringLiteral("autoSave");
const QString autoSaveDelay = QStringLiteral("autoSaveDelay");
const QString compileOnSave = QStringLiteral("compileOnSave");
const QString extraMODirectory = QStringLiteral("extraMODirectory");
const QString restoreSession = QStringLiteral("restoreSession");
const QString editorFontSize = QStringLiteral("editorFontSize");
const QString editorUsesMonospaced = QStringLiteral("editorUsesMonospaced");
const QString spellCheckEnabled = QStringLiteral("spellCheckEnabled");
const QString selectFirstUntranslated = QStringLiteral("selectFirstUntranslated");
const QString focusEditorOnNavigation = QStringLiteral("focusEditorOnNavigation");
const QString autoReloadExternal = QStringLiteral("autoReloadExternal");
const QString showStatusBar = QStringLiteral("showStatusBar");
const QString aiProviderID = QStringLiteral("aiProviderID");
const QString aiModels = QStringLiteral("aiModels");
const QString aiConsentedProviders = QStringLiteral("aiConsentedProviders");
const QString recentFiles = QStringLiteral("recentFiles");
const QString openFiles = QStringLiteral("openFiles");
} // namespace Key

// Matches neither "lf" nor "crlf", so writerOptions leaves the line ending unset for it.
const QString kPreserve = QStringLiteral("preserve");
const QString kOpenAI = QStringLiteral("openai");

// aiModels, recentFiles and the session are deliberately not registered.
QVariantMap registeredDefaults() {
    // resetAll repeats these values by hand, so a default changed here must be changed there too.
    return {
        {Key::translatorName, QString()},
        {Key::translatorEmail, QString()},
        {Key::updateTranslatorOnSave, false},
        {Key::editorFontFamily, QString()},
        {Key::listFontFamily, QString()},
        {Key::listFontSize, 11.5},
        {Key::poLineEnding, kPreserve},
        {Key::wrapLongLines, true},
        {Key::wrapWidth, QVariant::fromValue<qint64>(79)},
        {Key::autoSave, true},
        {Key::autoSaveDelay, 0.9},
        {Key::compileOnSave, true},
        {Key::extraMODirectory, QString()},
        {Key::restoreSession, true},
        {Key::editorFontSize, 14.0},
        {Key::editorUsesMonospaced, true},
        {Key::spellCheckEnabled, true},
        {Key::selectFirstUntranslated, true},
        {Key::focusEditorOnNavigation, true},
        {Key::autoReloadExternal, true},
        {Key::showStatusBar, true},
        {Key::aiProviderID, kOpenAI},
        {Key::aiConsentedProviders, QStringList()},
    };
}

// This overload set lets assign choose the store call from the field's type. A field of another
// type needs its own overload: a plain int, for example, would convert equally well to bool,
// qint64 and double and would not compile.
void write(SettingsStore &store, const QString &key, const QString &value) {
    store.setString(key, value);
}
void write(SettingsStore &store, const QString &key, bool value) {
    store.setBool(key, value);
}
void write(SettingsStore &store, const QString &key, qint64 value) {
    store.setInteger(key, value);
}
void write(SettingsStore &store, const QString &key, double value) {
    store.setDouble(key, value);
}
void write(SettingsStore &store, const QString &key, const QStringList &value) {
    store.setStringList(key, value);
}
void write(SettingsStore &store, const QString &key, const SettingsStore::StringMap &value) {
    store.setStringMap(key, value);
}

// Covers line feed, vertical tab, form feed and carriage return as one range, then the Unicode
// next line, line separator and paragraph separator.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The category takes in no-break and other wide or narrow spaces. Tab is a control character in
// Unicode and has to be named separately.
bool isHorizontalBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The lines of `text` (empty ones dropped, so "\r\n" is one break) joined with `separator`.
QString joinLines(const QString &text, const QString &separator) {
    QStringList lines;
    QString line;
    for (QChar c : text) {
        if (isLineBreak(c)) {
            if (!line.isEmpty())
                lines.append(line);
            // Runs for an empty line too. In "A\r\nB" the first break stores "A", the second finds
            // nothing to store, and a space as separator gives "A B".
            line.clear();
        } else {
            line.append(c);
        }
    }
    // The last line usually has no break after it, so it is added here.
    if (!line.isEmpty())
        lines.append(line);
    return lines.join(separator);
}

// The second loop stops at begin, so text made of blanks alone gives an empty string rather than a
// negative length.
QString trimmedHorizontally(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalBlank(text[begin]))
        ++begin;
    while (end > begin && isHorizontalBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// Passes the size along, since a string_view need not end in a null character.
QString fromRaw(std::string_view raw) {
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

} // namespace

Preferences::Preferences(std::shared_ptr<SettingsStore> defaults, QObject *parent)
    : QObject(parent), defaults_(std::move(defaults)) {
    auto &store = *defaults_;
    // Must come before the reads below, which rely on these defaults for settings the user has not
    // stored yet.
    store.registerDefaults(registeredDefaults());
    // Fields are filled directly instead of through the setters, so loading emits no signals and
    // writes nothing back.
    translatorName_ = store.string(Key::translatorName);
    translatorEmail_ = store.string(Key::translatorEmail);
    updateTranslatorOnSave_ = store.boolean(Key::updateTranslatorOnSave);
    editorFontFamily_ = store.string(Key::editorFontFamily);
    listFontFamily_ = store.string(Key::listFontFamily);
    listFontSize_ = store.real(Key::listFontSize);
    poLineEnding_ = store.string(Key::poLineEnding, kPreserve);
    wrapLongLines_ = store.boolean(Key::wrapLongLines);
    wrapWidth_ = store.integer(Key::wrapWidth);
    autoSave_ = store.boolean(Key::autoSave);
    autoSaveDelay_ = store.real(Key::autoSaveDelay);
    compileOnSave_ = store.boolean(Key::compileOnSave);
    extraMODirectory_ = store.string(Key::extraMODirectory);
    restoreSession_ = store.boolean(Key::restoreSession);
    editorFontSize_ = store.real(Key::editorFontSize);
    editorUsesMonospaced_ = store.boolean(Key::editorUsesMonospaced);
    spellCheckEnabled_ = store.boolean(Key::spellCheckEnabled);
    selectFirstUntranslated_ = store.boolean(Key::selectFirstUntranslated);
    focusEditorOnNavigation_ = store.boolean(Key::focusEditorOnNavigation);
    autoReloadExternal_ = store.boolean(Key::autoReloadExternal);
    showStatusBar_ = store.boolean(Key::showStatusBar);
    aiProviderID_ = store.string(Key::aiProviderID, kOpenAI);
    aiModels_ = store.stringMap(Key::aiModels);
    aiConsentedProviders_ = store.stringList(Key::aiConsentedProviders);
    recentFiles_ = store.stringList(Key::recentFiles);
}

Preferences::~Preferences() = default;

template <typename T>
void Preferences::assign(T &field, const T &value, const QString *key, void (Preferences::*signal)()) {
    // Compared before the field is overwritten; afterwards the two would be equal and no change
    // would be announced.
    const bool differs = !(field == value);
    field = value;
    // Given a key, the value is written even when it equals the old one. A null key updates memory
    // and signals only, and the caller has to do the storing.
    if (key) {
        write(*defaults_, *key, field);
        Q_EMIT stored();
    }
    // Sent last, so a listener that looks at the field or the store already finds the new value
    // there.
    if (differs) {
        Q_EMIT(this->*signal)();
        Q_EMIT changed();
    }
}

// The setters from here on store what they are given, without range checks. The methods that use a
// value are the ones that limit it.
void Preferences::setTranslatorName(const QString &value) {
    assign(translatorName_, value, &Key::translatorName, &Preferences::translatorNameChanged);
}
void Preferences::setTranslatorEmail(const QString &value) {
    assign(translatorEmail_, value, &Key::translatorEmail, &Preferences::translatorEmailChanged);
}
void Preferences::setUpdateTranslatorOnSave(bool value) {
    assign(updateTranslatorOnSave_, value, &Key::updateTranslatorOnSave,
           &Preferences::updateTranslatorOnSaveChanged);
}
void Preferences::setEditorFontFamily(const QString &value) {
    assign(editorFontFamily_, value, &Key::editorFontFamily, &Preferences::editorFontFamilyChanged);
}
void Preferences::setListFontFamily(const QString &value) {
    assign(listFontFamily_, value, &Key::listFontFamily, &Preferences::listFontFamilyChanged);
}
void Preferences::setListFontSize(double value) {
    assign(listFontSize_, value, &Key::listFontSize, &Preferences::listFontSizeChanged);
}
void Preferences::setPoLineEnding(const QString &value) {
    assign(poLineEnding_, value, &Key::poLineEnding, &Preferences::poLineEndingChanged);
}
void Preferences::setWrapLongLines(bool value) {
    assign(wrapLongLines_, value, &Key::wrapLongLines, &Preferences::wrapLongLinesChanged);
}
// Stored as given: a width of 500 stays 500 in the settings, while writerOptions uses 240.
void Preferences::setWrapWidth(qint64 value) {
    assign(wrapWidth_, value, &Key::wrapWidth, &Preferences::wrapWidthChanged);
}
void Preferences::setAutoSave(bool value) {
    assign(autoSave_, value, &Key::autoSave, &Preferences::autoSaveChanged);
}
void Preferences::setAutoSaveDelay(double value) {
    assign(autoSaveDelay_, value, &Key::autoSaveDelay, &Preferences::autoSaveDelayChanged);
}
void Preferences::setCompileOnSave(bool value) {
    assign(compileOnSave_, value, &Key::compileOnSave, &Preferences::compileOnSaveChanged);
}
void Preferences::setExtraMODirectory(const QString &value) {
    assign(extraMODirectory_, value, &Key::extraMODirectory, &Preferences::extraMODirectoryChanged);
}
void Preferences::setRestoreSession(bool value) {
    assign(restoreSession_, value, &Key::restoreSession, &Preferences::restoreSessionChanged);
}
void Preferences::setEditorFontSize(double value) {
    assign(editorFontSize_, value, &Key::editorFontSize, &Preferences::editorFontSizeChanged);
}
void Preferences::setEditorUsesMonospaced(bool value) {
    assign(editorUsesMonospaced_, value, &Key::editorUsesMonospaced,
           &Preferences::editorUsesMonospacedChanged);
}
void Preferences::setSpellCheckEnabled(bool value) {
    assign(spellCheckEnabled_, value, &Key::spellCheckEnabled, &Preferences::spellCheckEnabledChanged);
}
void Preferences::setSelectFirstUntranslated(bool value) {
    assign(selectFirstUntranslated_, value, &Key::selectFirstUntranslated,
           &Preferences::selectFirstUntranslatedChanged);
}
void Preferences::setFocusEditorOnNavigation(bool value) {
    assign(focusEditorOnNavigation_, value, &Key::focusEditorOnNavigation,
           &Preferences::focusEditorOnNavigationChanged);
}
void Preferences::setAutoReloadExternal(bool value) {
    assign(autoReloadExternal_, value, &Key::autoReloadExternal, &Preferences::autoReloadExternalChanged);
}
void Preferences::setShowStatusBar(bool value) {
    assign(showStatusBar_, value, &Key::showStatusBar, &Preferences::showStatusBarChanged);
}
void Preferences::setAiProviderID(const QString &value) {
    assign(aiProviderID_, value, &Key::aiProviderID, &Preferences::aiProviderIDChanged);
}
void Preferences::setAiModels(const StringMap &value) {
    assign(aiModels_, value, &Key::aiModels, &Preferences::aiModelsChanged);
}
void Preferences::setAiConsentedProviders(const QStringList &value) {
    assign(aiConsentedProviders_, value, &Key::aiConsentedProviders,
           &Preferences::aiConsentedProvidersChanged);
}
// The null key means nothing reaches the store from here. Within this class each call is followed
// by writeRecentFiles.
void Preferences::setRecentFiles(const QStringList &value) {
    assign(recentFiles_, value, nullptr, &Preferences::recentFilesChanged);
}

QString Preferences::translatorIdentity() const {
    // Line breaks in the name become spaces, while those in the address are closed up, because a
    // space would break it. Either way the result stays on one line.
    const QString name = trimmedHorizontally(joinLines(translatorName_, QStringLiteral(" ")));
    const QString email = trimmedHorizontally(joinLines(translatorEmail_, QString()));
    // With one part missing the other is returned bare, without angle brackets. With both missing
    // the result is empty.
    if (name.isEmpty())
        return email;
    if (email.isEmpty())
        return name;
    return name + QStringLiteral(" <") + email + QStringLiteral(">");
}

VelaCore::POWriter::Options Preferences::writerOptions() const {
    VelaCore::POWriter::Options options;
    // A value other than these two leaves the line ending at its default, the same as "preserve".
    if (poLineEnding_ == QStringLiteral("lf"))
        options.lineEnding = "\n";
    else if (poLineEnding_ == QStringLiteral("crlf"))
        options.lineEnding = "\r\n";
    // Limited to 40 through 240, so a stored 10 acts as 40. With wrapping off the width keeps the
    // default of Options.
    if (wrapLongLines_)
        options.wrapWidth = std::clamp<std::int64_t>(wrapWidth_, 40, 240);
    return options;
}

std::optional<std::filesystem::path> Preferences::extraMOURL() const {
    const QString trimmed = extraMODirectory_.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QString expanded = trimmed;
    // Only "~" itself or a leading "~/" stands for the home folder. Dropping one character keeps
    // the slash, so "~/mo" becomes the home path followed by "/mo", while "~name" is left as
    // written.
    if (const auto home = VelaCore::homeFolder();
        home && (trimmed == QStringLiteral("~") || trimmed.startsWith(QStringLiteral("~/"))))
        expanded = QFile::decodeName(home->c_str()) + trimmed.mid(1);
    std::filesystem::path folder(expanded.toStdString());
    // A relative folder is resolved against the working directory of the process. If that fails
    // the relative path is kept, as the error code form does not throw for it.
    if (folder.is_relative()) {
        std::error_code error;
        auto absolute = std::filesystem::absolute(folder, error);
        if (!error)
            folder = absolute;
    }
    // An empty last element marks the path as a folder.
    if (folder.has_filename())
        folder /= "";
    return folder;
}

// The stored choice counts only while the provider still offers that model; otherwise the first
// one offered is returned. The stored value is not rewritten, so it applies again if the model
// comes back.
QString Preferences::aiModelID(AIProvider provider) const {
    const auto options = models(provider);
    auto stored = aiModels_.constFind(fromRaw(rawValue(provider)));
    if (stored != aiModels_.constEnd()) {
        const std::string id = stored.value().toStdString();
        for (const auto &option : options)
            if (option.id == id)
                return stored.value();
    }
    // A provider without models gives an empty string.
    return options.empty() ? QString() : QString::fromStdString(options.front().id);
}

std::filesystem::path Preferences::standardizedPath(const std::filesystem::path &path) {
    std::filesystem::path absolute = path;
    if (path.is_relative()) {
        std::error_code error;
        auto made = std::filesystem::absolute(path, error);
        if (!error)
            absolute = made;
    }
    // Works on the text alone: "/a/./b/../c.po" becomes "/a/c.po". Symbolic links are not followed
    // and the file need not exist.
    return absolute.lexically_normal();
}

// Second half of a change to the recent files, after setRecentFiles. It emits stored itself,
// because assign skips that signal for a null key.
void Preferences::writeRecentFiles() {
    defaults_->setStringList(Key::recentFiles, recentFiles_);
    Q_EMIT stored();
}

void Preferences::addRecent(const std::filesystem::path &file) {
    const QString path = FileNames::storedText(standardizedPath(file));
    // The new path goes first and its earlier occurrence is left out below, so reopening a file
    // moves it to the top. The comparison is by exact text, which is why the path is standardized
    // first.
    QStringList list{path};
    for (const QString &existing : recentFiles_)
        if (existing != path)
            list.append(existing);
    // Cut from the end, where the files opened longest ago are.
    while (list.size() > static_cast<qsizetype>(maxRecentFiles))
        list.removeLast();
    setRecentFiles(list);
    writeRecentFiles();
}

void Preferences::pruneMissingRecents() {
    QStringList kept;
    for (const QString &path : recentFiles_) {
        std::error_code error;
        // With the error code form nothing is thrown, and a path whose state cannot be read counts
        // as missing.
        if (std::filesystem::exists(FileNames::fromStoredText(path), error))
            kept.append(path);
    }
    // Pruning only removes, so equal sizes mean an unchanged list and nothing to write.
    if (kept.size() == recentFiles_.size())
        return;
    setRecentFiles(kept);
    writeRecentFiles();
}

void Preferences::clearRecentFiles() {
    setRecentFiles({});
    writeRecentFiles();
}

// Goes through the setters, so each value is written to the store and listeners hear of those that
// really changed. The values must match registeredDefaults.
void Preferences::resetAll() {
    setTranslatorName({});
    setTranslatorEmail({});
    setUpdateTranslatorOnSave(false);
    setEditorFontFamily({});
    setListFontFamily({});
    setListFontSize(11.5);
    setPoLineEnding(kPreserve);
    setWrapLongLines(true);
    setWrapWidth(79);
    setAutoSave(true);
    setAutoSaveDelay(0.9);
    setCompileOnSave(true);
    setExtraMODirectory({});
    setRestoreSession(true);
    setEditorFontSize(14);
    setEditorUsesMonospaced(true);
    setSpellCheckEnabled(true);
    setSelectFirstUntranslated(true);
    setFocusEditorOnNavigation(true);
    setAutoReloadExternal(true);
    setShowStatusBar(true);
    setAiProviderID(kOpenAI);
    setAiModels({});
    setAiConsentedProviders({});
    clearRecentFiles();
    defaults_->setStringList(Key::openFiles, {});
    // Documents may still be open. Without this flag the next rememberSession would write them
    // straight back into the session just cleared.
    sessionHeldEmpty_ = true;
    // The open files were written past assign, so the signal has to be sent here.
    Q_EMIT stored();
}

// Returns the paths in stored order without testing whether the files still exist.
std::vector<std::filesystem::path> Preferences::rememberedSession() const {
    std::vector<std::filesystem::path> paths;
    for (const QString &path : defaults_->stringList(Key::openFiles))
        paths.push_back(FileNames::fromStoredText(path));
    return paths;
}

void Preferences::rememberSession(const std::vector<std::filesystem::path> &openFiles) {
    // While the hold from resetAll lasts the call does nothing, and the stored session stays
    // empty.
    if (sessionHeldEmpty_)
        return;
    QStringList paths;
    for (const auto &path : openFiles)
        paths.append(FileNames::storedText(standardizedPath(path)));
    defaults_->setStringList(Key::openFiles, paths);
    Q_EMIT stored();
}

void Preferences::syncStore() {
    defaults_->sync();
    // Collected after the sync, so a failure of this very write can be reported at once.
    auto problem = defaults_->takeProblem();
    if (!problem)
        return;
    // One the user has not dismissed yet keeps its title; the new one follows it, so none is lost.
    if (settingsProblem_)
        problem = SettingsProblem{settingsProblem_->title, settingsProblem_->message + "\n\n" +
                                                               problem->title + "\n" + problem->message};
    settingsProblem_ = std::move(problem);
    Q_EMIT settingsProblemChanged();
}

void Preferences::dismissSettingsProblem() {
    // The exchange clears the problem and tells whether there was one, so a second dismissal sends
    // no signal.
    if (!std::exchange(settingsProblem_, std::nullopt))
        return;
    Q_EMIT settingsProblemChanged();
}

void Preferences::documentOpenedOrSaved() {
    // Ends the hold set by resetAll: from here on rememberSession records the open files again.
    sessionHeldEmpty_ = false;
}

} // namespace VelaUI
