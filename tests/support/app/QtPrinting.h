#pragma once

// Readable GoogleTest messages for Qt texts (found by argument-dependent lookup).

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &value, std::ostream *out) {
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QStringList &value, std::ostream *out) {
    *out << '[';
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (i > 0)
            *out << ", ";
        PrintTo(value[i], out);
    }
    *out << ']';
}
