// SPDX-License-Identifier: MIT
#ifndef ORNXML_UTF8_P_H
#define ORNXML_UTF8_P_H

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstring>
#include <limits>

// Qt 5's QString and its fromUtf8 count in int: a text of more than about 2^30 UTF-16
// code units cannot be held, and fromUtf8 reserves one code unit per byte before it
// converts. Qt 6 counts in qsizetype and has no such limit short of memory.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
constexpr std::size_t kOrnXmlMaxTextLength = std::size_t(std::numeric_limits<qsizetype>::max());
#else
constexpr std::size_t kOrnXmlMaxTextLength =
    (std::size_t(std::numeric_limits<int>::max()) - 64) / 2;
#endif

// Appends the UTF-8 in utf8[0..size) to text, converted in pieces of at most maxPiece
// bytes (at least 4, and at most maxLength) that end on character boundaries. A piece that starts
// with U+FEFF keeps it, which QString::fromUtf8 on its own drops. Returns false, leaving text
// partly appended, as soon as text would grow past maxLength code units: never a cut text reported
// as whole. The bytes must be valid UTF-8, as Expat delivers them.
inline bool OrnXmlAppendUtf8(QString& text, const char* utf8, std::size_t size,
                             std::size_t maxPiece, std::size_t maxLength)
{
    while (size > 0) {
        std::size_t piece = size;
        if (piece > maxPiece) {
            piece = maxPiece;
            // Back up over continuation bytes to the start of the character cut.
            while (piece > 0 && (static_cast<unsigned char>(utf8[piece]) & 0xC0) == 0x80)
                --piece;
        }
        std::size_t skip = 0;
        while (skip + 3 <= piece && std::memcmp(utf8 + skip, "\xEF\xBB\xBF", 3) == 0) {
            if (std::size_t(text.size()) + 1 > maxLength)
                return false;
            text.append(QChar(0xFEFF));
            skip += 3;
        }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        const QString part = QString::fromUtf8(utf8 + skip, qsizetype(piece - skip));
#else
        const QString part = QString::fromUtf8(utf8 + skip, int(piece - skip));
#endif
        if (std::size_t(text.size()) + std::size_t(part.size()) > maxLength)
            return false;
        text.append(part);
        utf8 += piece;
        size -= piece;
    }
    return true;
}

#endif // ORNXML_UTF8_P_H
