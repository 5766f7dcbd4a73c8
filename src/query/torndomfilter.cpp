// SPDX-License-Identifier: MIT
#include "torndomfilter.h"

#include <utility>

#include "compat_p.h"
#include "matchsubject_p.h"

#include "tornxmlnode.h"

namespace {

// Unlike QString's ==, a null string differs from an empty one here.
bool sameString(const QString& a, const QString& b)
{
    return a.isNull() == b.isNull() && a == b;
}

// parse() and invalidPieces() must agree on what a condition is: both ask this.
// A condition starts at the first character of its piece; an anchored match is exactly
// "the first occurrence begins at position 0".
QRegularExpressionMatch conditionMatch(const QRegularExpression& pattern, const QString& piece)
{
    return pattern.match(OrnXmlMatchSubject(piece), 0, QRegularExpression::NormalMatch,
                         OrnXmlAnchoredMatch);
}

} // namespace

TOrnDomFilter::TOrnDomFilter() = default;

TOrnDomFilter::TOrnDomFilter(const QString& text)
{
    parse(text);
}

TOrnDomFilter::TOrnDomFilter(const char* text)
{
    parse(QString::fromUtf8(text));
}

TOrnDomFilter::TOrnDomFilter(const QStringList& items)
{
    parse(items);
}

TOrnDomFilter::TOrnDomFilter(const TOrnDomFilter& other) = default;

TOrnDomFilter::~TOrnDomFilter() = default;

bool TOrnDomFilter::operator==(const TOrnDomFilter& other) const
{
    if (mItems.size() != other.mItems.size())
        return false;
    for (qsizetype i = 0; i < mItems.size(); ++i) {
        const TOrnDomFilterItem& a = mItems.at(i);
        const TOrnDomFilterItem& b = other.mItems.at(i);
        if (!sameString(a.key, b.key) || !sameString(a.value, b.value))
            return false;
    }
    return true;
}

TOrnDomFilter& TOrnDomFilter::operator=(const TOrnDomFilter& other)
{
    // The shared empty filter is never written, not even with the value it holds:
    // other threads may be reading it.
    if (this != &s_null && this != &other)
        mItems = other.mItems;
    return *this;
}

void TOrnDomFilter::clear()
{
    if (this != &s_null)
        mItems.clear();
}

bool TOrnDomFilter::match(TOrnXmlNode* node)
{
    Q_ASSERT(node);
    for (const TOrnDomFilterItem& item : std::as_const(mItems)) {
        const QString value = node->attribute(item.key);
        if (value.isEmpty() || value != item.value)
            return false;
    }
    return true;
}

void TOrnDomFilter::parse(const QString& text)
{
    // The list form leaves the shared empty filter alone.
    parse(text.split(QLatin1Char(';'), Qt::SkipEmptyParts));
}

void TOrnDomFilter::parse(const QStringList& items)
{
    if (this == &s_null)
        return;
    clear();
    for (const QString& piece : items) {
        const QRegularExpressionMatch m = conditionMatch(sReParam, piece);
        if (m.hasMatch())
            mItems.append(TOrnDomFilterItem(piece.mid(m.capturedStart(1), m.capturedLength(1)),
                                            piece.mid(m.capturedStart(2), m.capturedLength(2))));
    }
}

QStringList TOrnDomFilter::invalidPieces(const QString& text)
{
    QStringList invalid;
    const QStringList pieces = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        if (!conditionMatch(sReParam, piece).hasMatch())
            invalid.append(piece);
    }
    return invalid;
}

TOrnDomFilter& TOrnDomFilter::null()
{
    return s_null;
}
