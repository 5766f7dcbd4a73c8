// SPDX-License-Identifier: MIT
#include "tornxmlelement.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "tornxmldata.h"
#include "tree/editing_p.h"
#include "tree/treeaccess_p.h"

// TOrnXmlElement's members, but output() (io/writer.cpp), data() (query/textcontent.cpp)
// and the namespace queries (query/namespaces.cpp).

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

TOrnXmlElement::TOrnXmlElement(TOrnXmlNode* parent, const QString& name, const QString& text)
    : TOrnXmlElement(nullptr, name)
{
    // The text goes in before the element is attached: should the parent's addChild
    // throw, no parent lists an element that the unwinding frees, with its text.
    if (!text.isEmpty()) {
        std::unique_ptr<TOrnXmlData> data(new TOrnXmlData(nullptr, text));
        TOrnXmlElement::addChild(data.get());
        data.release()->setParent(this);
    }
    if (parent && !parent->isNull()) {
        try {
            parent->addChild(this);
        } catch (...) {
            destroyChildren();
            throw;
        }
        mParent = parent;
    }
}

TOrnXmlElement::TOrnXmlElement(const TOrnXmlElement& other) = default;

TOrnXmlElement& TOrnXmlElement::operator=(const TOrnXmlElement& other) = default;

TOrnXmlElement::~TOrnXmlElement() = default;

int TOrnXmlElement::type()
{
    return ElementNode;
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

const QMap<QString, QString>& TOrnXmlElement::attributes() const
{
    return mAttributes;
}

bool TOrnXmlElement::hasAttribute(const QString& name) const
{
    return mAttributes.contains(name);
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

// Through the virtual call, as the node's const forms are (tornxmlnode.cpp).
int TOrnXmlElement::childCount(const QString& name) const
{
    return const_cast<TOrnXmlElement*>(this)->childCount(name);
}

void TOrnXmlElement::setAttribute(const QString& name, const QString& value)
{
    mAttributes.insert(name, value);
}

bool TOrnXmlElement::removeAttribute(const QString& name)
{
    return mAttributes.remove(name) > 0;
}

void TOrnXmlElement::setName(const QString& name)
{
    const QString old = std::exchange(mName, name);
    // Keys compare as QString does: a null name and an empty one are one key.
    OrnXmlIndex::Index* index = old == name ? nullptr : OrnXmlIndex::of(mParent);
    if (!index)
        return;
    // Read first: an index shared with elements of the same shape is copied only when
    // this element is filed in it.
    const OrnXmlIndex::Index& unchanged = *index;
    const auto filed = unchanged.constFind(old);
    if (filed == unchanged.constEnd())
        return;
    const QList<TOrnXmlNode*>& siblings = OrnXmlTreeAccess::children(mParent);
    QList<long> moved;
    for (const long position : filed.value()) {
        if (position >= 0 && position < long(siblings.size()) && siblings.at(position) == this)
            moved.append(position);
    }
    if (moved.isEmpty())
        return;
    const auto entry = index->find(old);
    QList<long>& positions = entry.value();
    positions.erase(std::remove_if(positions.begin(), positions.end(),
                                   [&moved](long position) {
                                       return std::binary_search(moved.cbegin(), moved.cend(),
                                                                 position);
                                   }),
                    positions.end());
    if (positions.isEmpty())
        index->erase(entry);
    for (const long position : std::as_const(moved))
        OrnXmlIndex::file(*index, name, position);
}
