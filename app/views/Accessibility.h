#pragma once

// What a screen reader gets of a widget beyond its accessible name: whether it is in the accessible tree at
// all, and whether its children are read as one element with it. Qt offers neither for widgets; the
// interfaces made here for the widgets so marked do it.

#include <QString>

class QAbstractScrollArea;
class QWidget;

namespace VelaUI::Accessibility {

// Puts the interfaces below in place of Qt's; the application calls it right after making its QApplication,
// before any widget is read (a widget read before keeps the interface Qt made for it). The marks below call
// it too.
void install();

// Leaves `widget` and its children out of the accessible tree while `hidden`: a decorative symbol, or a
// text that shows only while it means something. Its parent must be one that Qt reads as a plain container
// (a QWidget or QFrame, or a class of ours derived from one of them directly).
void setHidden(QWidget &widget, bool hidden = true);
bool isHidden(const QWidget &widget);

// Makes `widget` one element read by its accessible name (a button stays a button): its children are left
// out of the tree. Mark a button in its constructor, before anything asks for its accessible interface.
void setCombined(QWidget &widget);

// Reads `widget`, which draws a text of its own, as a label is: a text by its accessible name. Mark it in its
// constructor, before anything asks for its accessible interface.
void setReadAsText(QWidget &widget);

// Names a scroll area and its scroll bars after what they scroll.
void setName(QAbstractScrollArea &area, const QString &name);

} // namespace VelaUI::Accessibility
