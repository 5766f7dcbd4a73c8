// SPDX-License-Identifier: MIT
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tornxmlprocessinginstruction.h"
#include "tree/treeaccess_p.h"
#include "xpath_p.h"

namespace OrnXPath {
namespace {

// ---- The tree as XPath's data model sees it ----

enum class Raw : unsigned char { Plain, Element, Data, Comment, Instruction };

// Goes by what type() returns, not by the C++ class. A node classed as Element here need not be a
// TOrnXmlElement, so code that needs the concrete class must still cast and deal with a null
// result, as asElement() does.
Raw rawKind(const TOrnXmlNode* node)
{
    switch (node->type()) {
    case TOrnXmlNode::PlainNode:
        return Raw::Plain;
    case TOrnXmlNode::DataNode:
        return Raw::Data;
    case TOrnXmlNode::CommentNode:
        return Raw::Comment;
    case TOrnXmlNode::ProcessingInstructionNode:
        return Raw::Instruction;
    default:
        // A caller's own node class counts as an element, as the writer counts it.
        return Raw::Element;
    }
}

// Raw describes the tree as stored, Kind the model built on it. make() turns Raw::Plain into
// Kind::Root, so a plain node below the top also carries Root for a while. contextFor() and
// parentOf() tell it from the real root by comparing the node with mTop.
enum class Kind : unsigned char { Root, Element, Text, Comment, Instruction, Attribute };

// One node of the model. A text node is the first data node of its run; an attribute is
// its element with the attribute's name and value. owner and index say where a tree node
// stands in its parent's child list, when known (index -1 otherwise).
struct XNode
{
    // For an attribute this is the element that carries it, so the pointer alone does not identify
    // a model node; kind and attrName are needed too.
    const TOrnXmlNode* node = nullptr;
    const TOrnXmlNode* owner = nullptr;
    // Points at the key inside the element's attribute container, and attrValue at the value next
    // to it. Neither is a copy, so an attribute node must not be used after that container has
    // been changed.
    const QString* attrName = nullptr;
    const QString* attrValue = nullptr;
    // For an attribute the number means something else: its place in the element's attribute
    // container, which orderKey() uses to order the attributes of one element.
    int index = -1;
    Kind kind = Kind::Root;

    // Compares attrName by address, which works because both nodes point at the same key in the
    // container. owner and index are left out on purpose: the same node may have been reached with
    // its place known or unknown.
    bool same(const XNode& other) const
    {
        return node == other.node && kind == other.kind && attrName == other.attrName;
    }
};

using NodeSet = std::vector<XNode>;

// The type field says which of the other fields counts; the rest keep their defaults. A node-set
// is expected in document order without duplicates, since conversion to a string takes
// nodes.front() as the first node.
struct Value
{
    Type type = Type::String;
    bool boolean = false;
    double number = 0;
    QString string;
    NodeSet nodes;

