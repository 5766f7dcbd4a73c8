#include "tornxmlnode.h"

TOrnXmlNode::TOrnXmlNode(TOrnXmlNode* parent) : mParent(parent)
{
    if (parent)
        parent->addChild(this);
}

TOrnXmlNode::TOrnXmlNode(const TOrnXmlNode& other) = default;

TOrnXmlNode& TOrnXmlNode::operator=(const TOrnXmlNode& other) = default;

TOrnXmlNode::~TOrnXmlNode() = default;

int TOrnXmlNode::type()
{
    return 1;
}

QString TOrnXmlNode::name() const
{
    return QStringLiteral("__node__");
}

QString TOrnXmlNode::attribute(const QString&) const
{
    return QString();
}

int TOrnXmlNode::addChild(TOrnXmlNode* child)
{
    const int position = int(mChildren.size());
    mChildren.append(child);
    return position;
}

TOrnXmlNode* TOrnXmlNode::parent() const
{
    return mParent ? mParent : &null;
}

void TOrnXmlNode::setParent(TOrnXmlNode* parent)
{
    mParent = parent;
}

int TOrnXmlNode::childCount()
{
    return int(mChildren.size());
}

TOrnXmlNode::operator bool()
{
    return this != &null;
}

bool TOrnXmlNode::isNull()
{
    return this == &null;
}
