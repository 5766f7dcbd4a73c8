// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <memory>
#include <typeinfo>
#include <vector>

#include <ornxml.h>

#include "nullnode.h"
#include "smallstack.h"
#include "testutil.h"

namespace {

// The protected fields of any node, read through pointers to members formed in a
// derived class.
struct Peek : TOrnXmlElement
{
    static QList<TOrnXmlNode*> children(const TOrnXmlNode* node)
    {
        return node->*(&Peek::mChildren);
    }
    static QMap<QString, QList<long>> index(const TOrnXmlElement* element)
    {
        return element->*(&Peek::mChildIndex);
    }
};

// The index that adding the element's children one by one would build.
QMap<QString, QList<long>> rebuiltIndex(const TOrnXmlElement* element)
{
    QMap<QString, QList<long>> index;
    const QList<TOrnXmlNode*> children = Peek::children(element);
    for (qsizetype i = 0; i < children.size(); ++i)
        index[children.at(i)->name()].append(long(i));
    return index;
}

// Every node below \a root (and \a root) must name as parent the node that lists it,
// and every element's index must be the one its list gives. Nodes listed twice are
// visited once.
void checkConsistent(const TOrnXmlNode* root)
{
    QSet<const TOrnXmlNode*> seen;
    std::vector<const TOrnXmlNode*> pending{root};
    while (!pending.empty()) {
        const TOrnXmlNode* node = pending.back();
        pending.pop_back();
        if (seen.contains(node))
            continue;
        seen.insert(node);
        if (const TOrnXmlElement* element = node->toElement())
            QCOMPARE(Peek::index(element), rebuiltIndex(element));
        for (TOrnXmlNode* child : Peek::children(node)) {
            if (!child || child->isNull())
                continue;
            QCOMPARE(child->parent(), node);
            pending.push_back(child);
        }
    }
}

// A node and what is below it on one line: an element as its name with its children
// in parentheses, a plain node as its children in brackets, a text in double quotes,
// a comment as !text, an instruction as ?target, a 0 entry as 0.
QString shape(const TOrnXmlNode* node)
{
    if (!node)
        return QStringLiteral("0");
    if (node->isNull())
        return QStringLiteral("null");
    QStringList parts;
    for (const TOrnXmlNode* child : Peek::children(node))
        parts << shape(child);
    const QString inside = parts.join(QLatin1Char(' '));
    switch (node->type()) {
    case TOrnXmlNode::ElementNode:
        return inside.isEmpty() ? node->name()
                                : node->name() + QLatin1Char('(') + inside + QLatin1Char(')');
    case TOrnXmlNode::DataNode:
        return QLatin1Char('"') + node->data() + QLatin1Char('"')
               + (inside.isEmpty() ? QString() : QLatin1Char('(') + inside + QLatin1Char(')'));
    case TOrnXmlNode::CommentNode:
        return QLatin1Char('!') + node->toComment()->text();
    case TOrnXmlNode::ProcessingInstructionNode:
        return QLatin1Char('?') + node->toProcessingInstruction()->target();
    default:
        return QLatin1Char('[') + inside + QLatin1Char(']');
    }
}

// Two small trees and three nodes without a parent, named for the test tables:
//   root: [a(b("t") c b) [0 y y]]   (a's second "b" is b2; the plain node g lists y twice)
//   other: other(x)
//   loose, b3 (named "b"), note (a comment), pi (an instruction)
// The nodes are owned here, not by each other: a test may move them anywhere.
class Fixture
{
public:
    Fixture()
    {
        root = add(QStringLiteral("root"), new TOrnXmlNode);
        a = add(QStringLiteral("a"), new TOrnXmlElement(root, QStringLiteral("a")));
        b = add(QStringLiteral("b"), new TOrnXmlElement(a, QStringLiteral("b")));
        add(QStringLiteral("t"), new TOrnXmlData(b, QStringLiteral("t")));
        c = add(QStringLiteral("c"), new TOrnXmlElement(a, QStringLiteral("c")));
        b2 = add(QStringLiteral("b2"), new TOrnXmlElement(a, QStringLiteral("b")));
        g = add(QStringLiteral("g"), new TOrnXmlNode(root));
        g->addChild(nullptr);
        TOrnXmlNode* y = add(QStringLiteral("y"), new TOrnXmlElement(g, QStringLiteral("y")));
        g->addChild(y);
        other = add(QStringLiteral("other"), new TOrnXmlElement(nullptr, QStringLiteral("other")));
        add(QStringLiteral("x"), new TOrnXmlElement(other, QStringLiteral("x")));
        add(QStringLiteral("loose"), new TOrnXmlElement(nullptr, QStringLiteral("loose")));
        add(QStringLiteral("b3"), new TOrnXmlElement(nullptr, QStringLiteral("b")));
        add(QStringLiteral("note"), new TOrnXmlComment(nullptr, QStringLiteral("n")));
        add(QStringLiteral("pi"), new TOrnXmlProcessingInstruction(nullptr, QStringLiteral("p")));
        mNodes.insert(QStringLiteral("0"), nullptr);
        mNodes.insert(QStringLiteral("null"), &TOrnXmlNode::null);
    }

    TOrnXmlNode* node(const QString& key) const
    {
        Q_ASSERT(mNodes.contains(key));
        return mNodes.value(key);
    }

    QString keyOf(const TOrnXmlNode* node) const
    {
        return mNodes.key(const_cast<TOrnXmlNode*>(node));
    }

    // The names of a's children as a walk over all names gives them: by name, then
    // in document order.
    QString walk(TOrnXmlNode* node) const
    {
        QStringList keys;
        const TOrnXmlNodeIterator end = node->endChildren();
        for (TOrnXmlNodeIterator it = node->children(QString(), TOrnDomFilter::null()); it != end;
             ++it)
            keys << keyOf(*it);
        return keys.join(QLatin1Char(' '));
    }