    static Value ofBool(bool b)
    {
        Value v;
        v.type = Type::Boolean;
        v.boolean = b;
        return v;
    }
    static Value ofNumber(double n)
    {
        Value v;
        v.type = Type::Number;
        v.number = n;
        return v;
    }
    static Value ofString(QString s)
    {
        Value v;
        v.type = Type::String;
        v.string = std::move(s);
        return v;
    }
    static Value ofNodes(NodeSet n)
    {
        Value v;
        v.type = Type::NodeSet;
        v.nodes = std::move(n);
        return v;
    }
};

// position counts from 1, and size is what last() returns. The defaults make the outermost
// expression see itself as node 1 of 1.
struct Context
{
    XNode node;
    std::size_t position = 1;
    std::size_t size = 1;
};

// The cast only satisfies the accessor's signature. The result refers to the live child list, and
// the walks below keep references into such lists, so the tree must not change during an
// evaluation.
const QList<TOrnXmlNode*>& listOf(const TOrnXmlNode* node)
{
    return OrnXmlTreeAccess::children(const_cast<TOrnXmlNode*>(node));
}

// An exact class match allows a static_cast and spares the common case the dynamic_cast. A derived
// class takes the slower way, and a node that is no TOrnXmlElement gives null, even if rawKind()
// calls it an element.
const TOrnXmlElement* asElement(const TOrnXmlNode* node)
{
    if (typeid(*node) == typeid(TOrnXmlElement))
        return static_cast<const TOrnXmlElement*>(node);
    return dynamic_cast<const TOrnXmlElement*>(node);
}

QString elementName(const TOrnXmlNode* node)
{
    if (typeid(*node) == typeid(TOrnXmlElement))
        return OrnXmlTreeAccess::elementName(static_cast<const TOrnXmlElement*>(node));
    return node->name();
}

QString dataText(const TOrnXmlNode* node)
{
    if (typeid(*node) == typeid(TOrnXmlData))
        return OrnXmlTreeAccess::text(static_cast<const TOrnXmlData*>(node));
    return node->data();
}

// The size test comes first so that at(5) stays in range. "xmlns" and "xmlns:a" are declarations,
// while "xmlnsfoo" has an f at place 5 and is an ordinary attribute.
bool isNamespaceDeclaration(const QString& name)
{
    return name.startsWith(QLatin1String("xmlns")) && (name.size() == 5 || name.at(5) == u':');
}

// Returns a view into the argument, so the string must outlive the result; call() copies it with
// toString() before returning it. "a:b" gives "b", and a name without a colon is given whole.
QStringView localPart(const QString& name)
{
    const auto colon = name.indexOf(u':');
    return colon < 0 ? QStringView(name) : QStringView(name).mid(colon + 1);
}

// A name without a colon gives an empty view, which resolvePrefix() takes as a question about the
// default namespace. Callers that handle attributes must catch that case first, because the
// default namespace does not apply to them.
QStringView prefixPart(const QString& name)
{
    const auto colon = name.indexOf(u':');
    return colon < 0 ? QStringView() : QStringView(name).left(colon);
}

const QString& xmlNamespace()
{
    static const QString uri = QStringLiteral("http://www.w3.org/XML/1998/namespace");
    return uri;
}

// The URI that the declarations in scope at \a node give \a prefix (the default namespace
// for an empty one), or a null string for none.
QString resolvePrefix(const TOrnXmlNode* node, QStringView prefix)
{
    // The xml prefix is bound by definition, so it is answered before the walk and needs no
    // declaration in the tree.
    if (prefix == QLatin1String("xml"))
        return xmlNamespace();
    const QString attribute =
        prefix.isEmpty() ? QStringLiteral("xmlns") : QLatin1String("xmlns:") + prefix.toString();
    // Walks outwards from the node, so the nearest declaration wins. The end of the tree is
    // recognised by isNull() on the parent.
    for (const TOrnXmlNode* n = node; n && !n->isNull(); n = n->parent()) {
        if (const TOrnXmlElement* e = asElement(n)) {
            const auto& attributes = OrnXmlTreeAccess::attributes(e);
            // Finding the declaration ends the search even when its value is empty. In <a
            // xmlns="u"><b xmlns=""/></a> the inner one cancels the outer, so b gets a null string
            // and the walk must not go on to a.
            const auto it = attributes.constFind(attribute);
            if (it != attributes.constEnd())
                return it.value().isEmpty() ? QString() : it.value();
        }
    }
    return QString();
}

bool isXPathSpace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

// Lets the string functions work directly on UTF-16 units when one unit is one character, and pay
// for codePoints() just when surrogates occur.
bool hasSurrogates(const QString& s)
{
    for (QChar c : s) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

// XPath counts characters, not UTF-16 units: strings with surrogate pairs are cut as
// code points.
std::vector<char32_t> codePoints(const QString& s)
{
    std::vector<char32_t> out;
    out.reserve(std::size_t(s.size()));
    // The size's own type: qsizetype in Qt 6, int in Qt 5, whose operator[] takes no other.
    for (decltype(s.size()) i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // A proper pair becomes one entry and the extra increment skips its low half. A surrogate
        // without its partner goes to the other branch and is kept as its own value, so
        // appendCodePoint() can write it back unchanged.
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out.push_back(QChar::surrogateToUcs4(c, s[i + 1]));
            ++i;
        } else {
            out.push_back(c.unicode());
        }
    }
    return out;
}

void appendCodePoint(QString& out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

// Rounds halves towards positive infinity, as XPath does, unlike std::round. From 2^52 upwards a
// double has no fraction, so such values, like NaN and the infinities, are returned as they are.
double xpathRound(double x)
{
    if (std::isnan(x) || std::isinf(x) || std::fabs(x) >= 4503599627370496.0)
        return x;
    // Taking the floor and testing the remainder avoids x + 0.5, which can itself round up for
    // values just below a half. 2.5 has floor 2 and remainder 0.5 and gives 3; -2.5 has floor -3
    // and remainder 0.5 and gives -2.
    double r = std::floor(x);
    if (x - r >= 0.5)
        r += 1;
    // Keeps the sign of a negative value that rounds to zero: -0.3 has floor -1, remainder 0.7,
    // hence 0, and comes back as -0.0. Dividing by the result would otherwise give the wrong
    // infinity.
    if (r == 0 && std::signbit(x))
        return -0.0;
    return r;
}

// Also serves booleans, which arrive as 0 and 1. With NaN on either side the comparisons are false
// except Ne, which is true. The default branch stands for Ge, so op must be one of the six
// comparison operators.
bool compareNumbers(double a, double b, Op op)
{
    switch (op) {
    case Op::Eq:
        return a == b;
    case Op::Ne:
        return a != b;
    case Op::Lt:
        return a < b;
    case Op::Le:
        return a <= b;
    case Op::Gt:
        return a > b;
    default:
        return a >= b;
    }
}

// Gives the operator to use after the operands have changed places: 5 < x is the same as x > 5. Eq
// and Ne are symmetric and come back unchanged.
Op mirror(Op op)
{
    switch (op) {
    case Op::Lt:
        return Op::Gt;
    case Op::Le:
        return Op::Ge;
    case Op::Gt:
        return Op::Lt;
    case Op::Ge:
        return Op::Le;
    default:
        return op;
    }
}

// evalStep() uses this to turn the candidates back into document order once the predicates have
// counted them. Parent yields at most one node, so reversing has no effect there.
bool isReverse(Axis axis)
{
    return axis == Axis::Ancestor || axis == Axis::AncestorOrSelf || axis == Axis::Preceding
           || axis == Axis::PrecedingSibling || axis == Axis::Parent;
}

class Evaluator
{
public:
    // If the top of the tree is not a plain node, nothing in the tree can play the XPath root, so
    // one is made up. mTop then has two roles, told apart by kind: as Kind::Root it is the virtual
    // root, otherwise it is that root's single child. compiled, bindings and the tree are held by
    // reference and must outlive the evaluator.
    Evaluator(const Compiled& compiled, const Bindings& bindings, const TOrnXmlNode* top)
        : mCompiled(compiled), mBindings(bindings), mTop(top),
          mVirtualRoot(rawKind(top) != Raw::Plain)
    {
        if (mVirtualRoot)
            mTopList.append(const_cast<TOrnXmlNode*>(top));
    }

    XNode root() const
    {
        XNode r;
        r.node = mTop;
        r.kind = Kind::Root;
        return r;
    }

    bool isVirtualRoot() const { return mVirtualRoot; }

    // The model node for a node the caller gives: a data node stands for its whole run.
    XNode contextFor(const TOrnXmlNode* node)
    {
        if (node == mTop && !mVirtualRoot)
            return root();
        XNode x = make(node, nullptr, -1);
        if (x.kind == Kind::Root) {
            // A plain node below the top is looked through: it stands for the node above.
            XNode p;
            return parentOf(x, p) ? p : root();
        }
        if (x.kind == Kind::Text) {
            // The caller may hand in a data node from the middle of a run. With data nodes at
            // places 2, 3 and 4 and the node at 4, the index moves back to 2 and that node
            // represents the text. Without this, same() would not recognise it as the text node
            // that the walks deliver.
            locate(x);
            if (x.owner) {
                const auto& list = listOf(x.owner);
                while (x.index > 0 && list[x.index - 1] && rawKind(list[x.index - 1]) == Raw::Data)
                    --x.index;
                x.node = list[x.index];
            }
        }
        return x;
    }

    Value eval(int index, const Context& ctx);

    QString stringValue(const XNode& x);
    QString toString(const Value& v);

private:
    const Expr& expr(int i) const { return mCompiled.exprs[std::size_t(i)]; }

    XNode make(const TOrnXmlNode* node, const TOrnXmlNode* owner, int index) const
    {
        return make(node, owner, index, rawKind(node));
    }

    // Takes the raw kind as an argument because the walks have already asked for it. Callers that
    // do not know the node's place pass a null owner and -1, and locate() fills them in when they
    // are needed.
    static XNode make(const TOrnXmlNode* node, const TOrnXmlNode* owner, int index, Raw raw)
    {
        XNode x;
        x.node = node;
        x.owner = owner;
        x.index = index;
        switch (raw) {
        case Raw::Plain:
            x.kind = Kind::Root;
            break;
        case Raw::Element:
            x.kind = Kind::Element;
            break;
        case Raw::Data:
            x.kind = Kind::Text;
            break;
        case Raw::Comment:
            x.kind = Kind::Comment;
            break;
        case Raw::Instruction:
            x.kind = Kind::Instruction;
            break;
        }
        return x;
    }

    // The kind decides, not just the pointer: for a virtual root the list holds mTop itself, while
    // the same pointer as an element gives the children of mTop.
    const QList<TOrnXmlNode*>& childList(const XNode& parent) const
    {
        if (parent.kind == Kind::Root && mVirtualRoot)
            return mTopList;
        return listOf(parent.node);
    }

    // A null owner is the code for mTopList, which belongs to no tree node. ownerList() translates
    // it back, so the two functions have to agree.
    const TOrnXmlNode* listOwner(const XNode& parent) const
    {
        return parent.kind == Kind::Root && mVirtualRoot ? nullptr : parent.node;
    }

    const QList<TOrnXmlNode*>& ownerList(const TOrnXmlNode* owner) const
    {
        return owner ? listOf(owner) : mTopList;
    }

    // A run made up of empty data nodes is no text node in the model. The scan goes forward only,
    // so i must be the first place of the run.
    static bool runHasText(const QList<TOrnXmlNode*>& list, int i)
    {
        for (; i < list.size() && list[i] && rawKind(list[i]) == Raw::Data; ++i) {
            if (!dataText(list[i]).isEmpty())
                return true;
        }
        return false;
    }

    // Calls f for each child in the list of \a owner from position \a from up to \a end,
    // looking through plain nodes and giving a run of data nodes once. Stops, returning
    // false, when f does.
    template <class F>
    bool forEachInList(const TOrnXmlNode* owner, F&& f, int from = 0, int end = -1)
    {
        struct Frame
        {
            const TOrnXmlNode* owner;
            int i;
            int end;
            bool afterData;
        };
        // The stack grows only where plain nodes are nested, since their children count as
        // children of the owner. Elements are handed to f and not entered.
        QVarLengthArray<Frame, 4> stack;
        {
            const auto& list = ownerList(owner);
            const int stop = end < 0 ? list.size() : std::min(end, int(list.size()));
            // If the walk starts in the middle of a list right after a data node, a data node at
            // from continues a run that is already accounted for and must not be given as a new
            // text node. This is how the siblings after a text node leave out the rest of that
            // text.
            const bool afterData = from > 0 && from <= list.size() && list[from - 1]
                                   && rawKind(list[from - 1]) == Raw::Data;
            stack.append({owner, from, stop, afterData});
        }
        while (!stack.isEmpty()) {
            Frame& top = stack.last();
            if (top.i >= top.end) {
                stack.removeLast();
                // A plain node's end also ends a text run, so data following it in the outer list
                // starts a new text node.
                if (!stack.isEmpty())
                    stack.last().afterData = false;
                continue;
            }
            const auto& list = ownerList(top.owner);
            // The place moves on before anything is pushed. append() may move the stack's storage,
            // after which the reference top must not be touched.
            const int i = top.i++;
            const TOrnXmlNode* child = list[i];
            if (!child) {
                top.afterData = false;
                continue;
            }
            const Raw raw = rawKind(child);
            if (raw == Raw::Data) {
                const bool first = !top.afterData;
                top.afterData = true;
                // The first data node of the run stands for the whole run and is passed on only if
                // some node in the run has text. The later ones are skipped through afterData.
                if (first && runHasText(list, i) && !f(make(child, top.owner, int(i), Raw::Data)))
                    return false;
                continue;
            }
            top.afterData = false;
            if (raw == Raw::Plain) {
                const auto& inner = listOf(child);
                stack.append({child, 0, int(inner.size()), false});
                continue;
            }
            XNode x = make(child, top.owner, int(i), raw);
            if (!f(x))
                return false;
        }
        return true;
    }

    // Other kinds have no children, which counts as a walk that ran to its end, hence true.
    // forEachDescendant() follows the same rule.
    template <class F> bool forEachChild(const XNode& parent, F&& f)
    {
        if (parent.kind != Kind::Root && parent.kind != Kind::Element)
            return true;
        return forEachInList(listOwner(parent), f);
    }

    // Every descendant in document order, without recursion.
    template <class F> bool forEachDescendant(const XNode& parent, F&& f)
    {
        if (parent.kind != Kind::Root && parent.kind != Kind::Element)
            return true;
        struct Frame
        {
            const TOrnXmlNode* owner;
            // The list pointer is kept in the frame so that the owner need not be resolved again
            // for each child. It refers to the live list, which is one more reason why f must not
            // change the tree.
            const QList<TOrnXmlNode*>* list;
            int i;
            bool afterData;
        };
        QVarLengthArray<Frame, 32> stack;
        {
            const TOrnXmlNode* owner = listOwner(parent);
            stack.append({owner, &ownerList(owner), 0, false});
        }
        while (!stack.isEmpty()) {
            Frame& top = stack.last();
            if (top.i >= top.list->size()) {
                stack.removeLast();
                continue;
            }
            const int i = top.i++;
            const TOrnXmlNode* child = (*top.list)[i];
            if (!child) {
                top.afterData = false;
                continue;
            }
            const Raw raw = rawKind(child);
            if (raw == Raw::Data) {
                const bool first = !top.afterData;
                top.afterData = true;
                if (first && runHasText(*top.list, i)
                    && !f(make(child, top.owner, int(i), Raw::Data)))
                    return false;
                continue;
            }
            top.afterData = false;
            // A plain node is entered but not passed to f, so its children turn up as if they
            // stood directly in the surrounding list.
            if (raw == Raw::Plain) {
                stack.append({child, &listOf(child), 0, false});
                continue;
            }
            XNode x = make(child, top.owner, int(i), raw);
            if (!f(x))
                return false;
            // The element's own list is pushed after f has seen the element, which gives document
            // order: a parent, then its subtree, then its next sibling.
            if (raw == Raw::Element) {
                const auto& inner = listOf(child);
                if (!inner.isEmpty())
                    stack.append({child, &inner, 0, false});
            }
        }
        return true;
    }

    // Finds where a tree node stands in its parent's list when that is not known.
    void locate(XNode& x) const
    {
        // A stored place is used only if the list still holds the node there; otherwise it is
        // looked up again. Attributes must not be passed in, because their index counts in a
        // different container.
        if (x.index >= 0) {
            const auto& list = ownerList(x.owner);
            if (x.index < list.size() && list[x.index] == x.node)
                return;
        }
        if (mVirtualRoot && x.node == mTop) {
            x.owner = nullptr;
            x.index = 0;
            return;
        }
        const TOrnXmlNode* parent = x.node->parent();
        // A node without a parent stands in no list. Index -1 tells the sibling walks to stop and
        // stringValue() to use the node's own text alone.
        if (parent->isNull()) {
            x.owner = nullptr;
            x.index = -1;
            return;
        }
        x.owner = parent;
        // This is a linear search through the parent's children, so the walks fill in owner and
        // index themselves and keep it for nodes reached another way, such as through parentOf().
        x.index = int(listOf(parent).indexOf(const_cast<TOrnXmlNode*>(x.node)));
    }

    bool parentOf(const XNode& x, XNode& out) const
    {
        switch (x.kind) {
        // Kind::Root with another node than mTop is a plain node below the top. It goes on to the
        // climb below, which is what contextFor() relies on.
        case Kind::Root:
            if (x.node == mTop)
                return false;
            break;
        case Kind::Attribute:
            // The parent of an attribute is its element, although the attribute is not among that
            // element's children.
            out = make(x.node, nullptr, -1);
            return true;
        default:
            break;
        }
        // mTop in its role as an ordinary node has the virtual root above it. This must be decided
        // before the climb, as mTop has no parent in the tree.
        if (mVirtualRoot && x.node == mTop) {
            out = root();
            return true;
        }
        const TOrnXmlNode* p = x.node->parent();
        // Plain nodes in between are passed over, but the climb stops at mTop even if that is
        // plain, because there it is the document root. For a plain top, an element a, a plain
        // node in a and an element b in that, the parent of b is a.
        while (!p->isNull() && p != mTop && rawKind(p) == Raw::Plain)
            p = p->parent();
        if (p->isNull())
            return false;
        if (p == mTop && !mVirtualRoot) {
            out = root();
            return true;
        }
        out = make(p, nullptr, -1);
        return true;
    }

    // The siblings after (or, in document order, before) a tree node, looking through
    // plain nodes around it.
    template <class F> bool forEachSiblingAfter(XNode x, F&& f)
    {
        if (x.kind == Kind::Root || x.kind == Kind::Attribute)
            return true;
        for (;;) {
            locate(x);
            if (x.index < 0)
                return true;
            // Starts one place after the node, and forEachInList() drops data that still belongs
            // to the node's own run.
            if (!forEachInList(x.owner, f, x.index + 1))
                return false;
            // When the list belongs to a plain node below the top, the siblings go on after that
            // plain node in the next list out. With the list a, P(b, c), d and b as the start, the
            // first round gives c and the second gives d.
            if (!x.owner || x.owner == mTop || rawKind(x.owner) != Raw::Plain)
                return true;
            x = make(x.owner, nullptr, -1);
        }
    }

    template <class F> bool forEachSiblingBefore(XNode x, F&& f)
    {
        if (x.kind == Kind::Root || x.kind == Kind::Attribute)
            return true;
        // The lists are noted from the inside out and then walked from the outermost in, so that f
        // meets the siblings in document order. For the list a, P(b, c), d and c as the start, the
        // outer list gives a, then the list of P gives b.
        QVarLengthArray<std::pair<const TOrnXmlNode*, int>, 4> chain;
        for (;;) {
            locate(x);
            if (x.index < 0)
                break;
            chain.append({x.owner, x.index});
            if (!x.owner || x.owner == mTop || rawKind(x.owner) != Raw::Plain)
                break;
            x = make(x.owner, nullptr, -1);
        }
        for (int i = int(chain.size()) - 1; i >= 0; --i) {
            if (!forEachInList(chain[i].first, f, 0, chain[i].second))
                return false;
        }
        return true;
    }

    template <class F> bool forEachAttribute(const XNode& x, F&& f)
    {
        if (x.kind != Kind::Element)
            return true;
        const TOrnXmlElement* e = asElement(x.node);
        if (!e)
            return true;
        const auto& attributes = OrnXmlTreeAccess::attributes(e);
        int index = 0;
        // index also counts the declarations that are skipped. That does no harm, as orderKey()
        // needs just the relative order of the attributes.
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it, ++index) {
            // In XPath's data model a namespace declaration is not an attribute, so neither @* nor
            // a name test may find one.
            if (isNamespaceDeclaration(it.key()))
                continue;
            XNode a;
            a.node = x.node;
            a.attrName = &it.key();
            a.attrValue = &it.value();
            a.index = index;
            a.kind = Kind::Attribute;
            if (!f(a))
                return false;
        }
        return true;
    }

    // The nodes of \a axis from \a x, in the axis's own order (reverse document order for
    // the reverse axes).
    template <class F> bool forEachOnAxis(const XNode& x, Axis axis, F&& f)
    {
        // The result is false just when f asked to stop; an axis without nodes gives true. f must
        // therefore be called in the axis's own order, since evalStep() ends a walk early once it
        // has enough candidates.
        switch (axis) {
        case Axis::Self:
            return f(x);
        case Axis::Child:
            return forEachChild(x, f);
        case Axis::Descendant:
            return forEachDescendant(x, f);
        case Axis::DescendantOrSelf:
            return f(x) && forEachDescendant(x, f);
        case Axis::Attribute:
            return forEachAttribute(x, f);
        case Axis::Parent: {
            XNode p;
            return !parentOf(x, p) || f(p);
        }
        case Axis::AncestorOrSelf:
            if (!f(x))
                return false;
            [[fallthrough]];
        case Axis::Ancestor: {
            XNode current = x;
            XNode p;
            while (parentOf(current, p)) {
                if (!f(p))
                    return false;
                current = p;
            }
            return true;
        }
        case Axis::FollowingSibling:
            return forEachSiblingAfter(x, f);
        case Axis::PrecedingSibling: {
            // The siblings can be walked forwards only, so they are gathered first and given out
            // backwards. f sees the nearest one first, which is what makes [1] on this axis mean
            // the closest sibling.
            NodeSet before;
            forEachSiblingBefore(x, [&](const XNode& n) {
                before.push_back(n);
                return true;
            });
            for (auto it = before.rbegin(); it != before.rend(); ++it) {
                if (!f(*it))
                    return false;
            }
            return true;
        }
        case Axis::Following: {
            XNode current = x;
            if (x.kind == Kind::Attribute) {
                // The element's content follows its attributes.
                current = make(x.node, nullptr, -1);
                if (!forEachDescendant(current, f))
                    return false;
            }
            // The siblings after the node come first, with their subtrees, then those after its
            // parent, and so on up to the root. The ancestors themselves are left out, because
            // only what follows them is walked.
            auto withDescendants = [&](const XNode& n) { return f(n) && forEachDescendant(n, f); };
            for (;;) {
                if (!forEachSiblingAfter(current, withDescendants))
                    return false;
                XNode p;
                if (!parentOf(current, p))
                    return true;
                current = p;
            }
        }
        case Axis::Preceding: {
            XNode current = x.kind == Kind::Attribute ? make(x.node, nullptr, -1) : x;
            // The chain holds the start node and its ancestors. Walking it from the root down
            // collects, at each level, the earlier siblings with their subtrees, which is document
            // order. Ancestors are not collected, since a node is not among its own earlier
            // siblings.
            NodeSet chain{current};
            XNode p;
            while (parentOf(chain.back(), p))
                chain.push_back(p);
            NodeSet before;
            auto collect = [&](const XNode& n) {
                before.push_back(n);
                return true;
            };
            auto withDescendants = [&](const XNode& n) {
                collect(n);
                return forEachDescendant(n, collect);
            };
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                forEachSiblingBefore(*it, withDescendants);
            // Everything was collected forwards and is now given backwards, nearest node first. f
            // can stop this loop, but the collecting above has been done in full by then.
            for (auto it = before.rbegin(); it != before.rend(); ++it) {
                if (!f(*it))
                    return false;
            }
            return true;
        }
        }
        return true;
    }

    bool nameMatches(const XNode& n, const Step& step, bool attribute) const
    {
        const QString* bound = nullptr;
        // A binding for the step's prefix switches from comparing names as written to comparing
        // namespace URIs. An unprefixed element name may use a binding for the empty prefix, but
        // an unprefixed attribute name is not looked up, because attributes take no default
        // namespace.
        if (!mBindings.namespaces.isEmpty() && (attribute ? !step.prefix.isEmpty() : true)) {
            const auto it = mBindings.namespaces.constFind(step.prefix);
            if (it != mBindings.namespaces.constEnd())
                bound = &it.value();
        }
        if (attribute) {
            const QString& name = *n.attrName;
            // Without a binding the prefix is compared as the document spells it: a:* matches
            // "a:x" but not "ab:x", as the character after the prefix must be the colon. The size
            // test before at() keeps that access in range.
            if (!bound)
                return step.test == Test::PrefixAny
                           ? name.startsWith(step.prefix) && name.size() > step.prefix.size()
                                 && name.at(step.prefix.size()) == u':'
                           : name == step.name;
            const QStringView prefix = prefixPart(name);
            // An attribute without a prefix is in no namespace. Passing the empty prefix on to
            // resolvePrefix() would wrongly give it the default namespace.
            if (prefix.isEmpty())
                return false;
            if (step.test == Test::Name && localPart(name) != step.local)
                return false;
            return resolvePrefix(n.node, prefix) == *bound;
        }
        // Holds the string that name() returns, so the reference declared next stays valid until
        // the function ends. For the exact element class the accessor is used directly.
        QString other;
        const QString& name =
            typeid(*n.node) == typeid(TOrnXmlElement)
                ? OrnXmlTreeAccess::elementName(static_cast<const TOrnXmlElement*>(n.node))
                : (other = n.node->name());
        if (!bound)
            return step.test == Test::PrefixAny
                       ? name.startsWith(step.prefix) && name.size() > step.prefix.size()
                             && name.at(step.prefix.size()) == u':'
                       : name == step.name;
        if (step.test == Test::Name && localPart(name) != step.local)
            return false;
        // Resolves the prefix used in the document from the element's own place, so the document
        // and the expression may use different prefixes for the same URI.
        return resolvePrefix(n.node, prefixPart(name)) == *bound;
    }

    bool matches(const XNode& n, const Step& step, Axis axis) const
    {
        // The star and the name tests look for attributes on the attribute axis and for elements
        // elsewhere, so child::* leaves out text, comments and instructions.
        const Kind principal = axis == Axis::Attribute ? Kind::Attribute : Kind::Element;
        switch (step.test) {
        case Test::AnyNode:
            return true;
        case Test::Text:
            return n.kind == Kind::Text;
        case Test::Comment:
            return n.kind == Kind::Comment;
        case Test::Instruction:
            if (n.kind != Kind::Instruction)
                return false;
            return !step.hasTarget || instructionTarget(n.node) == step.name;
        case Test::AnyName:
            return n.kind == principal;
        case Test::Name:
        case Test::PrefixAny:
            return n.kind == principal && nameMatches(n, step, principal == Kind::Attribute);
        }
        return false;
    }

    static QString instructionTarget(const TOrnXmlNode* node)
    {
        // The type a node reports does not guarantee its class, so the cast may fail; the target
        // is then a null string.
        const auto* pi = dynamic_cast<const TOrnXmlProcessingInstruction*>(node);
        return pi ? pi->target() : QString();
    }

    // ---- Document order ----

    void buildOrder()
    {
        // The numbering visits the whole tree, so it is done at most once and only when
        // sortUnique() has something to sort. The numbers are not refreshed, so they hold only as
        // long as the tree stays the same.
        if (mOrdered)
            return;
        mOrdered = true;
        quint32 counter = 0;
        // Number 0 is reserved for the virtual root, which orderKey() reports as 0. If the top
        // node were also 0, sortUnique() would take the two for duplicates and drop one.
        if (mVirtualRoot)
            ++counter;
        mOrder.insert(mTop, counter++);
        QVarLengthArray<std::pair<const QList<TOrnXmlNode*>*, int>, 32> stack;
        stack.append({&listOf(mTop), 0});
        while (!stack.isEmpty()) {
            auto& top = stack.last();
            if (top.second >= top.first->size()) {
                stack.removeLast();
                continue;
            }
            const TOrnXmlNode* child = (*top.first)[top.second++];
            if (!child)
                continue;
            if (mOrder.contains(child))
                continue; // listed twice: its first place counts
            mOrder.insert(child, counter++);
            const Raw raw = rawKind(child);
            if (raw == Raw::Element || raw == Raw::Plain) {
                const auto& inner = listOf(child);
                if (!inner.isEmpty())
                    stack.append({&inner, 0});
            }
        }
    }

    quint64 orderKey(const XNode& x) const
    {
        if (x.kind == Kind::Root)
            return 0;
        const quint32 order = mOrder.value(x.node, std::numeric_limits<quint32>::max());
        // The node's number fills the upper 32 bits and the attribute's place plus one the lower.
        // An element numbered 7 has lower part 0, its attribute with index 2 has 3, and its first
        // child starts at 8 in the upper part. So an element comes before its attributes, and
        // those before its content.
        const quint32 sub = x.kind == Kind::Attribute ? quint32(x.index) + 1 : 0;
        return (quint64(order) << 32) | sub;
    }

    void sortUnique(NodeSet& nodes)
    {
        if (nodes.size() < 2)
            return;
        buildOrder();
        std::vector<std::pair<quint64, std::size_t>> keys;
        keys.reserve(nodes.size());
        bool ordered = true;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            keys.emplace_back(orderKey(nodes[i]), i);
            // Equal keys count as out of order too, because a duplicate has to go through the
            // removal below. A set that is strictly ascending is left untouched.
            if (i > 0 && keys[i - 1].first >= keys[i].first)
                ordered = false;
        }
        if (ordered)
            return;
        // Pairs with the same key are ordered by their place in the input, so the first occurrence
        // is the one that is kept.
        std::sort(keys.begin(), keys.end());
        NodeSet out;
        out.reserve(nodes.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0 && keys[i].first == keys[i - 1].first)
                continue;
            out.push_back(nodes[keys[i].second]);
        }
        nodes.swap(out);
    }

