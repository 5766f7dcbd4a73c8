// SPDX-License-Identifier: MIT
#include <cstddef>
#include <cstring>
#include <new>
#include <typeinfo>
#include <vector>

#include "prefetch_p.h"
#include "tornxmldata.h"
#include "tornxmldocument.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tree/treeaccess_p.h"

namespace {

// Marks a node as already collected, so that it is deleted once however often it is
// listed; its parent pointer is free for the mark since the node is about to go. Only
// the address is used, and a char needs no construction at load time.
char sCollectedMark;
TOrnXmlNode* collectedMark()
{
    return reinterpret_cast<TOrnXmlNode*>(&sCollectedMark);
}

// Qt's containers and strings, in Qt 5 as in Qt 6, begin with the pointer to their
// shared block: reference count, then the map's root or the string's characters. Read as
// bytes, it costs no call and no detach; it is only ever prefetched, never followed.
template <class Container> const void* sharedBlock(const Container& container)
{
    static_assert(sizeof(Container) >= sizeof(void*), "a Qt container begins with its block");
    const void* block;
    std::memcpy(&block, static_cast<const void*>(&container), sizeof block);
    return block;
}

// The blocks that deleting node will touch beyond the node itself: its maps and its
// text, the child list having been fetched with the node's entry. Only for the classes
// the reader makes; a caller's subclass may lay out its fields as it likes, and is simply
// not fetched ahead. The type_info objects are compared by address, not by name: a
// string comparison for every data node would cost more than the fetches save.
inline void prefetchBlocks(const TOrnXmlNode* node)
{
    const std::type_info* type = &typeid(*node);
    if (type == &typeid(TOrnXmlElement)) {
        const auto* element = static_cast<const TOrnXmlElement*>(node);
        OrnXmlPrefetch(sharedBlock(OrnXmlTreeAccess::attributes(element)));
        OrnXmlPrefetch(sharedBlock(OrnXmlTreeAccess::index(const_cast<TOrnXmlElement*>(element))));
    } else if (type == &typeid(TOrnXmlData)) {
        OrnXmlPrefetch(sharedBlock(OrnXmlTreeAccess::text(static_cast<const TOrnXmlData*>(node))));
    }
}

// glibc sets small freed blocks aside and merges them with their free neighbours only
// when a large block is asked for next. A large tree would leave millions of them to be
// merged at once, long after they have left the cache, which doubled the time it takes
// to free one. A large request every so many nodes has them merged while they are still
// cached; to any other allocator it is one more allocation among thousands.
constexpr std::size_t kMergeEvery = 1024;
// Above the sizes glibc keeps in its per-thread cache, which would answer the request
// without looking at the freed blocks at all.
constexpr std::size_t kLargeRequest = 2048;

// Freeing a large tree waits on memory more than it computes, so what is needed next is
// fetched ahead: while collecting, the entries that far down the stack (a node, then,
// once it has arrived, its child list); while deleting, the nodes that far ahead in the
// list.
constexpr std::size_t kStackNodeAhead = 4;
constexpr std::size_t kStackListAhead = 2;
constexpr std::size_t kNodeAhead = 16;
constexpr std::size_t kListAhead = 8;
constexpr std::size_t kBlocksAhead = 8;

} // namespace

void TOrnXmlNode::destroyChildren()
{
    // The null node has nothing below it, and its own fields are borrowed for the mark
    // below: on the node that every thread reads, even a store that is undone is a race.
    if (this == &null)
        return;
    TOrnXmlNode* const collected = collectedMark();
    // Collect first, delete afterwards: a node listed twice must not be read after it
    // was deleted. An explicit stack keeps deep trees off the call stack.
    TOrnXmlNode* const ownParent = mParent;
    mParent = collected; // a child that lists this node again must not collect it
    std::vector<TOrnXmlNode*> doomed;
    std::vector<TOrnXmlNode*> pending(mChildren.cbegin(), mChildren.cend());
    while (!pending.empty()) {
        TOrnXmlNode* node = pending.back();
        pending.pop_back();
        // The nodes next to be taken off the stack, and then their child lists: nothing
        // is deleted yet, so every entry is a live node (or 0, or the null node).
        const std::size_t waiting = pending.size();
        if (waiting >= kStackNodeAhead)
            OrnXmlPrefetch(pending[waiting - kStackNodeAhead]);
        if (waiting >= kStackListAhead) {
            const TOrnXmlNode* soon = pending[waiting - kStackListAhead];
            if (soon && !soon->mChildren.isEmpty())
                OrnXmlPrefetch(&soon->mChildren.constFirst());
        }
        if (!node || node == &null || node->mParent == collected)
            continue;
        node->mParent = collected;
        doomed.push_back(node);
        // A document frees what is below it when it is deleted: collected here too, that
        // would be deleted twice.
        if (typeid(*node) == typeid(TOrnXmlDocument))
            continue;
        // Through const iterators: a non-const begin() would detach, which allocates
        // for an empty list.
        const auto first = node->mChildren.cbegin();
        const auto last = node->mChildren.cend();
        for (auto child = first; child != last; ++child)
            OrnXmlPrefetch(*child);
        pending.insert(pending.end(), first, last);
    }
    mParent = ownParent;
    mChildren.clear();
    if (type() == ElementNode)
        if (auto* element = dynamic_cast<TOrnXmlElement*>(this))
            OrnXmlTreeAccess::index(element).clear();
    const std::size_t count = doomed.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kNodeAhead < count)
            OrnXmlPrefetch(doomed[i + kNodeAhead]);
        if (i + kListAhead < count && !doomed[i + kListAhead]->mChildren.isEmpty())
            OrnXmlPrefetch(&doomed[i + kListAhead]->mChildren.constFirst());
        if (i + kBlocksAhead < count)
            prefetchBlocks(doomed[i + kBlocksAhead]);
        TOrnXmlNode* node = doomed[i];
        // A destructor of a caller's subclass may ask for parent(): give it a real node.
        node->mParent = &null;
        delete node;
        if ((i + 1) % kMergeEvery == 0) {
            // volatile: the request must be made, not optimised away as unused. Short of
            // memory it is simply not made.
            void* volatile block = ::operator new(kLargeRequest, std::nothrow);
            ::operator delete(block);
        }
    }
}