    TOrnXmlNode* root = nullptr;
    TOrnXmlElement* a = nullptr;
    TOrnXmlElement* b = nullptr;
    TOrnXmlElement* c = nullptr;
    TOrnXmlElement* b2 = nullptr;
    TOrnXmlNode* g = nullptr;
    TOrnXmlElement* other = nullptr;

private:
    template <class Node> Node* add(const QString& key, Node* node)
    {
        mOwned.emplace_back(node);
        mNodes.insert(key, node);
        return node;
    }

    std::vector<std::unique_ptr<TOrnXmlNode>> mOwned;
    QHash<QString, TOrnXmlNode*> mNodes;
};

const QString kRootShape = QStringLiteral("[a(b(\"t\") c b) [0 y y]]");
const QString kOtherShape = QStringLiteral("other(x)");

// A caller's node that answers with the code of another class without being one.
class Impostor : public TOrnXmlNode
{
public:
    explicit Impostor(int code, TOrnXmlNode* parent = nullptr) : TOrnXmlNode(parent), mCode(code) {}
    int type() override { return mCode; }

private:
    int mCode;
};

// A caller's element that answers with a code of its own.
class OddElement : public TOrnXmlElement
{
public:
    int type() override { return 7; }
};

class PlainElement : public TOrnXmlElement
{
public:
    using TOrnXmlElement::TOrnXmlElement;
    int extra = 42;
};

// Counts the children its addChild() sees; refuses them all when asked to.
class Recording : public TOrnXmlNode
{
public:
    explicit Recording(bool refuse = false) : mRefuse(refuse) {}
    int addChild(TOrnXmlNode* child) override
    {
        ++calls;
        return mRefuse ? -1 : TOrnXmlNode::addChild(child);
    }
    int calls = 0;

private:
    bool mRefuse;
};

const TOrnXmlNode::ReadOptions kKeepBoth =
    TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions;

bool readWith(TOrnXmlNode& node, const QByteArray& xml, TOrnXmlNode::ReadOptions options)
{
    QByteArray bytes = xml;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return node.read(buffer, options);
}

// \a root and every node below it, each once, in document order.
std::vector<TOrnXmlNode*> nodesInOrder(TOrnXmlNode* root)
{
    std::vector<TOrnXmlNode*> nodes;
    QSet<const TOrnXmlNode*> seen;
    std::vector<TOrnXmlNode*> pending{root};
    while (!pending.empty()) {
        TOrnXmlNode* node = pending.back();
        pending.pop_back();
        if (!node || node->isNull() || seen.contains(node))
            continue;
        seen.insert(node);
        nodes.push_back(node);
        const QList<TOrnXmlNode*> children = Peek::children(node);
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            pending.push_back(*it);
    }
    return nodes;
}

QSet<const TOrnXmlNode*> nodesBelow(TOrnXmlNode* root)
{
    QSet<const TOrnXmlNode*> nodes;
    for (const TOrnXmlNode* node : nodesInOrder(root))
        nodes.insert(node);
    return nodes;
}

} // namespace

// The class of a node, through a plain reference: typeid of an expression that calls a
// function, as at() and unique_ptr's * do, is refused by clang's warnings.
static const std::type_info& classOf(const TOrnXmlNode& node)
{
    return typeid(node);
}

class EditingTest : public QObject
{
    Q_OBJECT

private slots:
    void nodeKinds_data();
    void nodeKinds();
    void appendChild_data();
    void appendChild();
    void insertChild_data();
    void insertChild();
    void removeChild_data();
    void removeChild();
    void appendGoesThroughAddChild();
    void sharedIndexesStaySeparate_data();
    void sharedIndexesStaySeparate();
    void setName_data();
    void setName();
    void setText_data();
    void setText();
    void clone_data();
    void clone();
    void cloneClasses();
    void cloneSharedEntries();
    void cloneDeepTree();
    void randomEdits_data();
    void randomEdits();
    void documentBelowATree();
};

void EditingTest::nodeKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("as");

    QTest::newRow("the null node") << 0 << int(TOrnXmlNode::PlainNode) << QString();
    QTest::newRow("plain node") << 1 << int(TOrnXmlNode::PlainNode) << QString();
    QTest::newRow("document") << 2 << int(TOrnXmlNode::PlainNode) << QString();
    QTest::newRow("element") << 3 << int(TOrnXmlNode::ElementNode) << QStringLiteral("element");
    QTest::newRow("data") << 4 << int(TOrnXmlNode::DataNode) << QStringLiteral("data");
    QTest::newRow("comment") << 5 << int(TOrnXmlNode::CommentNode) << QStringLiteral("comment");
    QTest::newRow("instruction") << 6 << int(TOrnXmlNode::ProcessingInstructionNode)
                                 << QStringLiteral("instruction");
    // The code and the class must agree.
    QTest::newRow("caller's node answering as an element") << 7 << 2 << QString();
    QTest::newRow("caller's node answering as data") << 10 << 3 << QString();
    QTest::newRow("caller's node answering as a comment") << 11 << 4 << QString();
    QTest::newRow("caller's node answering as an instruction") << 12 << 5 << QString();
    QTest::newRow("caller's element answering 7") << 8 << 7 << QString();
    QTest::newRow("caller's element keeping the code") << 9 << 2 << QStringLiteral("element");
}

