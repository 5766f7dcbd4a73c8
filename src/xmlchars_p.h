// SPDX-License-Identifier: MIT
#ifndef ORNXML_XMLCHARS_P_H
#define ORNXML_XMLCHARS_P_H

#include <QChar>
#include <QString>

// What XML 1.0 lets a name and a text hold. The comment and processing-instruction nodes
// check whole strings with these before they claim that their output reads back; the
// writer checks element names and texts on the way as it escapes them (io/writer.cpp),
// with the same name classes, its ASCII ones looked up in a table built from
// OrnXmlIsAsciiNameChar, and its own test of texts, which must agree with
// OrnXmlIsXmlText.

// XML 1.0's Char production: no control character other than tab, line feed and
// carriage return, no U+FFFE or U+FFFF, and surrogates only in pairs.
inline bool OrnXmlIsXmlText(const QString& text)
{
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    for (; p < end; ++p) {
        const char16_t c = p->unicode();
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r')
                return false;
        } else if (QChar::isHighSurrogate(c)) {
            if (p + 1 == end || !p[1].isLowSurrogate())
                return false;
            ++p;
        } else if (QChar::isLowSurrogate(c) || c >= 0xFFFE) {
            return false;
        }
    }
    return true;
}

// The NameStartChar and NameChar productions of XML 1.0 (fifth edition), in ASCII and
// beyond it; the writer uses the parts apart, as it looks ASCII up in a table.
constexpr bool OrnXmlIsAsciiNameStartChar(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

constexpr bool OrnXmlIsAsciiNameChar(char32_t c)
{
    return OrnXmlIsAsciiNameStartChar(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

constexpr bool OrnXmlIsNameStartCharBeyondAscii(char32_t c)
{
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
           || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C
           || c == 0x200D || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF)
           || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
           || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

constexpr bool OrnXmlIsNameCharBeyondAscii(char32_t c)
{
    return OrnXmlIsNameStartCharBeyondAscii(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F)
           || c == 0x203F || c == 0x2040;
}

constexpr bool OrnXmlIsNameStartChar(char32_t c)
{
    return OrnXmlIsAsciiNameStartChar(c) || OrnXmlIsNameStartCharBeyondAscii(c);
}

constexpr bool OrnXmlIsNameChar(char32_t c)
{
    return OrnXmlIsAsciiNameChar(c) || OrnXmlIsNameCharBeyondAscii(c);
}

inline bool OrnXmlIsName(const QString& name)
{
    // A lone surrogate would come out of toUcs4() as a character that names may hold.
    if (name.isEmpty() || !OrnXmlIsXmlText(name))
        return false;
    const QVector<uint> points = name.toUcs4();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t c = points.at(i);
        if (!(i == 0 ? OrnXmlIsNameStartChar(c) : OrnXmlIsNameChar(c)))
            return false;
    }
    return true;
}

#endif // ORNXML_XMLCHARS_P_H
