// SPDX-License-Identifier: MIT
#ifndef ORNXML_TORNXMLELEMENT_H
#define ORNXML_TORNXMLELEMENT_H

#include <QList>
#include <QMap>
#include <QString>

#include "ornxml_export.h"
#include "tornxmlnode.h"

/// The node of an XML element: a name, attributes and an index of its children by
/// child name. Like every node it owns none of its children. Attribute and index
/// lookups are searches of sorted maps, logarithmic in their number of keys.
///
/// \ornxmlbox{tornxmlelement.h}
class ORNXML_EXPORT TOrnXmlElement : public TOrnXmlNode
{
public:
    /// An element named \a name; when \a parent is given, it attaches itself as the
    /// parent's last child, after its name is set, so an element parent files it in
    /// its index under that name.
    TOrnXmlElement(TOrnXmlNode* parent = nullptr, const QString& name = QString());
    /// Member-wise: the same parent pointer (without being entered in its list), the
    /// same child nodes, and attributes, index and name as values of its own.
    /// Constant time: the containers are shared until one of the two changes them.
    TOrnXmlElement(const TOrnXmlElement& other);
    /// Member-wise, as the copy constructor; the children of \a other are listed, not
    /// owned, and no parent's list changes.
    TOrnXmlElement& operator=(const TOrnXmlElement& other);

    // Binary layout: the base class's slots, then childCount(const QString&).

    /// Deletes no child, and leaves the parent's list and index as they were.
    ~TOrnXmlElement() override;
    /// Always 2.
    int type() override;
    /// The element's name, fixed at construction; a null string if none was given.
    QString name() const override;
    /// The attribute's value, or a null string when the element has no such
    /// attribute (a present attribute may be empty). One map lookup.
    QString attribute(const QString& name) const override;
    /// Appends \a child and files its position under child->name() in the index
    /// (\a child must not be 0). Returns the position. Takes no ownership and does not
    /// set the child's parent. One map lookup.
    int addChild(TOrnXmlNode* child) override;
    /// The texts of the children filed under "__data__", in document order, or a null
    /// string when there are none. One map lookup, then linear in the text.
    QString data() override;
    /// Writes the element, its attributes in ascending order of name, and its children;
    /// false when that cannot be read back as XML, as write() tells, else true. Without
    /// recursion, linear in the size of the subtree.
    bool output(QTextStream& stream) override;
    /// The number of children named \a name (one map lookup), or of all children
    /// when \a name is a null string. An empty name counts as a name.
    virtual int childCount(const QString& name);

    using TOrnXmlNode::childCount;

    /// Sets or replaces one attribute; the order of attributes is always by name.
    /// One map lookup.
    void setAttribute(const QString& name, const QString& value);

    /// The const forms of type() and data() that the overrides above would hide.
    using TOrnXmlNode::data;
    /// See data().
    using TOrnXmlNode::type;
    /// childCount(name) of a const element, through the virtual call.
    int childCount(const QString& name) const;

    /// Every attribute, name to value, in ascending order of name (the order in which
    /// they are written); empty when there are none. Constant time: the reference is
    /// to the element's own map, valid while the element lives, and it shows later
    /// changes. Copy it before changing the attributes while iterating.
    const QMap<QString, QString>& attributes() const;
    /// Whether the element has the attribute \a name, empty or not. One map lookup.
    bool hasAttribute(const QString& name) const;
    /// Removes the attribute \a name; true when it was there, false (and nothing
    /// changes) when it was not. One map lookup.
    bool removeAttribute(const QString& name);

protected:
    /// Attribute name to value, in ascending order of name.
    QMap<QString, QString> mAttributes;
    /// Child name to the positions in the child list of the children of that name,
    /// ascending. Kept in step by addChild() and detach(); must match mChildren.
    QMap<QString, QList<long>> mChildIndex;
    /// The element's name.
    QString mName;

private:
    friend struct OrnXmlTreeAccess;
};

#endif // ORNXML_TORNXMLELEMENT_H