void EditingTest::nodeKinds()
{
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(QString, as);

    std::unique_ptr<TOrnXmlNode> owned;
    switch (kind) {
    case 1:
        owned = std::make_unique<TOrnXmlNode>();
        break;
    case 2:
        owned = std::make_unique<TOrnXmlDocument>();
        break;
    case 3:
        owned = std::make_unique<TOrnXmlElement>(nullptr, QStringLiteral("e"));
        break;
    case 4:
        owned = std::make_unique<TOrnXmlData>(nullptr, QStringLiteral("t"));
        break;
    case 5:
        owned = std::make_unique<TOrnXmlComment>();
        break;
    case 6:
        owned = std::make_unique<TOrnXmlProcessingInstruction>();
        break;
    case 7:
    case 10:
    case 11:
    case 12:
        owned = std::make_unique<Impostor>(type);
        break;
    case 8:
        owned = std::make_unique<OddElement>();
        break;
    case 9:
        owned = std::make_unique<PlainElement>();
        break;
    }
    TOrnXmlNode* node = owned ? owned.get() : &TOrnXmlNode::null;
    const TOrnXmlNode* constNode = node;
    QCOMPARE(node->type(), type);

    const void* self = node;
    const auto expect = [&](const QString& which) {
        return which == as ? self : static_cast<const void*>(nullptr);
    };
    QCOMPARE(static_cast<const void*>(node->toElement()), expect(QStringLiteral("element")));
    QCOMPARE(static_cast<const void*>(constNode->toElement()), expect(QStringLiteral("element")));
    QCOMPARE(static_cast<const void*>(node->toData()), expect(QStringLiteral("data")));
    QCOMPARE(static_cast<const void*>(constNode->toData()), expect(QStringLiteral("data")));
    QCOMPARE(static_cast<const void*>(node->toComment()), expect(QStringLiteral("comment")));
    QCOMPARE(static_cast<const void*>(constNode->toComment()), expect(QStringLiteral("comment")));
    QCOMPARE(static_cast<const void*>(node->toProcessingInstruction()),
             expect(QStringLiteral("instruction")));
    QCOMPARE(static_cast<const void*>(constNode->toProcessingInstruction()),
             expect(QStringLiteral("instruction")));
}

// The refusals shared by appendChild and insertChild, at a position that is in range.
static void addRefusals()
{
    const QString unchanged = kRootShape;
    QTest::newRow("0 child") << QStringLiteral("a") << QStringLiteral("0") << 0 << false
                             << unchanged << kOtherShape << QString();
    QTest::newRow("the null node as child") << QStringLiteral("a") << QStringLiteral("null") << 0
                                            << false << unchanged << kOtherShape << QString();
    QTest::newRow("into the null node")
        << QStringLiteral("null") << QStringLiteral("x") << 0 << false << unchanged << kOtherShape
        << QStringLiteral("other");
    QTest::newRow("into itself") << QStringLiteral("a") << QStringLiteral("a") << 0 << false
                                 << unchanged << kOtherShape << QStringLiteral("root");
    QTest::newRow("its parent into it") << QStringLiteral("b") << QStringLiteral("a") << 0 << false
                                        << unchanged << kOtherShape << QStringLiteral("root");
    QTest::newRow("its root into a leaf") << QStringLiteral("t") << QStringLiteral("root") << 0
                                          << false << unchanged << kOtherShape << QString();
    QTest::newRow("a tree's top into its child")
        << QStringLiteral("x") << QStringLiteral("other") << 0 << false << unchanged << kOtherShape
        << QString();
}

static void addColumns()
{
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<QString>("child");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("rootShape");
    QTest::addColumn<QString>("otherShape");
    // The key of the child's parent afterwards; none for the null node.
    QTest::addColumn<QString>("parent");
}