    // ---- Steps and predicates ----

    NodeSet evalPath(const Expr& e, const Context& ctx);
    void evalStep(const NodeSet& in, const Step& step, Axis axis, NodeSet& out);
    void applyPredicates(NodeSet& nodes, const std::vector<int>& predicates);

    bool predicateHolds(int predicate, const Context& ctx)
    {
        // The type found when the expression was compiled decides the meaning: a number is
        // compared with the position, so [last()] holds for the last node only. Other types are
        // converted to a boolean.
        const Expr& p = expr(predicate);
        if (p.type == Type::Number)
            return toNumber(eval(predicate, ctx)) == double(ctx.position);
        return toBoolean(predicate, ctx);
    }

    // Whether no node of the (ordered) set is an ancestor of the next one; a walk up of at
    // most 64 levels decides, and beyond that the answer is no.
    bool disjoint(const NodeSet& nodes) const
    {
        // Looking at neighbours is enough in an ordered set. If one node holds a later one,
        // whatever stands between them is inside it too, including the very next node.
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            const XNode& before = nodes[i - 1];
            if (before.kind == Kind::Root)
                return false;
            if (before.kind != Kind::Element)
                continue;
            XNode current = nodes[i];
            XNode p;
            int steps = 0;
            while (parentOf(current, p)) {
                if (p.same(before) || ++steps > 64)
                    return false;
                current = p;
            }
        }
        return true;
    }

    bool isDescendantOf(const XNode& x, const XNode& ancestor) const
    {
        XNode current = x;
        XNode p;
        while (parentOf(current, p)) {
            if (p.same(ancestor))
                return true;
            current = p;
        }
        return false;
    }

    // ---- Conversions ----

    QString toStringImpl(const Value& v)
    {
        switch (v.type) {
        case Type::String:
            return v.string;
        case Type::Number:
            return numberToString(v.number);
        case Type::Boolean:
            return v.boolean ? QStringLiteral("true") : QStringLiteral("false");
        case Type::NodeSet:
            // Only the first node counts, which is the first in document order provided the set
            // was kept sorted.
            return v.nodes.empty() ? QString(QLatin1String("")) : stringValue(v.nodes.front());
        }
        return QString();
    }

    double toNumber(const Value& v)
    {
        switch (v.type) {
        case Type::Number:
            return v.number;
        case Type::Boolean:
            return v.boolean ? 1 : 0;
        // Strings and node-sets both go through their text, so a node-set becomes the number
        // written in its first node.
        default:
            return stringToNumber(toString(v));
        }
    }

    static bool toBoolean(const Value& v)
    {
        // A string is true if it has any characters, so "false" and "0" are both true. A node-set
        // is true if it has a node, whatever that node contains. NaN and zero are false.
        switch (v.type) {
        case Type::Boolean:
            return v.boolean;
        case Type::Number:
            return v.number != 0 && !std::isnan(v.number);
        case Type::String:
            return !v.string.isEmpty();
        case Type::NodeSet:
            return !v.nodes.empty();
        }
        return false;
    }

    bool toBoolean(int index, const Context& ctx) { return toBoolean(eval(index, ctx)); }

    bool compare(const Value& a, const Value& b, Op op);
    bool compareAtom(const QString& s, const Value& other, Op op);
    bool compareFast(const Expr& e, const Context& ctx, bool& result);
    Value call(const Expr& e, const Context& ctx);
    XNode firstOrContext(const Expr& e, const Context& ctx, bool& found);
    NodeSet idLookup(const Value& v);

    const Compiled& mCompiled;
    const Bindings& mBindings;
    const TOrnXmlNode* mTop;
    bool mVirtualRoot;
    QList<TOrnXmlNode*> mTopList;
    QHash<const TOrnXmlNode*, quint32> mOrder;
    bool mOrdered = false;
};

