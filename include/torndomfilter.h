// SPDX-License-Identifier: MIT
#ifndef ORNXML_TORNDOMFILTER_H
#define ORNXML_TORNDOMFILTER_H

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "ornxml_export.h"

class TOrnXmlNode;

/// One condition of a filter: attribute \a key must hold exactly \a value.
///
/// \ornxmlbox{torndomfilter.h}
struct TOrnDomFilterItem
{
    TOrnDomFilterItem() = default;
    /// The condition that attribute \a key holds \a value.
    TOrnDomFilterItem(const QString& itemKey, const QString& itemValue)
        : key(itemKey), value(itemValue)
    {}

    /// The attribute's name.
    QString key;
    /// The value the attribute must hold; an empty value is met by no node.
    QString value;
};

/// An attribute filter: an ordered list of conditions that a node passes only when
/// it meets all of them. The empty filter accepts every node, the null node included.
///
/// \ornxmlbox{torndomfilter.h}
///
/// Filter text: conditions "key=value" separated by ";". Empty pieces are dropped and
/// pieces are not trimmed. A piece is a condition only when it starts with a key of
/// letters, digits, "_", "-" or ":" directly followed by "="; the value is the rest of
/// the piece, possibly empty or holding further "=". A key may so name a prefixed
/// attribute as it stands in the document ("xml:lang=en"); it is matched by that name,
/// not by namespace. Any other piece is dropped silently: invalidPieces() lists them.
/// Any text is read by these rules, whatever it holds: a lone surrogate is a character
/// that is neither letter nor digit, so it may stand in a value and breaks a key.
///
/// A filter is a value that owns its conditions: copies share nothing observable,
/// and copying costs constant time. Parsing is safe on several threads at once; one
/// filter is used by one thread at a time, null() excepted.
class ORNXML_EXPORT TOrnDomFilter
{
public:
    /// The empty filter.
    TOrnDomFilter();
    /// The conditions of filter text \a text; a null or empty text gives the empty
    /// filter. One regular-expression match per piece.
    TOrnDomFilter(const QString& text);
    /// The conditions of filter text \a text, read as UTF-8; 0 gives the empty filter.
    TOrnDomFilter(const char* text);
    /// One piece per string, none of them cut at ";".
    TOrnDomFilter(const QStringList& items);
    /// The same conditions, in the same order.
    TOrnDomFilter(const TOrnDomFilter& other);
    ~TOrnDomFilter();

    /// Takes the conditions of \a other, in the same order. Does nothing on null().
    TOrnDomFilter& operator=(const TOrnDomFilter& other);
    /// Same conditions in the same order; a null string differs from an empty one.
    bool operator==(const TOrnDomFilter& other) const;

    /// Removes every condition. Does nothing on null().
    void clear();
    /// Whether \a node (never 0) meets every condition: each attribute must be present,
    /// non-empty and equal to the value, case-sensitively. A condition with an empty
    /// value, or any condition on a node that is not an element, rejects the node.
    /// One attribute lookup per condition, stopping at the first one not met.
    bool match(TOrnXmlNode* node);
    /// Replaces the conditions with those of filter text \a text. Does nothing on
    /// null().
    void parse(const QString& text);
    /// Replaces the conditions with those of \a items, one piece per string. Does
    /// nothing on null().
    void parse(const QStringList& items);

    /// The pieces of filter text \a text that are no condition, which parsing it drops:
    /// in the order of the text, each as written (untrimmed), without the empty pieces
    /// between ";" that are dropped anyway. Empty when every piece is a condition, and
    /// for a null or empty text. A condition with an empty value ("id=") is a condition,
    /// one that no node meets, and is not listed. A caller that must not match more
    /// nodes than asked refuses a text with any. One regular-expression match per piece.
    static QStringList invalidPieces(const QString& text);

    /// The shared empty filter, standing for "no filter", which accepts every node. It
    /// stays empty for the life of the library: parse(), clear() and assignment leave
    /// it as it is and write nothing to it, so any number of threads may read, copy
    /// and match it at once. Copies of it are ordinary filters.
    static TOrnDomFilter& null();

protected:
    /// Reads one condition, key and value, from the start of a piece. Compiled once,
    /// when the library is loaded; each match keeps its captures to itself.
    static QRegularExpression sReParam;
    /// The object that null() returns.
    static TOrnDomFilter s_null;

    /// The conditions, in the order of the text or list they came from.
    QList<TOrnDomFilterItem> mItems;
};

#endif // ORNXML_TORNDOMFILTER_H
