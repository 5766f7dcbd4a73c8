#include <vector>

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

} // namespace

void TOrnXmlNode::destroyChildren()
{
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
        if (!node || node == &null || node->mParent == collected)
            continue;
        node->mParent = collected;
        doomed.push_back(node);
        pending.insert(pending.end(), node->mChildren.cbegin(), node->mChildren.cend());
    }
    mParent = ownParent;
    mChildren.clear();
    if (type() == 2)
        if (auto* element = dynamic_cast<TOrnXmlElement*>(this))
            OrnXmlTreeAccess::index(element).clear();
    for (TOrnXmlNode* node : doomed) {
        // A destructor of a caller's subclass may ask for parent(): give it a real node.
        node->mParent = &null;
        delete node;
    }
}