QString Evaluator::stringValue(const XNode& x)
{
    switch (x.kind) {
    case Kind::Attribute:
        return *x.attrValue;
    case Kind::Comment: {
        const auto* c = dynamic_cast<const TOrnXmlComment*>(x.node);
        return c ? c->text() : QString(QLatin1String(""));
    }
    case Kind::Instruction: {
        const auto* pi = dynamic_cast<const TOrnXmlProcessingInstruction*>(x.node);
        return pi ? pi->instruction() : QString(QLatin1String(""));
    }
    case Kind::Text: {
        // Finding the place may change owner and index, so it is done on a copy. The text is then
        // joined from this node to the end of its run, which is why a text node has to be the
        // first data node.
        XNode located = x;
        locate(located);
        if (!located.owner && located.index < 0)
            return dataText(x.node);
        const auto& list = ownerList(located.owner);
        QString out = dataText(list[located.index]);
        for (int i = located.index + 1; i < list.size() && list[i] && rawKind(list[i]) == Raw::Data;
             ++i)
            out += dataText(list[i]);
        return out;
    }
    case Kind::Root:
    case Kind::Element: {
        // The common element holding one run of text shares that text, without a copy.
        const auto& list = childList(x);
        if (list.size() == 1 && list[0] && rawKind(list[0]) == Raw::Data)
            return dataText(list[0]);
        QString out(QLatin1String(""));
        // Collects the text of the whole subtree in document order with its own stack, so deep
        // trees do not use up the call stack. Comments and instructions match neither branch below
        // and add nothing.
        QVarLengthArray<std::pair<const QList<TOrnXmlNode*>*, int>, 32> stack;
        stack.append({&list, 0});
        while (!stack.isEmpty()) {
            auto& top = stack.last();
            if (top.second >= top.first->size()) {
                stack.removeLast();
                continue;
            }
            const TOrnXmlNode* child = (*top.first)[top.second++];
            if (!child)
                continue;
            const Raw raw = rawKind(child);
            if (raw == Raw::Data) {
                out += dataText(child);
            } else if (raw == Raw::Element || raw == Raw::Plain) {
                const auto& inner = listOf(child);
                if (!inner.isEmpty())
                    stack.append({&inner, 0});
            }
        }
        return out;
    }
    }
    return QString();
}

