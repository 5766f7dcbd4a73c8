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
    /// An element named \a name that holds \a text in one data child (a TOrnXmlData,
    /// none for an empty \a text), attached to \a parent as the constructor above
    /// attaches it: `new TOrnXmlElement(alias, "family", "monospace")` is
    /// `<family>monospace</family>` as the last child of alias. The data child is made
    /// with new, as read() makes nodes, and is freed with the element by
    /// destroyChildren() of a node above it or by TOrnXmlNode::destroyChild().
    TOrnXmlElement(TOrnXmlNode* parent, const QString& name, const QString& text);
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
    /// The element's name, as given at construction or by setName(); a null string if
    /// none was given.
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

    // childCount() and its const form, which the one above would hide; the reference
    // lists them among TOrnXmlNode's members.
    /// \cond
    using TOrnXmlNode::childCount;
    /// \endcond

    /// Sets or replaces one attribute; the order of attributes is always by name.
    /// One map lookup.
    void setAttribute(const QString& name, const QString& value);
    /// Renames the element. Any name is taken, as the constructor takes it: a null or
    /// empty one too (write() then says the tree cannot be read back). When the parent
    /// is an element, the element's positions move in its index from the old name's
    /// list to the new name's, in ascending order, so lookups by name find it under the
    /// new one; a name that equals the old one (as QString compares them: a null name
    /// equals an empty one) leaves the index as it is. Costs a few map lookups and is
    /// linear in the number of the parent's children of the two names.
    void setName(const QString& name);

    // The const forms of type() and data(), which the overrides above would hide. The
    // reference lists them among TOrnXmlNode's members: a using-declaration is not
    // documented, as Doxygen would list every overload of the name again here.
    /// \cond
    using TOrnXmlNode::data;
    using TOrnXmlNode::type;
    /// \endcond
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

    // Namespaces, worked out at each call from the xmlns attributes in scope: this
    // element's, then its parent's, and so on up while the parent is an element (a
    // plain node, the document for one, ends the scope). Nothing is stored, so a
    // changed attribute or a move shows at the next call. The reader keeps names and
    // attributes as written, prefixes and declarations included.

    /// The part of name() before its first ":", or a null string when it holds none
    /// (an empty string for a name that starts with ":").
    QString prefix() const;
    /// The part of name() after its first ":", or the whole name() when it holds none;
    /// a null string for an element without a name.
    QString localName() const;
    /// The namespace of the element's name: lookupNamespaceUri(prefix()), so the
    /// default namespace for a name without a prefix. A null string when that is
    /// unbound, and for a name that starts with ":". One pass up the ancestors, one
    /// attribute lookup each, ending at the nearest declaration.
    QString namespaceUri() const;
    /// The namespace that \a prefix stands for here: the value of the nearest
    /// attribute "xmlns:prefix", from this element up; for a null or empty \a prefix
    /// the default namespace, from the nearest "xmlns". A null string when no such
    /// declaration is in scope, or when the nearest one is empty (`xmlns=""` undeclares
    /// the default namespace, and those further up no longer apply). The prefix "xml"
    /// is always http://www.w3.org/XML/1998/namespace and "xmlns" always
    /// http://www.w3.org/2000/xmlns/, whatever the attributes say. The cost of
    /// namespaceUri().
    QString lookupNamespaceUri(const QString& prefix) const;
    /// The value of the attribute whose namespace is \a uri and whose local name (the
    /// part after the first ":") is \a localName, or a null string when there is none.
    /// An attribute without a prefix is in no namespace, the default one applying to
    /// elements only: it matches a null or empty \a uri. A prefixed one is in the
    /// namespace lookupNamespaceUri() gives for its prefix here, and matches nothing
    /// when that is unbound. The declarations themselves are in
    /// http://www.w3.org/2000/xmlns/, as the DOM has it: "xmlns:p" with local name "p",
    /// and "xmlns" with local name "xmlns". When several match (two prefixes bound to
    /// one namespace), the first in order of name. One pass over the attributes, and
    /// the ancestor walk of lookupNamespaceUri() for each one of that local name.
    QString attributeNS(const QString& uri, const QString& localName) const;

protected:
    /// Attribute name to value, in ascending order of name.
    QMap<QString, QString> mAttributes;
    /// Child name to the positions in the child list of the children of that name,
    /// ascending. Kept in step by addChild(), detach() and the operations that move
    /// nodes (appendChild() and the others); must match mChildren.
    QMap<QString, QList<long>> mChildIndex;
    /// The element's name.
    QString mName;

private:
    friend struct OrnXmlTreeAccess;
};

#endif // ORNXML_TORNXMLELEMENT_H
