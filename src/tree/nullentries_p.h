// SPDX-License-Identifier: MIT
#ifndef ORNXML_NULLENTRIES_P_H
#define ORNXML_NULLENTRIES_P_H

#include <atomic>

// Whether any child list of the process was ever given a 0 entry. Only a caller's own
// addChild(0) stores one, and the nodes have no room for a flag of their own (their layout
// is fixed): while this stays false, childNodes() hands out a list without searching it.
// Relaxed is enough: a list that holds a 0 was filled on the thread that later reads it, or
// handed over with the synchronisation the tree needs anyway.
namespace OrnXmlNullEntries {

extern std::atomic<bool> stored;

inline void note(const void* child)
{
    if (!child && !stored.load(std::memory_order_relaxed))
        stored.store(true, std::memory_order_relaxed);
}

inline bool mayHold()
{
    return stored.load(std::memory_order_relaxed);
}

} // namespace OrnXmlNullEntries

#endif // ORNXML_NULLENTRIES_P_H