NodeSet Evaluator::evalPath(const Expr& e, const Context& ctx)
{
    NodeSet current;
    // A path starts from a filter expression, the root or the context node. In (//a)[2]/b the
    // predicate belongs to the filter and counts over the whole set, not per parent, so it is
    // applied here before the first step.
    if (e.hasFilter) {
        Value v = eval(e.args[0], ctx);
        current = std::move(v.nodes);
        applyPredicates(current, e.filterPredicates);
    } else if (e.absolute) {
        current.push_back(root());
    } else {
        current.push_back(ctx.node);
    }
    NodeSet next;
    for (std::size_t s = 0; s < e.steps.size(); ++s) {
        if (current.empty())
            break;
        const Step& step = e.steps[s];
        next.clear();
        // descendant-or-self::node()/child::x is descendant::x when the child step's
        // predicates do not count positions: one walk instead of one per node.
        if (step.axis == Axis::DescendantOrSelf && step.test == Test::AnyNode
            && step.predicates.empty() && s + 1 < e.steps.size()
            && e.steps[s + 1].axis == Axis::Child && e.steps[s + 1].positionFree) {
            // The merge is not valid for //x[1]: there the position counts among the children of
            // each parent, whereas on the descendant axis it would count over the whole subtree.
            // The extra increment then skips the second of the two merged steps.
            evalStep(current, e.steps[s + 1], Axis::Descendant, next);
            ++s;
        } else {
            evalStep(current, step, step.axis, next);
        }
        // The two vectors change roles after each step, so their storage is reused instead of
        // being allocated anew.
        current.swap(next);
    }
    return current;
}

