// SPDX-License-Identifier: MIT
#include "tornxmlnodeiterator.h"

#include "query/tornxmlnodeiterator_p.h"
#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tree/treeaccess_p.h"

namespace {

using Private = TOrnXmlNodeIteratorPrivate;

bool sameString(const QString& a, const QString& b)
{
    return a.isNull() == b.isNull() && a == b;
}

bool atIndexEnd(const Private* d)
{
    return d->mNameEntry == d->mIndex.constEnd();
}

// At the end the walk needs nothing of the index: letting go of it spares the element
// a copy of its index when it changes while this iterator is kept. Once a walk, so kept
// out of the steps' code.
Q_NEVER_INLINE void moveToEnd(Private* d)
{
    d->mPos = -1;
    d->mIndex = Private::Index();
    d->mNameEntry = d->mIndex.constEnd();
}

// Two entries of walks on one element and name; they may have started on either side
// of a change, each in a copy of its own, where the same place is the same name.
bool sameEntry(const Private* a, const Private* b)
{
    const bool aAtEnd = atIndexEnd(a);
    const bool bAtEnd = atIndexEnd(b);
    if (aAtEnd || bAtEnd)
        return aAtEnd == bAtEnd;
    if (a->mIndex.isSharedWith(b->mIndex))
        return a->mNameEntry == b->mNameEntry;
    return a->mNameEntry.key() == b->mNameEntry.key();
}

void learnNode(Private* d)
{
    d->mType = d->mNode->type();
    d->mElement =
        d->mType == TOrnXmlNode::ElementNode ? dynamic_cast<TOrnXmlElement*>(d->mNode) : nullptr;
}

// The step forward shared by operator++ and advanceToValid().
void stepForward(Private* d)
{
    if (!d->mNode || d->mPos == -1)
        return;
    if (!d->mElement) {
        ++d->mPos;
        if (d->mPos >= long(OrnXmlTreeAccess::children(d->mNode).size()))
            d->mPos = -1;
        return;
    }
    if (atIndexEnd(d)) {
        moveToEnd(d);
    } else if (d->mPos < long(d->mNameEntry.value().size()) - 1) {
        ++d->mPos;
    } else if (d->mAllNames) {
        ++d->mNameEntry;
        if (atIndexEnd(d))
            moveToEnd(d);
        else
            d->mPos = 0;
    } else {
        moveToEnd(d);
    }
}

TOrnXmlNode* current(const Private* d)
{
    if (!d->mNode || d->mPos < 0)
        return &TOrnXmlNode::null;
    const QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(d->mNode);
    long position = d->mPos;
    if (d->mElement) {
        if (atIndexEnd(d) || position >= long(d->mNameEntry.value().size()))
            return &TOrnXmlNode::null;
        position = d->mNameEntry.value().at(position);
    } else if (d->mType != TOrnXmlNode::PlainNode) {
        return &TOrnXmlNode::null;
    }
    // After a change of the tree a position may be stale, and the index entry may be
    // one that the element no longer holds: only the element's current child list
    // says which nodes are its children.
    if (position < 0 || position >= long(children.size()) || !children.at(position))
        return &TOrnXmlNode::null;
    return children.at(position);
}

} // namespace

TOrnXmlNodeIterator::TOrnXmlNodeIterator(TOrnXmlNode* node, const QString& name,
                                         const TOrnDomFilter& filter)
    : d(new Private)
{
    d->mNode = node;
    d->mPos = node ? 0 : -1;
    d->mName = name;
    d->mFilter = filter;
    d->mAllNames = name.isNull();
    TOrnXmlNodeIterator::reset(true);
}

TOrnXmlNodeIterator::TOrnXmlNodeIterator(TOrnXmlNode* node, const QString& name,
                                         const TOrnDomFilter& filter, long pos)
    : d(new Private)
{
    d->mNode = node;
    d->mName = name;
    d->mFilter = filter;
    d->mAllNames = name.isNull();
    if (pos == -1) {
        // The end iterator: the same as reset(false) and then the end, without taking
        // the index only to let go of it.
        if (node)
            learnNode(d);
        moveToEnd(d);
        return;
    }
    TOrnXmlNodeIterator::reset(false);
    if (d->mNode && d->mPos != -1)
        d->mPos = pos;
    advanceToValid();
}

