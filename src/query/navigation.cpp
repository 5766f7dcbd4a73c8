// SPDX-License-Identifier: MIT
#include <typeinfo>
#include <vector>

#include "torndomfilter.h"
#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tree/treeaccess_p.h"

namespace {

// The first position of \a node in its parent's child list, or -1 when it is not there.
// An element parent is asked through its index, which files every child under its name
// and is kept in step with the list, so that siblings of other names cost nothing; a
// plain parent has no index and is searched.
qsizetype positionIn(TOrnXmlNode* parent, const TOrnXmlNode* node)
{
    const QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(parent);
    auto* element = dynamic_cast<TOrnXmlElement*>(parent);
    if (!element)
        return children.indexOf(const_cast<TOrnXmlNode*>(node));
    const QMap<QString, QList<long>>& index = OrnXmlTreeAccess::index(element);
    const auto entry = index.constFind(node->name());
    if (entry == index.constEnd())
        return -1;
    for (const long position : entry.value()) {
        if (position >= 0 && position < long(children.size()) && children.at(position) == node)
            return position;
    }
    return -1;
}

// The neighbour of \a node in its parent's list, \a step (1 or -1) from its first entry,
// past any 0 entries; &null at either end, without a parent, or outside the list.
TOrnXmlNode* sibling(const TOrnXmlNode* node, qsizetype step)
{
    TOrnXmlNode* parent = node->parent();
    if (parent->isNull())
        return &TOrnXmlNode::null;
    const qsizetype position = positionIn(parent, node);
    if (position < 0)
        return &TOrnXmlNode::null;
    const QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(parent);
    for (qsizetype i = position + step; i >= 0 && i < children.size(); i += step) {
        if (children.at(i))
            return children.at(i);
    }
    return &TOrnXmlNode::null;
}

enum class TextRole { Text, Nothing, Children };

// What a node gives to text(). The library's data nodes and containers are known by
// class; any other class tells by its type(), so that a caller's data node answers
// through its own data().
TextRole textRole(TOrnXmlNode* node)
{
    const std::type_info& type = typeid(*node);
    if (type == typeid(TOrnXmlData))
        return TextRole::Text;
    if (type == typeid(TOrnXmlElement) || type == typeid(TOrnXmlNode))
        return TextRole::Children;
    switch (node->type()) {
    case TOrnXmlNode::DataNode:
        return TextRole::Text;
    case TOrnXmlNode::CommentNode:
    case TOrnXmlNode::ProcessingInstructionNode:
        return TextRole::Nothing;
    default:
        return TextRole::Children;
    }
}

QString ownText(TOrnXmlNode* node)
{
    if (typeid(*node) == typeid(TOrnXmlData))
        return OrnXmlTreeAccess::text(static_cast<TOrnXmlData*>(node));
    return node->data();
}

// A node being walked and the position of its next child. The list is looked up again
// at every step: a caller's data(), name() or attribute() met on the way may change it.
struct Frame
{
    TOrnXmlNode* node;
    qsizetype next;
};

// Calls visit(child) for every entry below root in document order, 0 entries left out;
// visit's result says whether to go below that child. Iterative, however deep the tree.
template <class Visit> void walkBelow(TOrnXmlNode* root, Visit visit)
{
    std::vector<Frame> outer; // the nodes entered and not yet finished
    Frame frame{root, 0};
    for (;;) {
        const QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(frame.node);
        if (frame.next >= children.size()) {
            if (outer.empty())
                return;
            frame = outer.back();
            outer.pop_back();
            continue;
        }
        TOrnXmlNode* child = children.at(frame.next++);
        if (child && visit(child)) {
            outer.push_back(frame);
            frame = Frame{child, 0};
        }
    }
}

} // namespace

TOrnXmlNode* TOrnXmlNode::nextSibling() const
{
    return sibling(this, 1);
}

TOrnXmlNode* TOrnXmlNode::previousSibling() const
{
    return sibling(this, -1);
}

QString TOrnXmlNode::text() const
{
    auto* self = const_cast<TOrnXmlNode*>(this);
    switch (textRole(self)) {
    case TextRole::Text:
        return ownText(self);
    case TextRole::Nothing:
        return QString();
    case TextRole::Children:
        break;
    }
    // Nothing appended keeps the result null, as data() does without text.
    QString text;
    walkBelow(self, [&text](TOrnXmlNode* child) {
        switch (textRole(child)) {
        case TextRole::Text: {
            const QString piece = ownText(child);
            if (!piece.isEmpty())
                text += piece;
            return false;
        }
        case TextRole::Nothing:
            return false;
        case TextRole::Children:
            break;
        }
        return true;
    });
    return text;
}

QList<TOrnXmlNode*> TOrnXmlNode::findAll(const QString& name, const TOrnDomFilter& filter) const
{
    // match() is not const; a copy shares the conditions and costs constant time.
    TOrnDomFilter conditions(filter);
    QList<TOrnXmlNode*> found;
    walkBelow(const_cast<TOrnXmlNode*>(this), [&](TOrnXmlNode* child) {
        if (child->type() == TOrnXmlNode::ElementNode && (name.isEmpty() || child->name() == name)
            && conditions.match(child))
            found.append(child);
        return !OrnXmlTreeAccess::children(child).isEmpty();
    });
    return found;
}