void Evaluator::evalStep(const NodeSet& in, const Step& step, Axis axis, NodeSet& out)
{
    // Expects the input in document order without duplicates and leaves the output so as well. The
    // shortcuts below need several inputs and a step whose predicates ignore positions, because
    // they merge or drop walks and that would change the counting.
    const bool several = in.size() > 1;
    const bool union_ = step.positionFree && several;
    // One input needs no sorting, since its walk is already put into document order. The self and
    // attribute axes keep the order of their inputs.
    bool sorted = !several || axis == Axis::Self || axis == Axis::Attribute;
    NodeSet candidates;
    const std::size_t stopAfter = std::size_t(step.stopAfter);

    // Candidates are gathered in axis order, so position 1 is the nearest node on a reverse axis,
    // and ancestor::*[1] is the parent. Only after the predicates may they be reversed into
    // document order. extra sees a node before the step's test does and can end the walk.
    auto runOne = [&](const XNode& x, auto&& extra) {
        candidates.clear();
        forEachOnAxis(x, axis, [&](const XNode& n) {
            if (!extra(n))
                return false;
            if (!matches(n, step, axis))
                return true;
            candidates.push_back(n);
            // Zero means no limit. Otherwise the walk ends once enough nodes have matched, and
            // that is before the predicates run, so they and last() see no more than these
            // candidates.
            return stopAfter == 0 || candidates.size() < stopAfter;
        });
        applyPredicates(candidates, step.predicates);
        if (isReverse(axis))
            std::reverse(candidates.begin(), candidates.end());
        out.insert(out.end(), candidates.begin(), candidates.end());
    };
    auto noExtra = [](const XNode&) { return true; };

    if (union_ && (axis == Axis::Descendant || axis == Axis::DescendantOrSelf)) {
        // The inputs are in document order: those below an input come right after it, and
        // its walk meets them, so they need no walk of their own, and nothing comes twice.
        std::size_t i = 0;
        while (i < in.size()) {
            // With elements a, b inside a, and c after a as inputs, the walk from a meets b and
            // moves nextInput on to c. The outer loop then continues with c and b gets no walk of
            // its own.
            std::size_t nextInput = i + 1;
            runOne(in[i], [&](const XNode& n) {
                if (nextInput < in.size() && n.same(in[nextInput]))
                    ++nextInput;
                return true;
            });
            i = nextInput;
        }
        return;
    }
    if (union_ && (axis == Axis::Ancestor || axis == Axis::AncestorOrSelf)) {
        // A walk up stops where an earlier one went: above that it is all taken in.
        QSet<const TOrnXmlNode*> seen;
        for (const XNode& x : in) {
            runOne(x, [&](const XNode& n) {
                // An attribute carries its element's pointer. Recording it would mark the element
                // as seen, and the walk would end before taking that element in.
                if (n.kind == Kind::Attribute)
                    return true;
                // Null stands for the root, because a virtual root shares its pointer with the top
                // node and the two must be remembered separately.
                const TOrnXmlNode* key = n.kind == Kind::Root ? nullptr : n.node;
                if (seen.contains(key))
                    return false;
                seen.insert(key);
                return true;
            });
        }
        // Several walks, each ordered by itself, now follow one another, so the whole has to be
        // sorted.
        sortUnique(out);
        return;
    }
    if (union_ && (axis == Axis::FollowingSibling || axis == Axis::PrecedingSibling)) {
        // The siblings after the first node of a parent hold those after the later ones;
        // before the last node, those before the earlier ones.
        QSet<const TOrnXmlNode*> parents;
        const bool forward = axis == Axis::FollowingSibling;
        for (std::size_t k = 0; k < in.size(); ++k) {
            // One walk per parent will do: from its first input forwards, or from its last input
            // backwards, which is why the inputs are taken from the end in that case.
            const XNode& x = in[forward ? k : in.size() - 1 - k];
            XNode p;
            if (x.kind == Kind::Attribute || !parentOf(x, p))
                continue;
            const TOrnXmlNode* key = p.kind == Kind::Root ? nullptr : p.node;
            if (parents.contains(key))
                continue;
            parents.insert(key);
            runOne(x, noExtra);
        }
        // The children of one parent may lie between those of another when the parents are nested,
        // so the parts still need merging into document order.
        sortUnique(out);
        return;
    }
    if (union_ && axis == Axis::Following) {
        // What follows a node-set is what follows the node whose subtree ends first: the
        // first node, or the deepest of those nested in it from the start.
        std::size_t best = 0;
        // For a holding b holding c, best moves from a to b to c, and what follows c includes what
        // follows a and b. The loop stops at the first input outside the current best.
        for (std::size_t k = 1; k < in.size() && in[k].kind != Kind::Attribute; ++k) {
            if (!isDescendantOf(in[k], in[best]))
                break;
            best = k;
        }
        runOne(in[best], noExtra);
        return;
    }
    if (union_ && axis == Axis::Preceding) {
        // What precedes the last node takes in what precedes every earlier one.
        runOne(in.back(), noExtra);
        return;
    }
    // Below inputs that do not hold one another, the results come in document order
    // already: no numbering of the tree is needed to sort them.
    if (!sorted
        && (axis == Axis::Child || axis == Axis::Descendant || axis == Axis::DescendantOrSelf))
        sorted = disjoint(in);
    // Each input gets its own walk and its own count of positions, as XPath requires: child::x[1]
    // gives the first x of each input node.
    for (const XNode& x : in)
        runOne(x, noExtra);
    if (!sorted)
        sortUnique(out);
}

void Evaluator::applyPredicates(NodeSet& nodes, const std::vector<int>& predicates)
{
    for (int predicate : predicates) {
        if (nodes.empty())
            return;
        const Expr& p = expr(predicate);
        // A literal number picks its node directly, without evaluating anything per node. [0],
        // [2.5] and a number beyond the size match no position and leave the set empty.
        if (p.op == Op::Number) {
            const double k = p.number;
            if (k >= 1 && k <= double(nodes.size()) && k == std::floor(k)) {
                // The node is copied first because assign() overwrites the vector it comes from.
                const XNode kept = nodes[std::size_t(k) - 1];
                nodes.assign(1, kept);
            } else {
                nodes.clear();
            }
            continue;
        }
        NodeSet kept;
        Context ctx;
        // Size and positions are taken anew for each predicate, from what the one before left
        // over. x[@a][2] is therefore the second among those x that have the attribute a.
        ctx.size = nodes.size();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            ctx.node = nodes[i];
            ctx.position = i + 1;
            if (predicateHolds(predicate, ctx))
                kept.push_back(nodes[i]);
        }
        nodes.swap(kept);
    }
}

bool Evaluator::compareAtom(const QString& s, const Value& other, Op op)
{
    if (other.type == Type::Number)
        return compareNumbers(stringToNumber(s), other.number, op);
    if (other.type == Type::Boolean)
        return compareNumbers(!s.isEmpty(), other.boolean, op);
    if (op == Op::Eq)
        return s == other.string;
    if (op == Op::Ne)
        return s != other.string;
    // The ordering operators compare numbers even when both sides are text, so "10" < "9" is
    // false. Text that is no number becomes NaN and makes the result false.
    return compareNumbers(stringToNumber(s), stringToNumber(other.string), op);
}

bool Evaluator::compare(const Value& a, const Value& b, Op op)
{
    const bool aNodes = a.type == Type::NodeSet;
    const bool bNodes = b.type == Type::NodeSet;
    if (aNodes && bNodes) {
        if (a.nodes.empty() || b.nodes.empty())
            return false;
        if (op == Op::Eq) {
            // Two node-sets are equal if some pair of their strings is. Hashing one side avoids
            // comparing each node with each other one.
            QSet<QString> strings;
            for (const XNode& x : a.nodes)
                strings.insert(stringValue(x));
            for (const XNode& y : b.nodes) {
                if (strings.contains(stringValue(y)))
                    return true;
            }
            return false;
        }
        if (op == Op::Ne) {
            // Some pair differs unless every string on both sides is the same, so comparing with
            // one string is enough. With "1" and "2" on the left and "1" on the right, the "2"
            // gives true, although Eq would be true for these sets as well.
            const QString first = stringValue(a.nodes.front());
            for (const XNode& x : a.nodes) {
                if (stringValue(x) != first)
                    return true;
            }
            for (const XNode& y : b.nodes) {
                if (stringValue(y) != first)
                    return true;
            }
            return false;
        }
        // Some pair compares true exactly when the extremes do.
        const double inf = std::numeric_limits<double>::infinity();
        // The ranges start inverted. A side without a single number leaves its minimum above its
        // maximum, which the test after the loops turns into false; NaN values are left out since
        // no ordering holds for them.
        double aMin = inf, aMax = -inf, bMin = inf, bMax = -inf;
        for (const XNode& x : a.nodes) {
            const double n = stringToNumber(stringValue(x));
            if (!std::isnan(n)) {
                aMin = std::min(aMin, n);
                aMax = std::max(aMax, n);
            }
        }
        for (const XNode& y : b.nodes) {
            const double n = stringToNumber(stringValue(y));
            if (!std::isnan(n)) {
                bMin = std::min(bMin, n);
                bMax = std::max(bMax, n);
            }
        }
        if (aMin > aMax || bMin > bMax)
            return false;
        // For less-than the smallest left value meets the largest right one, otherwise the
        // reverse. With 3 and 8 against 5, both < and > are true, through 3 < 5 and 8 > 5.
        if (op == Op::Lt || op == Op::Le)
            return compareNumbers(aMin, bMax, op);
        return compareNumbers(aMax, bMin, op);
    }
    if (aNodes || bNodes) {
        const Value& nodes = aNodes ? a : b;
        const Value& other = aNodes ? b : a;
        // The node-set is treated as the left operand from here on, so the operator has to be
        // turned round if it stood on the right.
        const Op oriented = aNodes ? op : mirror(op);
        // Against a boolean the set as a whole is converted, once. This must come before the loop,
        // where an empty set would give false even for a comparison with false().
        if (other.type == Type::Boolean)
            return compareNumbers(!nodes.nodes.empty(), other.boolean, oriented);
        for (const XNode& x : nodes.nodes) {
            if (compareAtom(stringValue(x), other, oriented))
                return true;
        }
        return false;
    }
    // For equality a boolean on either side makes both booleans, otherwise a number makes both
    // numbers, and only two strings are compared as text. The ordering operators skip this and go
    // by number.
    if (op == Op::Eq || op == Op::Ne) {
        if (a.type == Type::Boolean || b.type == Type::Boolean)
            return compareNumbers(toBoolean(a), toBoolean(b), op);
        if (a.type == Type::Number || b.type == Type::Number)
            return compareNumbers(toNumber(a), toNumber(b), op);
        return op == Op::Eq ? a.string == b.string : a.string != b.string;
    }
    return compareNumbers(toNumber(a), toNumber(b), op);
}

