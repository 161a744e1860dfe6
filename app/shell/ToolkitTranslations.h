#pragma once

// The windows Qt draws itself (the file panels and their replace question, the text fields' menus) speak the
// interface language through Qt's own catalogs, installed beside Qt (on Debian: qt6-translations-l10n).

#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

#include <memory>
#include <string>

namespace VelaUI::ToolkitTranslations {

// Loads Qt's catalog for `language` from `directory` and installs it in the application; the catalog stays
// installed while the returned translator lives. None for English (Qt's own texts are English) and when the
// catalog is missing or unreadable: Qt then keeps its English texts.
std::unique_ptr<QTranslator>
install(const std::string &language,
        const QString &directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

} // namespace VelaUI::ToolkitTranslations
