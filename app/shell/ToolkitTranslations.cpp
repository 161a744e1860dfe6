#include "app/shell/ToolkitTranslations.h"

#include <QCoreApplication>

namespace VelaUI::ToolkitTranslations {

std::unique_ptr<QTranslator> install(const std::string &language, const QString &directory) {
    if (language.empty() || language == "en" || language.starts_with("en_"))
        return nullptr;
    // qtbase holds every text of the widgets and dialogs the window shows; "pt_BR" falls back to "pt".
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + QString::fromStdString(language), directory,
                          QStringLiteral("_")) ||
        !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator;
}

} // namespace VelaUI::ToolkitTranslations
