// SPDX-License-Identifier: MIT
#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tree/nullentries_p.h"

std::atomic<bool> OrnXmlNullEntries::stored{false};

// The const forms call the virtual operations through a const_cast: the virtual
// slots are fixed, so a const overload cannot be virtual itself, and a subclass that
// overrides the non-const operation must still be asked. None of the library's
// virtual forms changes the node.

int TOrnXmlNode::type() const
{
    return const_cast<TOrnXmlNode*>(this)->type();
}

int TOrnXmlNode::childCount() const
{
    return int(mChildren.size());
}

QString TOrnXmlNode::data() const
{
    return const_cast<TOrnXmlNode*>(this)->data();
}

bool TOrnXmlNode::isNull() const
{
    return this == &null;
}

const QList<TOrnXmlNode*> TOrnXmlNode::childNodes() const
{
    // Searched only once some addChild(0) of the process stored a 0 entry; without one
    // the list is handed out shared.
    if (!OrnXmlNullEntries::mayHold() || !mChildren.contains(nullptr))
        return mChildren;
    QList<TOrnXmlNode*> nodes;
    nodes.reserve(mChildren.size());
    for (TOrnXmlNode* child : mChildren) {
        if (child)
            nodes.append(child);
    }
    return nodes;
}

int TOrnXmlElement::childCount(const QString& name) const
{
    return const_cast<TOrnXmlElement*>(this)->childCount(name);
}

const QMap<QString, QString>& TOrnXmlElement::attributes() const
{
    return mAttributes;
}

bool TOrnXmlElement::hasAttribute(const QString& name) const
{
    return mAttributes.contains(name);
}

bool TOrnXmlElement::removeAttribute(const QString& name)
{
    return mAttributes.remove(name) > 0;
}