void EditingTest::appendChild_data()
{
    addColumns();
    addRefusals();

    QTest::newRow("from another tree") << QStringLiteral("a") << QStringLiteral("x") << 0 << true
                                       << QStringLiteral("[a(b(\"t\") c b x) [0 y y]]")
                                       << QStringLiteral("other") << QStringLiteral("a");
    QTest::newRow("a child to the end")
        << QStringLiteral("a") << QStringLiteral("b") << 0 << true
        << QStringLiteral("[a(c b b(\"t\")) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("the last child again")
        << QStringLiteral("a") << QStringLiteral("b2") << 0 << true << kRootShape << kOtherShape
        << QStringLiteral("a");
    QTest::newRow("a node without a parent")
        << QStringLiteral("a") << QStringLiteral("loose") << 0 << true
        << QStringLiteral("[a(b(\"t\") c b loose) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("a comment") << QStringLiteral("a") << QStringLiteral("note") << 0 << true
                               << QStringLiteral("[a(b(\"t\") c b !n) [0 y y]]") << kOtherShape
                               << QStringLiteral("a");
    QTest::newRow("an instruction")
        << QStringLiteral("c") << QStringLiteral("pi") << 0 << true
        << QStringLiteral("[a(b(\"t\") c(?p) b) [0 y y]]") << kOtherShape << QStringLiteral("c");
    QTest::newRow("a text to another element")
        << QStringLiteral("c") << QStringLiteral("t") << 0 << true
        << QStringLiteral("[a(b c(\"t\") b) [0 y y]]") << kOtherShape << QStringLiteral("c");
    QTest::newRow("an element to a plain node")
        << QStringLiteral("g") << QStringLiteral("a") << 0 << true
        << QStringLiteral("[[0 y y a(b(\"t\") c b)]]") << kOtherShape << QStringLiteral("g");
    QTest::newRow("a node listed twice")
        << QStringLiteral("a") << QStringLiteral("y") << 0 << true
        << QStringLiteral("[a(b(\"t\") c b y) [0]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("a whole tree below another")
        << QStringLiteral("b2") << QStringLiteral("other") << 0 << true
        << QStringLiteral("[a(b(\"t\") c b(other(x))) [0 y y]]") << QStringLiteral("other(x)")
        << QStringLiteral("b2");
}

void EditingTest::appendChild()
{
    QFETCH(QString, receiver);
    QFETCH(QString, child);
    QFETCH(bool, result);
    QFETCH(QString, rootShape);
    QFETCH(QString, otherShape);
    QFETCH(QString, parent);

    Fixture f;
    TOrnXmlNode* node = f.node(child);
    QCOMPARE(f.node(receiver)->appendChild(node), result);
    QCOMPARE(shape(f.root), rootShape);
    QCOMPARE(shape(f.other), otherShape);
    if (node && !node->isNull())
        QCOMPARE(node->parent()->isNull() ? QString() : f.keyOf(node->parent()), parent);
    checkConsistent(f.root);
    checkConsistent(f.other);
    checkNullNodeUnchanged();
}

void EditingTest::insertChild_data()
{
    addColumns();
    addRefusals();

    // Positions out of range.
    QTest::newRow("position -1") << QStringLiteral("a") << QStringLiteral("x") << -1 << false
                                 << kRootShape << kOtherShape << QStringLiteral("other");
    QTest::newRow("position past the end")
        << QStringLiteral("a") << QStringLiteral("x") << 4 << false << kRootShape << kOtherShape
        << QStringLiteral("other");
    QTest::newRow("position past the end of an empty node")
        << QStringLiteral("c") << QStringLiteral("x") << 1 << false << kRootShape << kOtherShape
        << QStringLiteral("other");

    // From another tree: the later positions of every name move up.
    QTest::newRow("first") << QStringLiteral("a") << QStringLiteral("x") << 0 << true
                           << QStringLiteral("[a(x b(\"t\") c b) [0 y y]]")
                           << QStringLiteral("other") << QStringLiteral("a");
    QTest::newRow("between") << QStringLiteral("a") << QStringLiteral("x") << 1 << true
                             << QStringLiteral("[a(b(\"t\") x c b) [0 y y]]")
                             << QStringLiteral("other") << QStringLiteral("a");
    QTest::newRow("at the end") << QStringLiteral("a") << QStringLiteral("x") << 3 << true
                                << QStringLiteral("[a(b(\"t\") c b x) [0 y y]]")
                                << QStringLiteral("other") << QStringLiteral("a");
    QTest::newRow("into an empty element") << QStringLiteral("c") << QStringLiteral("x") << 0
                                           << true << QStringLiteral("[a(b(\"t\") c(x) b) [0 y y]]")
                                           << QStringLiteral("other") << QStringLiteral("c");
    QTest::newRow("between two of its name")
        << QStringLiteral("a") << QStringLiteral("b3") << 2 << true
        << QStringLiteral("[a(b(\"t\") c b b) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("before two of its name")
        << QStringLiteral("a") << QStringLiteral("b3") << 0 << true
        << QStringLiteral("[a(b b(\"t\") c b) [0 y y]]") << kOtherShape << QStringLiteral("a");

    // Within one parent: between the entries before the position and those from it on.
    QTest::newRow("the last to the front")
        << QStringLiteral("a") << QStringLiteral("b2") << 0 << true
        << QStringLiteral("[a(b b(\"t\") c) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("the first to the end")
        << QStringLiteral("a") << QStringLiteral("b") << 3 << true
        << QStringLiteral("[a(c b b(\"t\")) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("the first one on")
        << QStringLiteral("a") << QStringLiteral("b") << 2 << true
        << QStringLiteral("[a(c b(\"t\") b) [0 y y]]") << kOtherShape << QStringLiteral("a");
    QTest::newRow("before itself") << QStringLiteral("a") << QStringLiteral("b") << 0 << true
                                   << kRootShape << kOtherShape << QStringLiteral("a");
    QTest::newRow("after itself") << QStringLiteral("a") << QStringLiteral("b") << 1 << true
                                  << kRootShape << kOtherShape << QStringLiteral("a");

    // A plain node's 0 entry and a node it lists twice.
    QTest::newRow("after a 0 entry") << QStringLiteral("g") << QStringLiteral("x") << 1 << true
                                     << QStringLiteral("[a(b(\"t\") c b) [0 x y y]]")
                                     << QStringLiteral("other") << QStringLiteral("g");
    QTest::newRow("a node listed twice, between its entries")
        << QStringLiteral("g") << QStringLiteral("y") << 2 << true
        << QStringLiteral("[a(b(\"t\") c b) [0 y]]") << kOtherShape << QStringLiteral("g");
    QTest::newRow("a node listed twice, before the 0 entry")
        << QStringLiteral("g") << QStringLiteral("y") << 0 << true
        << QStringLiteral("[a(b(\"t\") c b) [y 0]]") << kOtherShape << QStringLiteral("g");
    QTest::newRow("a node listed twice, into an element")
        << QStringLiteral("a") << QStringLiteral("y") << 1 << true
        << QStringLiteral("[a(b(\"t\") y c b) [0]]") << kOtherShape << QStringLiteral("a");
}

void EditingTest::insertChild()
{
    QFETCH(QString, receiver);
    QFETCH(QString, child);
    QFETCH(int, position);
    QFETCH(bool, result);
    QFETCH(QString, rootShape);
    QFETCH(QString, otherShape);
    QFETCH(QString, parent);

    Fixture f;
    TOrnXmlNode* node = f.node(child);
    QCOMPARE(f.node(receiver)->insertChild(position, node), result);
    QCOMPARE(shape(f.root), rootShape);
    QCOMPARE(shape(f.other), otherShape);
    if (node && !node->isNull())
        QCOMPARE(node->parent()->isNull() ? QString() : f.keyOf(node->parent()), parent);
    checkConsistent(f.root);
    checkConsistent(f.other);
    checkNullNodeUnchanged();
}

void EditingTest::removeChild_data()
{
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<QString>("child");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("rootShape");
    QTest::addColumn<QString>("parent");

    QTest::newRow("0") << QStringLiteral("a") << QStringLiteral("0") << false << kRootShape
                       << QString();
    QTest::newRow("the null node")
        << QStringLiteral("a") << QStringLiteral("null") << false << kRootShape << QString();
    QTest::newRow("from the null node") << QStringLiteral("null") << QStringLiteral("x") << false
                                        << kRootShape << QStringLiteral("other");
    QTest::newRow("not a child") << QStringLiteral("a") << QStringLiteral("x") << false
                                 << kRootShape << QStringLiteral("other");
    QTest::newRow("a grandchild") << QStringLiteral("a") << QStringLiteral("t") << false
                                  << kRootShape << QStringLiteral("b");
    QTest::newRow("itself") << QStringLiteral("a") << QStringLiteral("a") << false << kRootShape
                            << QStringLiteral("root");
    QTest::newRow("without a parent")
        << QStringLiteral("a") << QStringLiteral("loose") << false << kRootShape << QString();

    QTest::newRow("the first") << QStringLiteral("a") << QStringLiteral("b") << true
                               << QStringLiteral("[a(c b) [0 y y]]") << QString();
    QTest::newRow("the last") << QStringLiteral("a") << QStringLiteral("b2") << true
                              << QStringLiteral("[a(b(\"t\") c) [0 y y]]") << QString();
    QTest::newRow("a text") << QStringLiteral("b") << QStringLiteral("t") << true
                            << QStringLiteral("[a(b c b) [0 y y]]") << QString();
    QTest::newRow("every entry of a node listed twice")
        << QStringLiteral("g") << QStringLiteral("y") << true
        << QStringLiteral("[a(b(\"t\") c b) [0]]") << QString();
    QTest::newRow("a subtree") << QStringLiteral("root") << QStringLiteral("a") << true
                               << QStringLiteral("[[0 y y]]") << QString();
}

void EditingTest::removeChild()
{
    QFETCH(QString, receiver);
    QFETCH(QString, child);
    QFETCH(bool, result);
    QFETCH(QString, rootShape);
    QFETCH(QString, parent);

    Fixture f;
    TOrnXmlNode* node = f.node(child);
    const QString before = node && !node->isNull() ? shape(node) : QString();
    QCOMPARE(f.node(receiver)->removeChild(node), result);
    QCOMPARE(shape(f.root), rootShape);
    QCOMPARE(shape(f.other), kOtherShape);
    if (node && !node->isNull()) {
        QCOMPARE(node->parent()->isNull() ? QString() : f.keyOf(node->parent()), parent);
        // What is below it goes with it.
        QCOMPARE(shape(node), before);
        checkConsistent(node);
    }
    checkConsistent(f.root);
    checkNullNodeUnchanged();
}

// appendChild() attaches as the constructors do, through the virtual addChild();
// insertChild() never calls it.
void EditingTest::appendGoesThroughAddChild()
{
    TOrnXmlElement first(nullptr, QStringLiteral("first"));
    TOrnXmlElement second(&first, QStringLiteral("second"));
    TOrnXmlElement third(&first, QStringLiteral("third"));

    Recording recording;
    QVERIFY(recording.appendChild(&second));
    QCOMPARE(recording.calls, 1);
    QVERIFY(recording.insertChild(0, &third));
    QCOMPARE(recording.calls, 1);
    QCOMPARE(Peek::children(&recording), (QList<TOrnXmlNode*>{&third, &second}));
    QCOMPARE(first.childCount(), 0);
    QCOMPARE(Peek::index(&first), (QMap<QString, QList<long>>()));

    // A refusing addChild(): false, and the child is out of its old parent.
    Recording refusing(true);
    QVERIFY(!refusing.appendChild(&second));
    QCOMPARE(refusing.calls, 1);
    QCOMPARE(refusing.childCount(), 0);
    QCOMPARE(Peek::children(&recording), QList<TOrnXmlNode*>{&third});
    QCOMPARE(second.parent(), &TOrnXmlNode::null);
    // Refusals are decided before addChild() is asked.
    QVERIFY(!refusing.appendChild(&refusing));
    QCOMPARE(refusing.calls, 1);
    checkNullNodeUnchanged();
}

// Siblings of one shape share one index after a read: a change to one leaves the
// other's as it was.
void EditingTest::sharedIndexesStaySeparate_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("sibling");

    const QString unchanged = QStringLiteral("e(a b)");
    QTest::newRow("appendChild") << 0 << QStringLiteral("e(a b c)") << unchanged;
    QTest::newRow("insertChild") << 1 << QStringLiteral("e(c a b)") << unchanged;
    QTest::newRow("removeChild") << 2 << QStringLiteral("e(b)") << unchanged;
    QTest::newRow("setName of a child") << 3 << QStringLiteral("e(z b)") << unchanged;
    QTest::newRow("a move between them")
        << 4 << QStringLiteral("e(a b a)") << QStringLiteral("e(b)");
    QTest::newRow("detach") << 5 << QStringLiteral("e(b)") << unchanged;
}

void EditingTest::sharedIndexesStaySeparate()
{
    QFETCH(int, operation);
    QFETCH(QString, changed);
    QFETCH(QString, sibling);

    const QString unchanged = QStringLiteral("e(a b)");
    DocumentNode document;
    QVERIFY(readInto(document, "<r><e><a/><b/></e><e><a/><b/></e></r>"));
    TOrnXmlNode* r = document.findChild(QStringLiteral("r"), TOrnDomFilter::null());
    auto* first = r->child(QStringLiteral("e"), TOrnDomFilter::null(), 0)->toElement();
    auto* second = r->child(QStringLiteral("e"), TOrnDomFilter::null(), 1)->toElement();
    QVERIFY(first && second);
    const QMap<QString, QList<long>> shared = Peek::index(second);
    QVERIFY(Peek::index(first).isSharedWith(shared));

    auto* c = new TOrnXmlElement(nullptr, QStringLiteral("c"));
    TOrnXmlNode* a = first->findChild(QStringLiteral("a"), TOrnDomFilter::null());
    switch (operation) {
    case 0:
        QVERIFY(first->appendChild(c));
        break;
    case 1:
        QVERIFY(first->insertChild(0, c));
        break;
    case 2:
        QVERIFY(first->removeChild(a));
        break;
    case 3:
        a->toElement()->setName(QStringLiteral("z"));
        break;
    case 4:
        QVERIFY(first->appendChild(second->findChild(QStringLiteral("a"), TOrnDomFilter::null())));
        break;
    case 5:
        QCOMPARE(first->detach(QStringLiteral("a"), TOrnDomFilter::null()), a);
        break;
    }
    // What is not in the tree is not the document's to free.
    if (c->parent()->isNull())
        delete c;
    if (a->parent()->isNull())
        delete a;
    QCOMPARE(shape(first), changed);
    QCOMPARE(shape(second), sibling);
    checkConsistent(&document);
    if (sibling == unchanged)
        QVERIFY(Peek::index(second).isSharedWith(shared));
}

void EditingTest::setName_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listTwice");
    // a's children, as a walk over all names gives them.
    QTest::addColumn<QString>("walk");

    QTest::newRow("unchanged") << QStringLiteral("b") << QStringLiteral("b") << false
                               << QStringLiteral("b b2 c");
    QTest::newRow("a new name, last in order")
        << QStringLiteral("b") << QStringLiteral("z") << false << QStringLiteral("b2 c b");
    QTest::newRow("a sibling's name, before it")
        << QStringLiteral("b") << QStringLiteral("c") << false << QStringLiteral("b2 b c");
    QTest::newRow("a sibling's name, after it")
        << QStringLiteral("b2") << QStringLiteral("c") << false << QStringLiteral("b c b2");
    QTest::newRow("an only child of its name")
        << QStringLiteral("c") << QStringLiteral("a") << false << QStringLiteral("c b b2");
    QTest::newRow("empty") << QStringLiteral("b2") << QStringLiteral("") << false
                           << QStringLiteral("b2 b c");
    QTest::newRow("null") << QStringLiteral("b2") << QString() << false << QStringLiteral("b2 b c");
    QTest::newRow("listed twice by its parent")
        << QStringLiteral("b") << QStringLiteral("z") << true << QStringLiteral("b2 c b b");
    // Without an element parent, only the name changes.
    QTest::newRow("in a plain node")
        << QStringLiteral("y") << QStringLiteral("z") << false << QStringLiteral("b b2 c");
    QTest::newRow("without a parent")
        << QStringLiteral("loose") << QStringLiteral("z") << false << QStringLiteral("b b2 c");
}

void EditingTest::setName()
{
    QFETCH(QString, target);
    QFETCH(QString, name);
    QFETCH(bool, listTwice);
    QFETCH(QString, walk);

    Fixture f;
    TOrnXmlElement* element = f.node(target)->toElement();
    QVERIFY(element);
    if (listTwice)
        f.a->addChild(element);
    element->setName(name);
    QCOMPARE(element->name(), name);
    QCOMPARE(element->name().isNull(), name.isNull());
    QCOMPARE(f.walk(f.a), walk);
    checkConsistent(f.root);
}

void EditingTest::setText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("null") << QString() << QByteArray("<e></e>");
    QTest::newRow("empty") << QStringLiteral("") << QByteArray("<e></e>");
    QTest::newRow("text") << QStringLiteral("a<b") << QByteArray("<e>a&lt;b</e>");
    QTest::newRow("beyond ASCII") << QString::fromUtf8("\xc3\xa4\xf0\x9f\x98\x80")
                                  << QByteArray("<e>\xc3\xa4\xf0\x9f\x98\x80</e>");
}

void EditingTest::setText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);

    TOrnXmlNode top;
    TOrnXmlElement e(&top, QStringLiteral("e"));
    TOrnXmlData data(&e, QStringLiteral("old"));
    data.setText(text);
    QCOMPARE(data.data(), text);
    QCOMPARE(data.data().isNull(), text.isNull());
    QCOMPARE(e.data(), text);
    QCOMPARE(writeToBytes(top), xmlDeclaration() + written);
    // Appending goes on from the new text.
    data.append(QStringLiteral("+"));
    QCOMPARE(data.data(), text + QStringLiteral("+"));
}

void EditingTest::clone_data()
{
    QTest::addColumn<QByteArray>("xml");

    QTest::newRow("one element") << QByteArray("<a/>");
    QTest::newRow("attributes and text")
        << QByteArray("<a k='1' j='&lt;'>t<b x='y'>u</b>v<b/></a>");
    QTest::newRow("comments and instructions")
        << QByteArray("<!--c0--><?p0 d?><a><!--c1-->t<?p1?><b><!----></b></a><!--c2-->");
    QTest::newRow("siblings of one shape")
        << QByteArray("<g><e k='1'><a/><b>t</b></e><e k='1'><a/><b>t</b></e></g>");
    QTest::newRow("data elements")
        << QByteArray("<s><__data__>d<__data__>e</__data__></__data__></s>");
}

// The copy writes the bytes of its source, shares no node with it, and changes to
// either leave the other as it was.
void EditingTest::clone()
{
    QFETCH(QByteArray, xml);

    DocumentNode document;
    QVERIFY(readWith(document, xml, kKeepBoth));
    const QByteArray written = writeToBytes(document);

    std::unique_ptr<TOrnXmlNode> copy(std::as_const(document).clone());
    QVERIFY(classOf(*copy) == typeid(TOrnXmlNode));
    QCOMPARE(copy->parent(), &TOrnXmlNode::null);
    QCOMPARE(writeToBytes(*copy), written);
    QCOMPARE(shape(copy.get()), shape(&document));
    checkConsistent(copy.get());
    const QSet<const TOrnXmlNode*> sources = nodesBelow(&document);
    const QSet<const TOrnXmlNode*> copies = nodesBelow(copy.get());
    QCOMPARE(copies.size(), sources.size());
    QVERIFY(!copies.intersects(sources));

    // Below the document node too: the document element alone, without a parent.
    TOrnXmlNode* top = nullptr;
    for (TOrnXmlNode* child : document.childNodes())
        if (child->toElement())
            top = child;
    QVERIFY(top);
    std::unique_ptr<TOrnXmlNode> element(top->clone());
    QCOMPARE(element->parent(), &TOrnXmlNode::null);
    QCOMPARE(shape(element.get()), shape(top));
    QCOMPARE(Peek::index(element->toElement()), Peek::index(top->toElement()));
    QCOMPARE(element->toElement()->attributes(), top->toElement()->attributes());

    // Changes to the copy stay there.
    element->toElement()->setName(QStringLiteral("renamed"));
    element->toElement()->setAttribute(QStringLiteral("new"), QStringLiteral("1"));
    auto* added = new TOrnXmlElement(nullptr, QStringLiteral("added"));
    QVERIFY(element->insertChild(0, added));
    for (TOrnXmlNode* child : copy->childNodes())
        if (TOrnXmlElement* e = child->toElement())
            e->setName(QStringLiteral("other"));
    QCOMPARE(writeToBytes(document), written);
    checkConsistent(&document);
    checkConsistent(element.get());

    copy->destroyChildren();
    element->destroyChildren();
}

void EditingTest::cloneClasses()
{
    // Each node as the library class it is or derives from.
    TOrnXmlNode top;
    auto* element = new PlainElement(&top, QStringLiteral("e"));
    element->setAttribute(QStringLiteral("k"), QStringLiteral("v"));
    new TOrnXmlData(element, QString());
    new TOrnXmlComment(element, QStringLiteral("c"));
    new TOrnXmlProcessingInstruction(element, QStringLiteral("t"), QStringLiteral("i"));
    new Impostor(TOrnXmlNode::ElementNode, &top);

    std::unique_ptr<TOrnXmlNode> copy(top.clone());
    const QList<TOrnXmlNode*> children = copy->childNodes();
    QCOMPARE(children.size(), 2);
    QVERIFY(classOf(*children.at(0)) == typeid(TOrnXmlElement));
    QVERIFY(classOf(*children.at(1)) == typeid(TOrnXmlNode));
    const QList<TOrnXmlNode*> inside = children.at(0)->childNodes();
    QCOMPARE(inside.size(), 3);
    QVERIFY(classOf(*inside.at(0)) == typeid(TOrnXmlData));
    QVERIFY(inside.at(0)->data().isNull());
    QVERIFY(classOf(*inside.at(1)) == typeid(TOrnXmlComment));
    QCOMPARE(inside.at(1)->toComment()->text(), QStringLiteral("c"));
    QVERIFY(classOf(*inside.at(2)) == typeid(TOrnXmlProcessingInstruction));
    QCOMPARE(inside.at(2)->toProcessingInstruction()->target(), QStringLiteral("t"));
    QCOMPARE(inside.at(2)->toProcessingInstruction()->instruction(), QStringLiteral("i"));
    QCOMPARE(children.at(0)->attribute(QStringLiteral("k")), QStringLiteral("v"));
    copy->destroyChildren();
    top.destroyChildren();

    OddElement odd;
    std::unique_ptr<TOrnXmlNode> oddCopy(odd.clone());
    QVERIFY(classOf(*oddCopy) == typeid(TOrnXmlElement));
    QCOMPARE(oddCopy->type(), 2);

    // A document's copy is a document, which frees its tree when deleted.
    TOrnXmlDocument document;
    QVERIFY(readInto(document, "<a><b>t</b></a>"));
    std::unique_ptr<TOrnXmlNode> documentCopy(document.clone());
    QVERIFY(classOf(*documentCopy) == typeid(TOrnXmlDocument));
    QCOMPARE(writeToBytes(*documentCopy), writeToBytes(document));
    QVERIFY(static_cast<TOrnXmlDocument*>(documentCopy.get())->errorString().isNull());

    // The null node: a new empty node of the caller's, never the null node itself.
    std::unique_ptr<TOrnXmlNode> nullCopy(TOrnXmlNode::null.clone());
    QVERIFY(!nullCopy->isNull());
    QVERIFY(classOf(*nullCopy) == typeid(TOrnXmlNode));
    QCOMPARE(nullCopy->childCount(), 0);
    checkNullNodeUnchanged();
}

// A node listed twice is copied once; a node listed below itself ends the walk; 0 and
// the null node stay in their places.
void EditingTest::cloneSharedEntries()
{
    TOrnXmlNode top;
    TOrnXmlElement e(&top, QStringLiteral("e"));
    top.addChild(nullptr);
    top.addChild(&e);
    top.addChild(&TOrnXmlNode::null);
    e.addChild(&top);

    TOrnXmlNode* copy = top.clone();
    const QList<TOrnXmlNode*> children = Peek::children(copy);
    QCOMPARE(children.size(), 4);
    TOrnXmlNode* eCopy = children.at(0);
    QVERIFY(eCopy != &e);
    QCOMPARE(children.at(1), static_cast<TOrnXmlNode*>(nullptr));
    QCOMPARE(children.at(2), eCopy);
    QCOMPARE(children.at(3), &TOrnXmlNode::null);
    QCOMPARE(eCopy->parent(), copy);
    QCOMPARE(Peek::children(eCopy), QList<TOrnXmlNode*>{copy});
    QCOMPARE(Peek::index(eCopy->toElement()), Peek::index(&e));
    QCOMPARE(copy->parent(), &TOrnXmlNode::null);
    delete eCopy;
    delete copy;
    checkNullNodeUnchanged();
}

// A million levels: copied, read for their text and written on a small stack.
void EditingTest::cloneDeepTree()
{
    constexpr int depth = 1000000;
    bool done = false;
    runOnSmallStack([&] {
        TOrnXmlNode top;
        TOrnXmlNode* current = &top;
        for (int i = 0; i < depth; ++i)
            current = new TOrnXmlElement(current, QStringLiteral("__data__"));
        new TOrnXmlData(current, QStringLiteral("deep"));

        TOrnXmlNode* copy = top.clone();
        int levels = 0;
        int wrongParents = 0;
        const TOrnXmlNode* node = copy;
        const TOrnXmlNode* last = nullptr;
        while (node->childCount() == 1 && Peek::children(node).constFirst()->toElement()) {
            const TOrnXmlNode* child = Peek::children(node).constFirst();
            if (child->parent() != node)
                ++wrongParents;
            node = child;
            ++levels;
            last = node;
        }
        QCOMPARE(levels, depth);
        QCOMPARE(wrongParents, 0);
        QVERIFY(last);
        QCOMPARE(last->data(), QStringLiteral("deep"));
        QCOMPARE(copy->childNodes().constFirst()->data(), QStringLiteral("deep"));
        QCOMPARE(writeToBytes(*copy), writeToBytes(top));
        copy->destroyChildren();
        delete copy;
        top.destroyChildren();
        done = true;
    });
    QVERIFY(done);
}

void EditingTest::randomEdits_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 6; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Moves, inserts, renames, removals and clones in random order: after each one every
// parent names the node that lists it and every index is the one its list gives.
void EditingTest::randomEdits()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                            QStringLiteral("")};

    TOrnXmlDocument document;
    QVERIFY(readWith(document,
                     "<r><e><a/><b>t</b><!--c--></e><e><a/><b>t</b><!--c--></e>"
                     "<e><a/><?p?></e></r>",
                     kKeepBoth));
    std::vector<TOrnXmlNode*> loose;
    const auto allNodes = [&] {
        std::vector<TOrnXmlNode*> nodes = nodesInOrder(&document);
        for (TOrnXmlNode* root : loose)
            for (TOrnXmlNode* node : nodesInOrder(root))
                nodes.push_back(node);
        return nodes;
    };
    for (int step = 0; step < 400; ++step) {
        const std::vector<TOrnXmlNode*> nodes = allNodes();
        TOrnXmlNode* node = nodes.at(random.bounded(int(nodes.size())));
        TOrnXmlNode* other = nodes.at(random.bounded(int(nodes.size())));
        if (other == &document)
            other = nodes.at(random.bounded(int(nodes.size())));
        bool mayMove = other != &document;
        for (TOrnXmlNode* n = node; mayMove && !n->isNull(); n = n->parent())
            mayMove = n != other;
        const auto found = [&](TOrnXmlNode* n) {
            loose.erase(std::remove(loose.begin(), loose.end(), n), loose.end());
        };
        switch (random.bounded(6)) {
        case 0:
            QCOMPARE(node->appendChild(other), mayMove);
            if (mayMove)
                found(other);
            break;
        case 1: {
            const int position = random.bounded(node->childCount() + 3) - 1;
            const bool inRange = position >= 0 && position <= node->childCount();
            QCOMPARE(node->insertChild(position, other), mayMove && inRange);
            if (mayMove && inRange)
                found(other);
            break;
        }
        case 2: {
            const bool listed = Peek::children(node).contains(other);
            QCOMPARE(node->removeChild(other), listed);
            if (listed)
                loose.push_back(other);
            break;
        }
        case 3:
            if (TOrnXmlElement* element = node->toElement())
                element->setName(names.at(random.bounded(int(names.size()))));
            break;
        case 4: {
            if (nodes.size() > 200 || node == &document)
                break;
            TOrnXmlNode* copy = node->clone();
            QCOMPARE(shape(copy), shape(node));
            loose.push_back(copy);
            break;
        }
        case 5:
            if (TOrnXmlData* data = node->toData())
                data->setText(names.at(random.bounded(int(names.size()))));
            break;
        }
        checkConsistent(&document);
        for (TOrnXmlNode* root : loose) {
            QCOMPARE(root->parent(), &TOrnXmlNode::null);
            checkConsistent(root);
        }
        if (QTest::currentTestFailed())
            break;
    }
    for (TOrnXmlNode* root : loose) {
        root->destroyChildren();
        delete root;
    }
}

QTEST_GUILESS_MAIN(EditingTest)
// Counts how many times nodes of its kind are deleted.
struct CountedData : TOrnXmlData
{
    CountedData(TOrnXmlNode* parent, int* deleted)
        : TOrnXmlData(parent, QStringLiteral("t")), mDeleted(deleted)
    {}
    ~CountedData() override { ++*mDeleted; }
    int* mDeleted;
};

// A document moved below another tree, or cloned there, owns its own tree: freeing the
// outer tree deletes the document, which frees what is below it, each node once.
void EditingTest::documentBelowATree()
{
    int deleted = 0;
    {
        DocumentNode outer;
        auto* inner = new TOrnXmlDocument;
        auto* element = new TOrnXmlElement(inner, QStringLiteral("e"));
        new CountedData(element, &deleted);
        new CountedData(inner, &deleted);
        auto* holder = new TOrnXmlElement(&outer, QStringLiteral("holder"));
        QVERIFY(holder->appendChild(inner));
        TOrnXmlNode* copy = holder->clone();
        QVERIFY(copy->childCount() == 1);
        QVERIFY(outer.appendChild(copy));
    }
    // The two originals; the clone's copies are of the library's own class.
    QCOMPARE(deleted, 2);
}

#include "tst_editing.moc"
