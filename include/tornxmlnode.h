#ifndef ORNXML_TORNXMLNODE_H
#define ORNXML_TORNXMLNODE_H

#include <QList>
#include <QRegularExpression>
#include <QString>

#include "ornxml_export.h"

class QIODevice;
class QTextStream;
class TOrnDomFilter;
class TOrnXmlNodeIterator;

/// The base class of every node of a document tree; used by itself it is a plain
/// container node, typically the document node that read() fills.
///
/// Ownership: no node owns another. Whoever creates a node owns it, and the nodes
/// that read() creates belong to its caller. Deleting a node deletes none of its
/// children and leaves its parent's child list as it was, so detach a node first
/// while its parent stays in use, or free a whole tree with destroyChildren().
///
/// Absence is never a 0 pointer: lookups that find nothing, and parent() of a node
/// without a parent, give &TOrnXmlNode::null; missing texts are null strings.
///
/// A tree, with the iterators and filters that walk it, is used by one thread at a
/// time. Different trees may be used on different threads at once.
class ORNXML_EXPORT TOrnXmlNode
{
public:
    /// A plain node. When \a parent is given the node attaches itself as the
    /// parent's last child through the parent's addChild().
    TOrnXmlNode(TOrnXmlNode* parent = nullptr);
    /// Copies the parent pointer and the child list: the copy is in no parent's
    /// list, and it lists the same child nodes, which still name the source as parent.
    TOrnXmlNode(const TOrnXmlNode& other);
    TOrnXmlNode& operator=(const TOrnXmlNode& other);

    // The order of the virtual operations below is the class's binary layout:
    // never reorder them, and add new ones only behind the last.

    /// Deletes nothing but the node's own child list.
    virtual ~TOrnXmlNode();
    /// 1 for a plain node (2 for an element, 3 for a character data node).
    virtual int type();
    /// "__node__" for a plain node.
    virtual QString name() const;
    /// The first child of the walk children(name, filter) at or after the raw
    /// position \a index (counted before the filter), or &null. On a plain node
    /// name and filter do not apply and \a index counts in the child list.
    virtual TOrnXmlNode* child(const QString& name, const TOrnDomFilter& filter, long index);
    /// child(name, filter, 0): the first child that name and filter admit, or &null.
    virtual TOrnXmlNode* findChild(const QString& name, const TOrnDomFilter& filter);
    /// A null string: a plain node has no attributes.
    virtual QString attribute(const QString& name) const;
    /// Appends \a child to the child list and returns its position. Does not set
    /// the child's parent and checks for neither 0 nor duplicates. Constant time.
    virtual int addChild(TOrnXmlNode* child);
    /// The texts of the direct character data children joined in document order,
    /// or a null string when there are none. Deeper levels are not visited.
    virtual QString data();
    /// Takes the child that findChild(name, filter) finds out of this node (every
    /// entry of it, keeping an element's index in step) and gives it &null as its
    /// parent. Returns it, or &null when nothing matches. Destroys nothing.
    /// Costs one pass over the child list.
    virtual TOrnXmlNode* detach(const QString& name, const TOrnDomFilter& filter);
    /// Writes the node's children as XML text; always true. See write().
    virtual bool output(QTextStream& stream);

    /// The parent, or &null for a node without one; never 0.
    TOrnXmlNode* parent() const;
    /// Stores the pointer and nothing else: no child list changes.
    void setParent(TOrnXmlNode* parent);
    /// The number of entries in the child list; a pointer listed twice counts twice.
    int childCount();
    /// False only for the null node.
    operator bool();
    /// True only for the null node.
    bool isNull();

    /// Reads an XML document from the device's current position to its end and adds
    /// its document element as the last child of this node. The device must be open
    /// for reading; it is neither opened, rewound nor closed. The document is always
    /// decoded as UTF-8, whatever its declaration says.
    /// Returns true when the input was a well-formed document and every read of the
    /// device succeeded. On false, the nodes built up to the error stay in the tree.
    bool read(QIODevice& device);
    /// As read(QIODevice&); on failure also gives the parser's message and the line
    /// (from 1) and column (from 0) where it stopped. Any pointer may be 0.
    bool read(QIODevice& device, QString* errorMessage, int* errorLine = nullptr,
              int* errorColumn = nullptr);
    /// Reads from the stream's device, bypassing the stream's decoding; a stream on a
    /// QString gives the rest of that string, as UTF-8. A stream with neither adds
    /// nothing and returns false.
    bool read(QTextStream& stream);

    /// Writes "<?xml version='1.0' encoding='utf-8' ?>", a line feed, then this node
    /// as XML text in UTF-8. The bytes go to the stream as Latin-1 characters, so the
    /// stream must use the Latin-1 encoding for the device to receive UTF-8; or use
    /// write(QIODevice&). Returns true; the stream's state is not looked at.
    bool write(QTextStream& stream);
    /// Writes the same bytes as write(QTextStream&) on a Latin-1 stream. Returns false
    /// when the device refused any of them.
    bool write(QIODevice& device);
    /// Deletes every node below this one (each once, even when listed twice), without
    /// recursion, and leaves this node without children. Meant for trees in which
    /// every node has one parent, such as those that read() builds.
    void destroyChildren();

    /// An iterator at the first child that \a name (a null string: all names) and
    /// \a filter admit. On an element it walks the children-by-name index; on a plain
    /// node every child in document order, name and filter not applying.
    TOrnXmlNodeIterator children(const QString& name, const TOrnDomFilter& filter);
    /// The end iterator; every iterator at its end equals it.
    TOrnXmlNodeIterator endChildren();

    /// Follows a dotted path of child names, each optionally with conditions in
    /// parentheses ("section.font(size=10)"), preferring at each step the child whose
    /// attribute "platform" is "win32", else the first child without that attribute.
    /// Returns the node selected, or &null when a step selects nothing or the path is
    /// empty; never 0.
    TOrnXmlNode* platformChild(const QString& search);
    /// data() of platformChild(search): a null string when nothing is selected.
    QString platformChildData(const QString& search);

    /// The null node, handed out wherever there is no node to give.
    static TOrnXmlNode null;

protected:
    static QRegularExpression sReSearch;

    TOrnXmlNode* mParent;
    QList<TOrnXmlNode*> mChildren;

private:
    friend class TOrnXmlNodeIterator;
    friend struct OrnXmlTreeAccess;
};

#endif // ORNXML_TORNXMLNODE_H