// `@name = value`, the most common predicate, compared without building a node-set.
bool Evaluator::compareFast(const Expr& e, const Context& ctx, bool& result)
{
    // Tries the attribute on either side, so 'x' = @a is covered as well. The return value says
    // whether the comparison was dealt with here, and the answer itself is in result; on false the
    // caller evaluates both operands in the usual way.
    for (int side = 0; side < 2; ++side) {
        const Expr& path = expr(e.args[std::size_t(side)]);
        const Expr& other = expr(e.args[std::size_t(1 - side)]);
        if (path.op != Op::Path || path.hasFilter || path.absolute || path.steps.size() != 1
            || other.type == Type::NodeSet || other.type == Type::Boolean)
            continue;
        const Step& step = path.steps[0];
        // A prefixed name may need the namespace bindings, and a namespace declaration must not be
        // found as an attribute. Both are left to the general path, because the plain lookup below
        // would treat them differently.
        if (step.axis != Axis::Attribute || step.test != Test::Name || !step.predicates.empty()
            || !step.prefix.isEmpty() || isNamespaceDeclaration(step.name))
            continue;
        // A missing attribute is an empty node-set, and comparing that with a string or number is
        // false for every operator. @a != 'x' is thus false on an element without a.
        result = false;
        if (ctx.node.kind != Kind::Element)
            return true;
        const TOrnXmlElement* element = asElement(ctx.node.node);
        if (!element)
            return true;
        const auto& attributes = OrnXmlTreeAccess::attributes(element);
        const auto it = attributes.constFind(step.name);
        if (it == attributes.constEnd())
            return true;
        const Value value = eval(e.args[std::size_t(1 - side)], ctx);
        // With the attribute on the right the operator is mirrored: 5 < @n is compared as @n > 5.
        result = compareAtom(it.value(), value, side == 0 ? e.op : mirror(e.op));
        return true;
    }
    return false;
}

XNode Evaluator::firstOrContext(const Expr& e, const Context& ctx, bool& found)
{
    // found separates an empty argument, which has no name to report, from a call without an
    // argument, which means the context node.
    found = true;
    if (e.args.empty())
        return ctx.node;
    Value v = eval(e.args[0], ctx);
    if (v.nodes.empty()) {
        found = false;
        return XNode();
    }
    return v.nodes.front();
}

NodeSet Evaluator::idLookup(const Value& v)
{
    QSet<QString> ids;
    // simplified() turns any stretch of white space into one space, so a string may list several
    // ids. For a node-set the text of each node is split in this way.
    auto addTokens = [&](const QString& s) {
        for (const QString& part : s.simplified().split(u' ', Qt::SkipEmptyParts))
            ids.insert(part);
    };
    if (v.type == Type::NodeSet) {
        for (const XNode& x : v.nodes)
            addTokens(stringValue(x));
    } else {
        addTokens(toString(v));
    }
    NodeSet out;
    if (ids.isEmpty())
        return out;
    static const QString xmlId = QStringLiteral("xml:id");
    // A single walk over the tree yields the elements in document order and each of them once, so
    // the result needs no sorting. Only the attribute spelled xml:id is consulted.
    forEachDescendant(root(), [&](const XNode& n) {
        if (n.kind == Kind::Element) {
            if (const TOrnXmlElement* e = asElement(n.node)) {
                const auto& attributes = OrnXmlTreeAccess::attributes(e);
                const auto it = attributes.constFind(xmlId);
                if (it != attributes.constEnd() && ids.contains(it.value().trimmed()))
                    out.push_back(n);
            }
        }
        return true;
    });
    return out;
}

Value Evaluator::call(const Expr& e, const Context& ctx)
{
    // Arguments are evaluated when a function asks for them, in the caller's context. e.args is
    // indexed without a check, so the compiled expression must carry the right number of arguments
    // for each function.
    auto argString = [&](std::size_t i) { return toString(eval(e.args[i], ctx)); };
    auto argNumber = [&](std::size_t i) { return toNumber(eval(e.args[i], ctx)); };
    auto stringOrContext = [&]() { return e.args.empty() ? stringValue(ctx.node) : argString(0); };
    switch (e.function) {
    case Function::Last:
        return Value::ofNumber(double(ctx.size));
    case Function::Position:
        return Value::ofNumber(double(ctx.position));
    case Function::Count:
        return Value::ofNumber(double(eval(e.args[0], ctx).nodes.size()));
    case Function::Id:
        return Value::ofNodes(idLookup(eval(e.args[0], ctx)));
    case Function::LocalName:
    case Function::Name:
    case Function::NamespaceUri: {
        bool found = false;
        const XNode x = firstOrContext(e, ctx, found);
        QString name;
        if (found && x.kind == Kind::Element)
            name = elementName(x.node);
        else if (found && x.kind == Kind::Attribute)
            name = *x.attrName;
        else if (found && x.kind == Kind::Instruction && e.function != Function::NamespaceUri)
            return Value::ofString(instructionTarget(x.node));
        // Text, comments, the root and an empty argument leave the name null and end here.
        if (name.isNull())
            return Value::ofString(QString(QLatin1String("")));
        if (e.function == Function::Name)
            return Value::ofString(name);
        if (e.function == Function::LocalName)
            return Value::ofString(localPart(name).toString());
        const QStringView prefix = prefixPart(name);
        // An unprefixed attribute is in no namespace, even where a default one is in scope, so
        // resolvePrefix() must not be asked.
        if (x.kind == Kind::Attribute && prefix.isEmpty())
            return Value::ofString(QString(QLatin1String("")));
        QString uri = resolvePrefix(x.node, prefix);
        return Value::ofString(uri.isNull() ? QString(QLatin1String("")) : uri);
    }
    case Function::String:
        return Value::ofString(stringOrContext());
    case Function::Concat: {
        QString out(QLatin1String(""));
        for (std::size_t i = 0; i < e.args.size(); ++i)
            out += argString(i);
        return Value::ofString(out);
    }
    case Function::StartsWith:
        return Value::ofBool(argString(0).startsWith(argString(1)));
    case Function::Contains:
        return Value::ofBool(argString(0).contains(argString(1)));
    case Function::SubstringBefore: {
        const QString s = argString(0);
        const auto at = s.indexOf(argString(1));
        return Value::ofString(at < 0 ? QString(QLatin1String("")) : s.left(at));
    }
    case Function::SubstringAfter: {
        const QString s = argString(0);
        const QString t = argString(1);
        const auto at = s.indexOf(t);
        return Value::ofString(at < 0 ? QString(QLatin1String("")) : s.mid(at + t.size()));
    }
    case Function::Substring: {
        const QString s = argString(0);
        // Both numbers are rounded before they are added. substring("12345", 1.5, 2.6) has first 2
        // and last 2 + 3 = 5, so positions 2 to 4 are taken and the result is "234".
        const double first = xpathRound(argNumber(1));
        const double last = e.args.size() > 2 ? first + xpathRound(argNumber(2))
                                              : std::numeric_limits<double>::infinity();
        QString out(QLatin1String(""));
        // NaN can also arise here from adding opposite infinities. No position compares true with
        // it, so the result is empty.
        if (std::isnan(first) || std::isnan(last))
            return Value::ofString(out);
        // Characters at positions p (from 1) with first <= p < last.
        if (!hasSurrogates(s)) {
            // The bounds are clamped before being converted to int, since last may be infinite.
            // substring("12345", 0, 3) has first 0 and last 3; from becomes 1, and the result is
            // "12", as position 0 uses up part of the length.
            const double from = std::max(first, 1.0);
            const double to = std::min(last, double(s.size()) + 1);
            if (from < to)
                out = s.mid(int(from) - 1, int(to) - int(from));
            return Value::ofString(out);
        }
        const auto points = codePoints(s);
        const double from = std::max(first, 1.0);
        const double to = std::min(last, double(points.size()) + 1);
        for (int p = int(from); double(p) < to; ++p)
            appendCodePoint(out, points[std::size_t(p) - 1]);
        return Value::ofString(out);
    }
    case Function::StringLength: {
        const QString s = stringOrContext();
        return Value::ofNumber(
            double(hasSurrogates(s) ? codePoints(s).size() : std::size_t(s.size())));
    }
    case Function::NormalizeSpace: {
        const QString s = stringOrContext();
        QString out(QLatin1String(""));
        out.reserve(s.size());
        bool pendingSpace = false;
        for (QChar c : s) {
            if (isXPathSpace(c.unicode())) {
                // A space is noted but written only when another character follows, so trailing
                // white space disappears. Leading white space is dropped because out is still
                // empty: "  a  b " becomes "a b".
                pendingSpace = !out.isEmpty();
                continue;
            }
            if (pendingSpace)
                out.append(u' ');
            pendingSpace = false;
            out.append(c);
        }
        return Value::ofString(out);
    }
    case Function::Translate: {
        const auto s = codePoints(argString(0));
        const auto from = codePoints(argString(1));
        const auto to = codePoints(argString(2));
        QString out(QLatin1String(""));
        for (char32_t c : s) {
            // The first occurrence in the second argument counts, and a character without a
            // counterpart in the third is dropped. translate("bar", "abc", "AB") turns b into B
            // and a into A and keeps r, giving "BAr"; a c would vanish.
            const auto it = std::find(from.begin(), from.end(), c);
            if (it == from.end()) {
                appendCodePoint(out, c);
            } else {
                const std::size_t at = std::size_t(it - from.begin());
                if (at < to.size())
                    appendCodePoint(out, to[at]);
            }
        }
        return Value::ofString(out);
    }
    case Function::Boolean:
        return Value::ofBool(toBoolean(e.args[0], ctx));
    case Function::Not:
        return Value::ofBool(!toBoolean(e.args[0], ctx));
    case Function::True:
        return Value::ofBool(true);
    case Function::False:
        return Value::ofBool(false);
    case Function::Lang: {
        const QString wanted = argString(0);
        XNode x = ctx.node;
        if (x.kind == Kind::Attribute)
            x = make(x.node, nullptr, -1);
        static const QString xmlLang = QStringLiteral("xml:lang");
        for (;;) {
            if (x.kind == Kind::Element) {
                if (const TOrnXmlElement* el = asElement(x.node)) {
                    const auto& attributes = OrnXmlTreeAccess::attributes(el);
                    const auto it = attributes.constFind(xmlLang);
                    if (it != attributes.constEnd()) {
                        const QString& lang = it.value();
                        // A match is the same tag or a longer one continuing with a hyphen: "en"
                        // matches "en-US" but not "eng". The size is tested before at() reads the
                        // next character.
                        const bool match =
                            lang.compare(wanted, Qt::CaseInsensitive) == 0
                            || (lang.size() > wanted.size() && lang.at(wanted.size()) == u'-'
                                && lang.startsWith(wanted, Qt::CaseInsensitive));
                        // The nearest xml:lang decides, whether it matches or not; declarations
                        // further out are not considered.
                        return Value::ofBool(match);
                    }
                }
            }
            XNode p;
            if (!parentOf(x, p))
                return Value::ofBool(false);
            x = p;
        }
    }
    case Function::Number:
        return Value::ofNumber(e.args.empty() ? stringToNumber(stringValue(ctx.node))
                                              : argNumber(0));
    case Function::Sum: {
        double sum = 0;
        // The loop's reference to the nodes keeps the temporary Value alive until the loop ends.
        // One node whose text is no number makes the whole sum NaN.
        for (const XNode& x : eval(e.args[0], ctx).nodes)
            sum += stringToNumber(stringValue(x));
        return Value::ofNumber(sum);
    }
    case Function::Floor:
        return Value::ofNumber(std::floor(argNumber(0)));
    case Function::Ceiling:
        return Value::ofNumber(std::ceil(argNumber(0)));
    case Function::Round:
        return Value::ofNumber(xpathRound(argNumber(0)));
    }
    return Value();
}

