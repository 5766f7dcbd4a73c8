// SPDX-License-Identifier: MIT
#ifndef ORNXML_EDITING_P_H
#define ORNXML_EDITING_P_H

#include <QList>
#include <QMap>
#include <QString>

class TOrnXmlNode;

// The upkeep of an element's index of children by name (child name to ascending
// positions in its child list) as children move: what addChild() would have built from
// the list as it is afterwards. Every change goes through QMap's and QList's own
// non-const calls, so an index shared with another element (the reader gives siblings
// of one shape one index) is copied before it changes, never changed for both.
namespace OrnXmlIndex {

using Index = QMap<QString, QList<long>>;

// The index of \a node when it is an element (of the library's class or a caller's
// subclass, whatever its type() says: the index is there to be kept), else 0. \a node
// may be 0.
Index* of(TOrnXmlNode* node);

// Files \a position under \a name, among the positions there in ascending order.
void file(Index& index, const QString& name, long position);

// Moves every position at or after \a position up by one, to make room for an entry
// inserted there.
void makeRoom(Index& index, long position);

// The entries at \a removed (ascending positions) have left the child list: those
// positions go, every later one moves down by the number removed before it, and a
// name left without positions leaves the index.
void remove(Index& index, const QList<long>& removed);

} // namespace OrnXmlIndex

#endif // ORNXML_EDITING_P_H
