// SPDX-License-Identifier: MIT
#ifndef ORNXML_MATCHSUBJECT_P_H
#define ORNXML_MATCHSUBJECT_P_H

#include <QChar>
#include <QString>
#include <QtGlobal>

// PCRE2 refuses a subject that is not valid UTF-16 and reports no match, so a lone
// surrogate anywhere in a filter or search text would drop a condition or a whole
// segment. To the library a lone surrogate is one character, neither letter nor digit.
// U+FFFD classes the same in every pattern the library matches (not \w, yet taken by
// "." and by [^)]) and is one code unit too, so every offset into the subject is an
// offset into the text: callers take the captures from the text by offset.
//
// The text itself, shared, when it holds no lone surrogate; otherwise a copy with each
// lone surrogate replaced.
inline QString OrnXmlMatchSubject(const QString& text)
{
    QString subject = text;
    const QChar* units = text.constData();
    const auto size = text.size(); // int with Qt 5
    for (decltype(text.size()) i = 0; i < size; ++i) {
        if (!units[i].isSurrogate())
            continue;
        if (units[i].isHighSurrogate() && i + 1 < size && units[i + 1].isLowSurrogate())
            ++i;
        else
            subject[i] = QChar(QChar::ReplacementCharacter);
    }
    return subject;
}

#endif // ORNXML_MATCHSUBJECT_P_H
