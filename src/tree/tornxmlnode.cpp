// SPDX-License-Identifier: MIT
#include "tornxmlnode.h"

#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlprocessinginstruction.h"
#include "tree/nullentries_p.h"

// The null node is shared by every tree of every thread, which read it without a lock:
// nothing may change it, and nothing may even store into it the value it already holds.
// Every operation that would write to a node's own fields therefore leaves it alone.

TOrnXmlNode::TOrnXmlNode(TOrnXmlNode* parent) : mParent(parent == &null ? nullptr : parent)
{
    if (mParent)
        mParent->addChild(this);
}

TOrnXmlNode::TOrnXmlNode(const TOrnXmlNode& other) = default;

TOrnXmlNode& TOrnXmlNode::operator=(const TOrnXmlNode& other)
{
    if (this != &null) {
        mParent = other.mParent;
        mChildren = other.mChildren;
    }
    return *this;
}

TOrnXmlNode::~TOrnXmlNode() = default;

int TOrnXmlNode::type()
{
    return PlainNode;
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
    if (this == &null)
        return -1;
    const int position = int(mChildren.size());
    mChildren.append(child);
    OrnXmlNullEntries::note(child);
    return position;
}

TOrnXmlNode* TOrnXmlNode::parent() const
{
    return mParent ? mParent : &null;
}

void TOrnXmlNode::setParent(TOrnXmlNode* parent)
{
    if (this != &null)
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

// The code first: for every node of another kind one virtual call decides, without a
// search of the class hierarchy.

TOrnXmlElement* TOrnXmlNode::toElement()
{
    return type() == ElementNode ? dynamic_cast<TOrnXmlElement*>(this) : nullptr;
}

const TOrnXmlElement* TOrnXmlNode::toElement() const
{
    return type() == ElementNode ? dynamic_cast<const TOrnXmlElement*>(this) : nullptr;
}

TOrnXmlData* TOrnXmlNode::toData()
{
    return type() == DataNode ? dynamic_cast<TOrnXmlData*>(this) : nullptr;
}

const TOrnXmlData* TOrnXmlNode::toData() const
{
    return type() == DataNode ? dynamic_cast<const TOrnXmlData*>(this) : nullptr;
}

TOrnXmlComment* TOrnXmlNode::toComment()
{
    return type() == CommentNode ? dynamic_cast<TOrnXmlComment*>(this) : nullptr;
}

const TOrnXmlComment* TOrnXmlNode::toComment() const
{
    return type() == CommentNode ? dynamic_cast<const TOrnXmlComment*>(this) : nullptr;
}

TOrnXmlProcessingInstruction* TOrnXmlNode::toProcessingInstruction()
{
    return type() == ProcessingInstructionNode ? dynamic_cast<TOrnXmlProcessingInstruction*>(this)
                                               : nullptr;
}

const TOrnXmlProcessingInstruction* TOrnXmlNode::toProcessingInstruction() const
{
    return type() == ProcessingInstructionNode
               ? dynamic_cast<const TOrnXmlProcessingInstruction*>(this)
               : nullptr;
}
