// SPDX-License-Identifier: MIT
#ifndef ORNXML_COMPAT_P_H
#define ORNXML_COMPAT_P_H

// The few places where Qt 5 and Qt 6 differ, kept together.

#include <QTextStream>
#include <QtGlobal>

#include <cstddef>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringConverter>
#endif

#include <QRegularExpression>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// Chooses at compile time, by QT_VERSION, the spelling that each major Qt version accepts, so
// callers need no conditionals of their own for these.
constexpr QRegularExpression::MatchOption OrnXmlAnchoredMatch =
    QRegularExpression::AnchorAtOffsetMatchOption;
#else
constexpr QRegularExpression::MatchOption OrnXmlAnchoredMatch =
    QRegularExpression::AnchoredMatchOption;
#endif

// Without this call the stream keeps its default: UTF-8 in Qt 6, the locale's codec in Qt 5.
inline void OrnXmlSetLatin1(QTextStream& stream)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    stream.setEncoding(QStringConverter::Latin1);
#else
    stream.setCodec("ISO-8859-1");
#endif
}

// The return type is deduced from the branch compiled in.
inline auto OrnXmlLatin1Size(std::size_t size)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return qsizetype(size);
#else
    // A size beyond INT_MAX does not fit here.
    return int(size);
#endif
}

#endif // ORNXML_COMPAT_P_H
