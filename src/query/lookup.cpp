// SPDX-License-Identifier: MIT
#include <algorithm>

#include "torndomfilter.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tornxmlnodeiterator.h"
#include "tree/treeaccess_p.h"

namespace {

// Brings an element's index in step after the entries at \a removed (ascending
// positions) left its child list: those positions go, every later one moves down by
// the number removed before it, and a name left without positions leaves the index.
// The result is the index that adding the remaining children would have built.
void removeFromIndex(QMap<QString, QList<long>>& index, const QList<long>& removed)
{
    for (auto entry = index.begin(); entry != index.end();) {
        QList<long>& positions = entry.value();
        qsizetype kept = 0;
        qsizetype removedBefore = 0;
        for (qsizetype i = 0; i < positions.size(); ++i) {
            const long position = positions.at(i);
            while (removedBefore < removed.size() && removed.at(removedBefore) < position)
                ++removedBefore;
            if (removedBefore < removed.size() && removed.at(removedBefore) == position)
                continue;
            positions[kept++] = position - long(removedBefore);
        }
        if (kept == 0) {
            entry = index.erase(entry);
        } else {
            positions.erase(positions.begin() + kept, positions.end());
            ++entry;
        }
    }
}

} // namespace

TOrnXmlNodeIterator TOrnXmlNode::children(const QString& name, const TOrnDomFilter& filter)
{
    return TOrnXmlNodeIterator(this, name, filter, 0);
}

TOrnXmlNodeIterator TOrnXmlNode::endChildren()
{
    return TOrnXmlNodeIterator(this, QString(), TOrnDomFilter::null(), -1);
}

TOrnXmlNode* TOrnXmlNode::child(const QString& name, const TOrnDomFilter& filter, long index)
{
    TOrnXmlNodeIterator it(this, name, filter, index);
    return it != endChildren() ? *it : &null;
}

TOrnXmlNode* TOrnXmlNode::findChild(const QString& name, const TOrnDomFilter& filter)
{
    return child(name, filter, 0);
}

TOrnXmlNode* TOrnXmlNode::detach(const QString& name, const TOrnDomFilter& filter)
{
    // The null node has no children (addChild() leaves it alone), so nothing is found in
    // it and its child list is left as it is.
    TOrnXmlNode* found = &null;
    {
        // Gone before the index changes: a walk keeps a reference to the index it
        // walks, and the element would first copy the whole index.
        TOrnXmlNodeIterator it(this, name, filter, 0);
        if (it != endChildren())
            found = *it;
    }
    if (found->isNull())
        return &null;

    QList<long> removed;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < mChildren.size(); ++i) {
        if (mChildren.at(i) == found)
            removed.append(long(i));
        else
            mChildren[kept++] = mChildren.at(i);
    }
    mChildren.erase(mChildren.begin() + kept, mChildren.end());
    if (type() == 2)
        if (auto* element = dynamic_cast<TOrnXmlElement*>(this))
            removeFromIndex(OrnXmlTreeAccess::index(element), removed);

    found->setParent(&null);
    return found;
}
