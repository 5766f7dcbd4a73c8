// SPDX-License-Identifier: MIT
#include "tornxmlelement.h"

TOrnXmlElement::TOrnXmlElement(TOrnXmlNode* parent, const QString& name)
    : TOrnXmlNode(nullptr), mName(name)
{
    // Attach only now that type() and name() answer for the element, so that an
    // element parent files this child under its element name; the parent pointer is
    // set after the attach, as the parent's addChild may look at it.
    if (parent && !parent->isNull()) {
        parent->addChild(this);
        mParent = parent;
    }
}

TOrnXmlElement::TOrnXmlElement(const TOrnXmlElement& other) = default;

TOrnXmlElement& TOrnXmlElement::operator=(const TOrnXmlElement& other) = default;

TOrnXmlElement::~TOrnXmlElement() = default;

int TOrnXmlElement::type()
{
    return 2;
}

QString TOrnXmlElement::name() const
{
    return mName;
}

QString TOrnXmlElement::attribute(const QString& name) const
{
    const auto it = mAttributes.constFind(name);
    return it == mAttributes.constEnd() ? QString() : it.value();
}

int TOrnXmlElement::addChild(TOrnXmlNode* child)
{
    Q_ASSERT(child);
    const int position = TOrnXmlNode::addChild(child);
    // operator[] inserts an empty list for a new name: one lookup either way.
    mChildIndex[child->name()].append(position);
    return position;
}

int TOrnXmlElement::childCount(const QString& name)
{
    if (name.isNull())
        return int(mChildren.size());
    const auto it = mChildIndex.constFind(name);
    return it == mChildIndex.constEnd() ? 0 : int(it.value().size());
}

void TOrnXmlElement::setAttribute(const QString& name, const QString& value)
{
    mAttributes.insert(name, value);
}
