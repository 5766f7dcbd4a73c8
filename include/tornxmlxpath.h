// SPDX-License-Identifier: MIT
#ifndef ORNXML_TORNXMLXPATH_H
#define ORNXML_TORNXMLXPATH_H

#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

#include "ornxml_export.h"

class TOrnXmlNode;
class TOrnXmlXPathPrivate;

/// An XPath 1.0 expression, compiled once and evaluated over any number of trees.
///
/// \ornxmlbox{tornxmlxpath.h}
///
/// The whole of XPath 1.0 but the namespace axis: every other axis, every node test,
/// predicates, every operator and the core function library, with XPath's own
/// conversions and number formatting.
///
/// How the tree looks to an expression:
/// - The root node is the topmost node above the context node (through parent()). When
///   that is a plain node (a TOrnXmlDocument, or the node read() filled), it is the root
///   and its children are the root's children; otherwise (a tree without a plain node
///   on top) the root stands above it as a node of its own, which selectNodes() leaves
///   out.
/// - Plain nodes further down are looked through: their children count as children of
///   the node above.
/// - A TOrnXmlData is a text node, and adjacent data nodes of one child list are one text
///   node, which selectNodes() gives as the first of them. A run of empty data nodes is
///   no node at all. Comments (TOrnXmlComment) and processing instructions
///   (TOrnXmlProcessingInstruction) are found when the tree holds them (a read with
///   KeepComments or KeepProcessingInstructions).
/// - Attributes are nodes inside the evaluation, in ascending order of name; `xmlns` and
///   `xmlns:*` attributes are namespace declarations, not attributes. selectNodes()
///   leaves attributes out, selectValues() gives their values.
/// - Names are matched as written, prefixes included: `a:b` selects elements named
///   "a:b", `a:*` those whose name starts with "a:". A prefix given to bindNamespace()
///   matches by namespace instead: `p:b` then selects the elements and attributes named
///   "b" whose prefix is declared (`xmlns:q="uri"`, or `xmlns="uri"` for an element
///   without a prefix) as the bound URI. namespace-uri() always resolves declarations.
/// - id() selects the elements whose `xml:id` attribute is one of the given tokens: a tree
///   keeps no DTD, so no other attribute has the type ID.
/// - The parent axis follows parent(), as read() and the node constructors set it.
///
/// A compiled expression is never changed by an evaluation: one object may be used from
/// several threads at once on different trees. Copies share the compiled form; binding
/// a namespace or a variable changes only the copy it is called on.
///
/// Cost: compiling is linear in the expression, whose nesting (parentheses, predicates,
/// function arguments, comparisons) is refused beyond 100 levels. Evaluating walks the
/// tree without recursion, however deep it is, and costs time about linear in the nodes
/// each step visits; node-sets are put in document order with one numbering of the tree,
/// made once per evaluation when a step needs it. Evaluation of a deep expression
/// recurses once per level of nesting.
class ORNXML_EXPORT TOrnXmlXPath
{
public:
    /// Compiles \a expression. A syntax error, an unknown function, a wrong number of
    /// arguments or a node-set expected where the expression cannot give one makes the
    /// expression invalid: isValid() is false, and every evaluation gives nothing.
    explicit TOrnXmlXPath(const QString& expression);
    /// Shares the compiled form: constant time.
    TOrnXmlXPath(const TOrnXmlXPath& other);
    /// Shares the compiled form of \a other, and takes its bindings.
    TOrnXmlXPath& operator=(const TOrnXmlXPath& other);
    ~TOrnXmlXPath();

    /// Whether the expression compiled.
    bool isValid() const;
    /// Why the expression did not compile, as "expected ')'" or "unknown function
    /// 'foo'"; a null string when it compiled.
    QString errorString() const;
    /// Where in the expression the error lies, counted in UTF-16 units from 0; -1 when
    /// it compiled.
    int errorOffset() const;

    /// Makes \a prefix in names of the expression (`prefix:name`, `prefix:*`) match by
    /// namespace \a uri, as declared in the tree; a second call for one prefix replaces
    /// the first. Unbound prefixes still match as written; an empty \a prefix makes element
    /// names without a prefix match by \a uri as the default namespace.
    void bindNamespace(const QString& prefix, const QString& uri);
    /// Gives `$name` the string \a value; a second call for one name replaces the first.
    /// An expression that refers to a variable that is not bound evaluates to nothing:
    /// empty lists, and a null string from evaluate().
    void bindVariable(const QString& name, const QString& value);

    /// The nodes of the node-set that the expression gives for \a context, in document
    /// order, each once: elements, text nodes (the first data node of each), comments,
    /// instructions, and the root when it is a plain node. Attributes and a root that
    /// stands above the tree are left out. Empty when the result is no node-set, when
    /// the expression is invalid, and when \a context is 0 or the null node. The nodes
    /// belong to the tree.
    QList<TOrnXmlNode*> selectNodes(const TOrnXmlNode* context) const;
    /// The first node that selectNodes() gives for \a context, or &TOrnXmlNode::null
    /// when it gives none; never 0, so that a lookup that finds nothing may be followed
    /// by the node's own calls (see TOrnXmlNode::setText()). Evaluates the whole
    /// expression: as selectNodes() costs.
    TOrnXmlNode* selectNode(const TOrnXmlNode* context) const;
    /// The string-value of each node of the node-set that the expression gives, in
    /// document order, attributes included (their values); for a string, number or
    /// boolean result, its one value as string() gives it ("3", "NaN", "true"). Empty
    /// for an empty node-set, an invalid expression, and a 0 or null \a context.
    QStringList selectValues(const TOrnXmlNode* context) const;
    /// XPath's string() of the result: for a node-set the string-value of its first node
    /// in document order, or "" when it is empty. A null string when the expression is
    /// invalid, a variable is unbound, or \a context is 0 or the null node.
    QString evaluate(const TOrnXmlNode* context) const;

private:
    QSharedDataPointer<TOrnXmlXPathPrivate> d;
};

#endif // ORNXML_TORNXMLXPATH_H