TOrnXmlNodeIterator::TOrnXmlNodeIterator(const TOrnXmlNodeIterator& other) : d(new Private)
{
    *this = other;
}

TOrnXmlNodeIterator::~TOrnXmlNodeIterator()
{
    delete d;
}

// The private part assigns member-wise, which is safe on itself.
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment)
TOrnXmlNodeIterator& TOrnXmlNodeIterator::operator=(const TOrnXmlNodeIterator& other)
{
    *d = *other.d;
    return *this;
}

QString TOrnXmlNodeIterator::name()
{
    return d->mName;
}

void TOrnXmlNodeIterator::setName(const QString& name)
{
    d->mName = name;
    d->mAllNames = name.isNull();
    reset(true);
}

TOrnXmlNode* TOrnXmlNodeIterator::node()
{
    return d->mNode;
}

void TOrnXmlNodeIterator::setNode(TOrnXmlNode* node)
{
    d->mNode = node;
    if (!node) {
        // Without a node the iterator stands at its end, safe to use.
        moveToEnd(d);
        d->mType = 0;
        d->mElement = nullptr;
    }
    reset(true);
}

bool TOrnXmlNodeIterator::operator==(const TOrnXmlNodeIterator& other) const
{
    if (d->mPos != other.d->mPos)
        return false;
    if (d->mPos == -1)
        return true;
    if (d->mNode != other.d->mNode)
        return false;
    // Below any node but an element (a comment or a caller's node that was given
    // children too) the walk is by position alone.
    if (d->mType != TOrnXmlNode::ElementNode)
        return true;
    return sameString(d->mName, other.d->mName) && d->mFilter == other.d->mFilter
           && d->mAllNames == other.d->mAllNames && (!d->mElement || sameEntry(d, other.d));
}

bool TOrnXmlNodeIterator::operator!=(const TOrnXmlNodeIterator& other) const
{
    return !(*this == other);
}

TOrnXmlNodeIterator& TOrnXmlNodeIterator::operator++()
{
    stepForward(d);
    advanceToValid();
    return *this;
}

void TOrnXmlNodeIterator::reset(bool advance)
{
    if (!d->mNode)
        return;
    learnNode(d);
    if (d->mElement) {
        d->mIndex = OrnXmlTreeAccess::index(d->mElement);
        d->mNameEntry = d->mAllNames ? d->mIndex.constBegin() : d->mIndex.constFind(d->mName);
        if (atIndexEnd(d))
            moveToEnd(d);
        else
            d->mPos = 0;
    } else {
        moveToEnd(d);
        if (!OrnXmlTreeAccess::children(d->mNode).isEmpty())
            d->mPos = 0;
    }
    if (advance)
        advanceToValid();
}

void TOrnXmlNodeIterator::advanceToValid()
{
    if (!d->mNode)
        return;
    if (d->mElement) {
        while (!atIndexEnd(d) && d->mPos >= 0 && !d->mFilter.match(current(d)))
            stepForward(d);
        return;
    }
    // No filter applies to the children of other nodes, but a 0 entry is no child.
    const QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(d->mNode);
    while (d->mPos >= 0 && d->mPos < long(children.size()) && !children.at(d->mPos))
        stepForward(d);
}

TOrnXmlNode* TOrnXmlNodeIterator::operator*()
{
    return current(d);
}

TOrnXmlNode* TOrnXmlNodeIterator::asNode()
{
    return current(d);
}

TOrnXmlElement* TOrnXmlNodeIterator::asElement()
{
    return current(d)->toElement();
}

TOrnXmlData* TOrnXmlNodeIterator::asData()
{
    return current(d)->toData();
}
