#pragma once

// The installed font families as the font pickers list them, and the picker itself.

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <functional>

namespace VelaUI {

namespace EditorTypography {

// The installed families, sorted like file names (case ignored, numbers by value); read once per run.
const QStringList &families();
// The same order for any list, in the interface language.
QStringList sorted(QStringList names);

} // namespace EditorTypography

// "Системний" (the empty family) and then every installed family. A stored family that is no longer
// installed selects nothing and stays stored until the user picks one.
class FontFamilyPicker : public QComboBox {
    Q_OBJECT

public:
    FontFamilyPicker(std::function<QString()> read, std::function<void(const QString &)> write,
                     QWidget *parent = nullptr, const QStringList &families = EditorTypography::families());

    void refresh();

private:
    std::function<QString()> read_;
    std::function<void(const QString &)> write_;
};

} // namespace VelaUI
