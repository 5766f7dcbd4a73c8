// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmldocument.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tornxmlprocessinginstruction.h"
#include "tree/editing_p.h"
#include "tree/treeaccess_p.h"

namespace OrnXmlIndex {

Index* of(TOrnXmlNode* node)
{
    auto* element = dynamic_cast<TOrnXmlElement*>(node);
    return element ? &OrnXmlTreeAccess::index(element) : nullptr;
}

void file(Index& index, const QString& name, long position)
{
    QList<long>& positions = index[name];
    positions.insert(std::lower_bound(positions.begin(), positions.end(), position), position);
}

void makeRoom(Index& index, long position)
{
    for (auto entry = index.begin(); entry != index.end(); ++entry) {
        // Read first: a list that keeps its positions is not copied away from the
        // elements that share it.
        const QList<long>& unchanged = std::as_const(entry.value());
        if (unchanged.isEmpty() || unchanged.constLast() < position)
            continue;
        QList<long>& positions = entry.value();
        for (auto it = std::lower_bound(positions.begin(), positions.end(), position);
             it != positions.end(); ++it)
            ++*it;
    }
}

void remove(Index& index, const QList<long>& removed)
{
    if (removed.isEmpty())
        return;
    const long first = removed.constFirst();
    for (auto entry = index.begin(); entry != index.end();) {
        const QList<long>& unchanged = std::as_const(entry.value());
        if (unchanged.isEmpty() || unchanged.constLast() < first) {
            ++entry;
            continue;
        }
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

} // namespace OrnXmlIndex

namespace {

// Whether \a node is \a candidate or lies below it, by the parent pointers.
bool isSelfOrBelow(const TOrnXmlNode* node, const TOrnXmlNode* candidate)
{
    for (; !node->isNull(); node = node->parent()) {
        if (node == candidate)
            return true;
    }
    return false;
}

bool mayReceive(const TOrnXmlNode* node, const TOrnXmlNode* child)
{
    return child && !child->isNull() && !node->isNull() && !isSelfOrBelow(node, child);
}

// Takes every entry of \a child out of \a node's list, the index in step; returns the
// positions they had, ascending.
QList<long> takeEntries(TOrnXmlNode* node, TOrnXmlNode* child)
{
    QList<long> removed;
    QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(node);
    // Looked for before anything is written: a list shared with a copy of the node
    // stays shared when the child is not in it.
    const qsizetype first = children.indexOf(child);
    if (first < 0)
        return removed;
    qsizetype kept = first;
    for (qsizetype i = first; i < children.size(); ++i) {
        TOrnXmlNode* entry = children.at(i);
        if (entry == child)
            removed.append(long(i));
        else
            children[kept++] = entry;
    }
    children.erase(children.begin() + kept, children.end());
    if (OrnXmlIndex::Index* index = OrnXmlIndex::of(node))
        OrnXmlIndex::remove(*index, removed);
    return removed;
}

// Source node to copy, for clone(). Open addressing over a power-of-two array, kept at
// most half full: a generic hash table took as long as all the copying did, for a
// lookup that finds nothing for all but the nodes listed twice.
class CopyTable
{
public:
    CopyTable() : mSlots(kInitialSize) {}

    // The copy entered for \a source, or a new slot for it, holding 0.
    TOrnXmlNode*& slotFor(const TOrnXmlNode* source)
    {
        if (2 * (mCount + 1) > mSlots.size())
            grow();
        Slot& slot = find(mSlots, source);
        if (!slot.source) {
            slot.source = source;
            ++mCount;
        }
        return slot.copy;
    }

    template <class Visit> void forEachCopy(Visit visit) const
    {
        for (const Slot& slot : mSlots)
            if (slot.copy)
                visit(slot.copy);
    }

private:
    struct Slot
    {
        const TOrnXmlNode* source = nullptr;
        TOrnXmlNode* copy = nullptr;
    };

    static constexpr std::size_t kInitialSize = 64;

    static Slot& find(std::vector<Slot>& table, const TOrnXmlNode* source)
    {
        // Fibonacci hashing: nodes lie a few dozen bytes apart, and the multiplication
        // spreads their addresses over the whole array.
        const std::size_t mask = table.size() - 1;
        const std::uint64_t hash = std::uint64_t(std::uintptr_t(source) >> 3) * 0x9E3779B97F4A7C15u;
        std::size_t i = std::size_t(hash >> 32) & mask;
        while (table[i].source && table[i].source != source)
            i = (i + 1) & mask;
        return table[i];
    }

    void grow()
    {
        std::vector<Slot> larger(2 * mSlots.size());
        for (const Slot& slot : mSlots)
            if (slot.source)
                find(larger, slot.source) = slot;
        mSlots.swap(larger);
    }

    std::vector<Slot> mSlots;
    std::size_t mCount = 0;
};

// \a node's own fields in a new node of the library class it is or derives from: its
// parent none yet, its child list still the source's (shared, so not copied) until the
// walk puts the copies in. The classes the reader makes are told by their type_info
// first: one comparison rather than a search of the class hierarchy for each node.
TOrnXmlNode* copyOf(const TOrnXmlNode* node)
{
    TOrnXmlNode* copy;
    const std::type_info& type = typeid(*node);
    if (type == typeid(TOrnXmlElement))
        copy = new TOrnXmlElement(*static_cast<const TOrnXmlElement*>(node));
    else if (type == typeid(TOrnXmlData))
        copy = new TOrnXmlData(*static_cast<const TOrnXmlData*>(node));
    else if (type == typeid(TOrnXmlNode))
        copy = new TOrnXmlNode(*node);
    else if (const auto* element = dynamic_cast<const TOrnXmlElement*>(node))
        copy = new TOrnXmlElement(*element);
    else if (const auto* data = dynamic_cast<const TOrnXmlData*>(node))
        copy = new TOrnXmlData(*data);
    else if (const auto* comment = dynamic_cast<const TOrnXmlComment*>(node))
        copy = new TOrnXmlComment(*comment);
    else if (const auto* pi = dynamic_cast<const TOrnXmlProcessingInstruction*>(node))
        copy = new TOrnXmlProcessingInstruction(*pi);
    else if (dynamic_cast<const TOrnXmlDocument*>(node)) {
        // Not copyable (two owners would free one tree twice); its error state is of
        // its own loads and saves, which the copy has not had.
        copy = new TOrnXmlDocument;
        OrnXmlTreeAccess::children(copy) = OrnXmlTreeAccess::children(node);
    } else {
        copy = new TOrnXmlNode(*node);
    }
    copy->setParent(nullptr);
    return copy;
}

} // namespace

bool TOrnXmlNode::appendChild(TOrnXmlNode* child)
{
    if (!mayReceive(this, child))
        return false;
    TOrnXmlNode* const old = child->parent();
    if (!old->isNull())
        takeEntries(old, child);
    // The parent pointer follows the attach, as in the constructors: the addChild of a
    // caller's class may look at where the child was.
    if (addChild(child) < 0) {
        child->setParent(&null);
        return false;
    }
    child->setParent(this);
    return true;
}

bool TOrnXmlNode::insertChild(int position, TOrnXmlNode* child)
{
    if (position < 0 || position > childCount() || !mayReceive(this, child))
        return false;
    TOrnXmlNode* const old = child->parent();
    if (!old->isNull()) {
        const QList<long> removed = takeEntries(old, child);
        if (old == this)
            position -= int(std::lower_bound(removed.cbegin(), removed.cend(), long(position))
                            - removed.cbegin());
    }
    mChildren.insert(position, child);
    if (OrnXmlIndex::Index* index = OrnXmlIndex::of(this)) {
        OrnXmlIndex::makeRoom(*index, position);
        OrnXmlIndex::file(*index, child->name(), position);
    }
    child->setParent(this);
    return true;
}

bool TOrnXmlNode::removeChild(TOrnXmlNode* child)
{
    if (!child || child->isNull() || isNull())
        return false;
    if (takeEntries(this, child).isEmpty())
        return false;
    child->setParent(&null);
    return true;
}

namespace {

// insertBefore() and insertAfter(): \a child goes \a offset entries after the first entry
// of \a reference, or at \a unreferenced without one.
TOrnXmlNode* insertBeside(TOrnXmlNode* node, TOrnXmlNode* child, const TOrnXmlNode* reference,
                          int offset, int unreferenced)
{
    if (!mayReceive(node, child))
        return &TOrnXmlNode::null;
    int position = unreferenced;
    if (reference && !reference->isNull()) {
        const qsizetype at =
            OrnXmlTreeAccess::children(node).indexOf(const_cast<TOrnXmlNode*>(reference));
        if (at < 0)
            return &TOrnXmlNode::null;
        if (child == reference)
            return child;
        position = int(at) + offset;
    }
    return node->insertChild(position, child) ? child : &TOrnXmlNode::null;
}

} // namespace

// Without a reference, the ends QDom gives: before nothing is first, after nothing last.
TOrnXmlNode* TOrnXmlNode::insertBefore(TOrnXmlNode* newChild, const TOrnXmlNode* refChild)
{
    return insertBeside(this, newChild, refChild, 0, 0);
}

TOrnXmlNode* TOrnXmlNode::insertAfter(TOrnXmlNode* newChild, const TOrnXmlNode* refChild)
{
    return insertBeside(this, newChild, refChild, 1, childCount());
}

bool TOrnXmlNode::destroyChild(TOrnXmlNode* child)
{
    if (!removeChild(child))
        return false;
    child->destroyChildren();
    delete child;
    return true;
}

bool TOrnXmlNode::setText(const QString& text)
{
    if (TOrnXmlData* data = toData()) {
        data->setText(text);
        return true;
    }
    // The comment's own setText() hides this one in its class: both must do the same.
    if (TOrnXmlComment* comment = toComment()) {
        comment->setText(text);
        return true;
    }
    if (!toElement())
        return false;
    for (TOrnXmlNode* child : std::as_const(mChildren)) {
        if (TOrnXmlData* data = child ? child->toData() : nullptr) {
            data->setText(text);
            return true;
        }
    }
    if (text.isEmpty())
        return true;
    // Made with new, as the reader makes text, so that destroyChildren() above frees it.
    std::unique_ptr<TOrnXmlData> data(new TOrnXmlData(nullptr, text));
    if (!appendChild(data.get()))
        return false;
    data.release();
    return true;
}

bool TOrnXmlNode::setName(const QString& name)
{
    TOrnXmlElement* const element = toElement();
    if (!element)
        return false;
    element->setName(name);
    return true;
}

TOrnXmlNode* TOrnXmlNode::clone() const
{
    if (isNull())
        return new TOrnXmlNode;
    // A node listed twice is copied once, and a node listed below itself does not make
    // the walk endless.
    CopyTable copies;
    TOrnXmlNode* const root = copyOf(this);
    try {
        copies.slotFor(this) = root;
        // The copies whose lists still name the source's children. An explicit stack:
        // a tree may be as deep as memory allows.
        std::vector<TOrnXmlNode*> pending{root};
        while (!pending.empty()) {
            TOrnXmlNode* const copy = pending.back();
            pending.pop_back();
            QList<TOrnXmlNode*>& children = copy->mChildren;
            for (qsizetype i = 0; i < children.size(); ++i) {
                const TOrnXmlNode* const source = children.at(i);
                if (!source || source->isNull())
                    continue;
                TOrnXmlNode*& slot = copies.slotFor(source);
                if (!slot) {
                    slot = copyOf(source);
                    slot->mParent = copy;
                    if (!slot->mChildren.isEmpty())
                        pending.push_back(slot);
                }
                // The first write gives the copy a list of its own; the source's stays.
                children[i] = slot;
            }
        }
    } catch (...) {
        // Each copy goes alone, without its list: a copy of a document would free what
        // its list names, sources and other copies.
        copies.forEachCopy([root](TOrnXmlNode* copy) {
            if (copy != root) {
                copy->mChildren.clear();
                delete copy;
            }
        });
        root->mChildren.clear();
        delete root;
        throw;
    }
    return root;
}

TOrnXmlNode* TOrnXmlNode::cloneInto(TOrnXmlNode* parent) const
{
    if (isNull() || !parent || parent->isNull())
        return &null;
    TOrnXmlNode* const copy = clone();
    // A copy is in no tree, so only a caller's addChild() can refuse it, or throw; it
    // would be left to no one.
    auto discard = [copy] {
        copy->destroyChildren();
        delete copy;
    };
    bool attached = false;
    try {
        attached = parent->appendChild(copy);
    } catch (...) {
        discard();
        throw;
    }
    if (!attached) {
        discard();
        return &null;
    }
    return copy;
}
