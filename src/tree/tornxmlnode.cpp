// SPDX-License-Identifier: MIT
#include "tornxmlnode.h"

#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlprocessinginstruction.h"
#include "tree/nullentries_p.h"

// TOrnXmlNode's members, but those of a job with a room of its own: reading
// (io/reader.cpp), writing (io/writer.cpp), editing (tree/editing.cpp), freeing
// (tree/destroy.cpp), the static objects (tree/statics.cpp) and the queries (query/).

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

// The const forms call the virtual operations through a const_cast: the virtual
// slots are fixed, so a const overload cannot be virtual itself, and a subclass that
// overrides the non-const operation must still be asked. None of the library's
// virtual forms changes the node.

int TOrnXmlNode::type() const
{
    return const_cast<TOrnXmlNode*>(this)->type();
}

QString TOrnXmlNode::data() const
{
    return const_cast<TOrnXmlNode*>(this)->data();
}

QString TOrnXmlNode::name() const
{
    return QStringLiteral("__node__");
}

QString TOrnXmlNode::attribute(const QString&) const
{
    return QString();
}

std::atomic<bool> OrnXmlNullEntries::stored{false};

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

int TOrnXmlNode::childCount() const
{
    return int(mChildren.size());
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

TOrnXmlNode::operator bool()
{
    return this != &null;
}

bool TOrnXmlNode::isNull()
{
    return this == &null;
}

bool TOrnXmlNode::isNull() const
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
