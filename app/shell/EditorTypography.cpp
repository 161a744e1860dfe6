/*
 * Orders font family names by the interface language's collation and offers them in a combo box
 * that keeps no choice of its own. The box reads the stored family through one callback and writes
 * the user's pick through another, so after the setting changes elsewhere it shows the old family
 * until refresh() is called.
 */
#include "app/shell/EditorTypography.h"

#include "app/views/ViewStyle.h"
#include "core/text/LocaleText.h"
#include "core/text/Localization.h"

#include <QFontDatabase>
#include <QSignalBlocker>

#include <algorithm>

namespace VelaUI {

namespace EditorTypography {

QStringList sorted(QStringList names) {
    const VelaCore::LocaleText::NameCollator collator(VelaCore::Localization::interfaceLanguage());
    std::vector<std::pair<std::string, QString>> keyed;
    keyed.reserve(static_cast<std::size_t>(names.size()));
    for (const QString &name : names)
        keyed.emplace_back(name.toStdString(), name);
    // Names that the collator ranks as equal keep the order they came in.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto &a, const auto &b) { return collator.compare(a.first, b.first) < 0; });
    QStringList out;
    for (auto &[key, name] : keyed)
        out.push_back(std::move(name));
    return out;
}

const QStringList &families() {
    // Sorted on the first call, so a later change of the interface language does not reorder this
    // list.
    static const QStringList list = sorted(QFontDatabase::families());
    return list;
}

} // namespace EditorTypography

FontFamilyPicker::FontFamilyPicker(std::function<QString()> read, std::function<void(const QString &)> write,
                                   QWidget *parent, const QStringList &families)
    : QComboBox(parent), read_(std::move(read)), write_(std::move(write)) {
    // The item's data is an empty string, which is what refresh() matches when the stored family
    // is empty.
    addItem(qs(VelaCore::tr("Системний")), QString());
    for (const QString &family : families)
        addItem(family, family);
    setMaxVisibleItems(20);
    // activated comes only from the user's choice, not from setCurrentIndex(), so refresh() never
    // writes the setting back.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            write_(itemData(index).toString());
    });
    refresh();
}

void FontFamilyPicker::refresh() {
    const QString family = read_();
    // Stays -1 when no item matches, which clears the selection without touching the stored
    // family.
    int index = -1;
    for (int i = 0; i < count(); ++i)
        if (itemData(i).toString() == family) {
            index = i;
            break;
        }
    if (currentIndex() != index) {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index);
    }
}

} // namespace VelaUI
