// SPDX-License-Identifier: MIT
#include <algorithm>

#include "torndomfilter.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tornxmlnodeiterator.h"
#include "tree/editing_p.h"
#include "tree/treeaccess_p.h"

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
    if (type() == ElementNode)
        if (auto* element = dynamic_cast<TOrnXmlElement*>(this))
            OrnXmlIndex::remove(OrnXmlTreeAccess::index(element), removed);

    found->setParent(&null);
    return found;
}