Value Evaluator::eval(int index, const Context& ctx)
{
    // index selects an entry in the compiled expression table, and operands are again such
    // indexes, so evaluation recurses through the table. Paths, unions and id() return node-sets
    // in document order.
    const Expr& e = expr(index);
    switch (e.op) {
    case Op::Or:
        // Stops at the first true operand, and And at the first false one, so later operands may
        // not be evaluated at all.
        for (int a : e.args) {
            if (toBoolean(a, ctx))
                return Value::ofBool(true);
        }
        return Value::ofBool(false);
    case Op::And:
        for (int a : e.args) {
            if (!toBoolean(a, ctx))
                return Value::ofBool(false);
        }
        return Value::ofBool(true);
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge: {
        bool result = false;
        if (compareFast(e, ctx, result))
            return Value::ofBool(result);
        const Value a = eval(e.args[0], ctx);
        const Value b = eval(e.args[1], ctx);
        return Value::ofBool(compare(a, b, e.op));
    }
    case Op::Arith: {
        // A chain of operators is worked off from left to right, with arithOps[i - 1] standing
        // before operand i: 10 - 3 + 2 becomes 7, then 9.
        double acc = toNumber(eval(e.args[0], ctx));
        for (std::size_t i = 1; i < e.args.size(); ++i) {
            const double v = toNumber(eval(e.args[i], ctx));
            switch (e.arithOps[i - 1]) {
            case ArithOp::Add:
                acc += v;
                break;
            case ArithOp::Sub:
                acc -= v;
                break;
            case ArithOp::Mul:
                acc *= v;
                break;
            case ArithOp::Div:
                acc /= v;
                break;
            case ArithOp::Mod:
                // fmod gives the result the sign of the dividend, as XPath's mod does: -5 mod 2 is
                // -1.
                acc = std::fmod(acc, v);
                break;
            }
        }
        return Value::ofNumber(acc);
    }
    case Op::Negate: {
        const double v = toNumber(eval(e.args[0], ctx));
        // Without a negative sign the operand is still returned as a number, so the conversion
        // takes place either way.
        return Value::ofNumber(e.number < 0 ? -v : v);
    }
    case Op::Union: {
        NodeSet all;
        for (int a : e.args) {
            Value v = eval(a, ctx);
            all.insert(all.end(), v.nodes.begin(), v.nodes.end());
        }
        // The operands may overlap and are simply strung together, so this both orders the nodes
        // and removes the ones found twice.
        sortUnique(all);
        return Value::ofNodes(std::move(all));
    }
    case Op::Literal:
        return Value::ofString(e.text);
    case Op::Number:
        return Value::ofNumber(e.number);
    case Op::Variable:
        // Variables are strings, and a comparison with a number converts them. value() would give
        // an empty string for an unknown name, which evaluate() rules out beforehand.
        return Value::ofString(mBindings.variables.value(e.text));
    case Op::Function:
        return call(e, ctx);
    case Op::Path:
        return Value::ofNodes(evalPath(e, ctx));
    }
    return Value();
}

QString Evaluator::toString(const Value& v)
{
    return toStringImpl(v);
}

} // namespace

Result evaluate(const Compiled& compiled, const Bindings& bindings, const TOrnXmlNode* context,
                ResultKind kind)
{
    Result result;
    if (!context || context->isNull())
        return result;
    // An unbound variable makes the whole evaluation fail before it starts, leaving ok unset by
    // this function.
    for (const QString& name : compiled.variables) {
        if (!bindings.variables.contains(name))
            return result;
    }
    const TOrnXmlNode* top = context;
    // The whole tree is needed, not just the part below the context, because absolute paths, id()
    // and document order work from the top.
    while (!top->parent()->isNull())
        top = top->parent();
    Evaluator evaluator(compiled, bindings, top);
    Context ctx;
    ctx.node = evaluator.contextFor(context);
    const Value value = evaluator.eval(compiled.root, ctx);
    result.ok = true;
    if (value.type == Type::NodeSet && kind == ResultKind::Nodes) {
        for (const XNode& x : value.nodes) {
            // An attribute has no tree node of its own to return, and neither has a virtual root,
            // whose pointer would pass for the top node. A text node is returned as the first data
            // node of its run.
            if (x.kind == Kind::Attribute || (x.kind == Kind::Root && evaluator.isVirtualRoot()))
                continue;
            result.nodes.append(const_cast<TOrnXmlNode*>(x.node));
        }
    } else if (value.type == Type::NodeSet && kind == ResultKind::Values) {
        for (const XNode& x : value.nodes)
            result.values.append(evaluator.stringValue(x));
    } else if (kind != ResultKind::Nodes) {
        // A node-set gets here only when a single string is wanted, and then its first node
        // supplies it. Other types also serve a request for values, as a list of one. If nodes
        // were asked for and the result is no node-set, the list stays empty while ok is true.
        result.string = evaluator.toString(value);
        if (kind == ResultKind::Values)
            result.values.append(result.string);
    }
    return result;
}

} // namespace OrnXPath
