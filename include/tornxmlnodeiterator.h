// SPDX-License-Identifier: MIT
#ifndef ORNXML_TORNXMLNODEITERATOR_H
#define ORNXML_TORNXMLNODEITERATOR_H

#include <QString>

#include "ornxml_export.h"

class TOrnDomFilter;
class TOrnXmlData;
class TOrnXmlElement;
class TOrnXmlNode;
class TOrnXmlNodeIteratorPrivate;

/// Walks the direct children of one node. On an element it visits the children of
/// one name, or of every name (a null name) grouped by name in ascending order, each
/// name's children in document order, skipping those the filter rejects. On a plain
/// node it visits every child in document order, name and filter not applying; on any
/// other node (a character data node, a comment, an instruction, a node of a caller's
/// class that is none of these) every child reads as the null node.
///
/// \ornxmlbox{tornxmlnodeiterator.h}
///
/// The iterator holds positions, not nodes: after the tree changes, reset() it. An
/// iterator that goes on without a reset() may give stale children or the null node,
/// but only nodes that are children of its node at that time, and it reads no memory
/// it does not own, whatever the change (additions, detach, attributes, assignment,
/// destroyChildren()); its node itself must stay alive.
/// It owns neither its node nor any child, only a private record (one allocation per
/// iterator, copies included) with its own copy of the filter and, while it walks an
/// element, a shared reference to the element's index as it was at the start: no
/// copy, but an element changed while such an iterator lives copies its index once.
/// Without a node it stands at its end. A step costs constant time plus one filter
/// check per child passed over.
class ORNXML_EXPORT TOrnXmlNodeIterator
{
public:
    /// At the first child of \a node that \a name (a null string: all names) and
    /// \a filter admit, or at the end when there is none; \a node may be 0.
    TOrnXmlNodeIterator(TOrnXmlNode* node, const QString& name, const TOrnDomFilter& filter);
    /// The same walk at the same place, with a private record of its own.
    TOrnXmlNodeIterator(const TOrnXmlNodeIterator& other);
    virtual ~TOrnXmlNodeIterator();

    /// Takes over walk and place of \a other; both stay independent.
    TOrnXmlNodeIterator& operator=(const TOrnXmlNodeIterator& other);

    /// The child name walked; a null string for all names.
    QString name();
    /// Walks the children of \a name from the start (a null string: all names).
    void setName(const QString& name);
    /// The node whose children are walked, as given (possibly 0).
    TOrnXmlNode* node();
    /// Walks the children of \a node from the start, keeping name and filter; 0 puts
    /// the iterator at its end.
    virtual void setNode(TOrnXmlNode* node);

    /// Iterators at their end are all equal, whatever they walk; others are equal
    /// when they stand at the same place of the same walk, filter included.
    bool operator==(const TOrnXmlNodeIterator& other) const;
    /// The negation of operator==().
    bool operator!=(const TOrnXmlNodeIterator& other) const;

    /// One step forward, then past rejected children; at the end it stays there.
    TOrnXmlNodeIterator& operator++();

    /// Back to the first child; past rejected children only when \a advance is true.
    virtual void reset(bool advance);

    /// The current child, or &TOrnXmlNode::null at the end; never 0.
    TOrnXmlNode* operator*();
    /// The same as operator*().
    TOrnXmlNode* asNode();
    /// The current child when it is an element (type 2), else 0 (at the end, too).
    TOrnXmlElement* asElement();
    /// The current child when it is a character data node (type 3), else 0 (at the
    /// end, too).
    TOrnXmlData* asData();

protected:
    /// Starts at raw position \a pos (counted before the filter; -1 for the end),
    /// then moves forward to the first child that the filter accepts.
    TOrnXmlNodeIterator(TOrnXmlNode* node, const QString& name, const TOrnDomFilter& filter,
                        long pos);

    /// Moves forward past the children that the filter rejects (elements only).
    void advanceToValid();

private:
    TOrnXmlNodeIteratorPrivate* d;

    friend class TOrnXmlNode;
};

#endif // ORNXML_TORNXMLNODEITERATOR_H
