// SPDX-License-Identifier: MIT
#ifndef ORNXML_TORNXMLNODEITERATOR_P_H
#define ORNXML_TORNXMLNODEITERATOR_P_H

#include <QList>
#include <QMap>
#include <QString>

#include "torndomfilter.h"

class TOrnXmlElement;
class TOrnXmlNode;

class TOrnXmlNodeIteratorPrivate
{
public:
    using Index = QMap<QString, QList<long>>;
    using IndexEntry = Index::const_iterator;

    QString mName;
    TOrnDomFilter mFilter;
    bool mAllNames = true;
    // The element's index as it was when the walk started: a reference to the same
    // shared data, so taking it costs no copy. The element detaches from it when it
    // changes (or drops it, on assignment or destroyChildren()), but this copy keeps it
    // alive and unchanged, so mNameEntry, which points into it and never into the
    // element's own map, stays valid whatever happens to the element. Only read through
    // const calls: a non-const one would detach it from mNameEntry's data. Empty while
    // the iterator is at its end, so that an end iterator kept around does not make
    // the element copy its index on its next change.
    Index mIndex;
    IndexEntry mNameEntry;
    TOrnXmlNode* mNode = nullptr;
    long mPos = -1;

    // What reset() learnt of mNode: its type code and, for an element, the element.
    // A node's kind never changes, and the walk asks for it at every step.
    int mType = 0;
    TOrnXmlElement* mElement = nullptr;
};

#endif // ORNXML_TORNXMLNODEITERATOR_P_H
