// SPDX-License-Identifier: MIT
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <algorithm>
#include <limits>

#include <ornxml.h>

#include "querytrees.h"
#include "smallstack.h"
#include "testutil.h"

namespace {

// A text as a row shows it, so that a null string and an empty one differ in QCOMPARE.
QString shown(const QString& text)
{
    // QString's operator== counts a null string equal to an empty one, so comparing the raw values
    // would let one pass for the other. With the quotes, an empty text becomes "" and a null one
    // (null), and a text that really reads (null) still differs because it is quoted.
    return text.isNull() ? QStringLiteral("(null)") : QLatin1Char('"') + text + QLatin1Char('"');
}

// The document node's first child, or the null node.
TOrnXmlNode* documentElement(TOrnXmlNode& document)
{
    return document.child(QString(), TOrnDomFilter::null(), 0);
}

// The \a occurrence-th element named \a name below \a document, in document order.
TOrnXmlElement* elementAt(TOrnXmlNode& document, const QString& name, int occurrence)
{
    // Occurrences count from 0 over the list that findAll() gives, so td with occurrence 3 is the
    // fourth td of the document.
    const QList<TOrnXmlNode*> found = document.findAll(name);
    // Too few matches give nullptr, which the callers turn into a plain test failure with
    // QVERIFY(e) instead of reading past the end of the list.
    if (occurrence >= found.size())
        return nullptr;
    // findAll() goes by type(), so a caller's node such as ElementLike can be in the list without
    // being a TOrnXmlElement. The cast then gives nullptr instead of a wrong pointer.
    return dynamic_cast<TOrnXmlElement*>(found.at(occurrence));
}

// The "id" attribute of each node, "?" for a node without one.
QStringList ids(const QList<TOrnXmlNode*>& nodes)
{
    QStringList out;
    for (TOrnXmlNode* node : nodes) {
        const QString id = node->attribute(QStringLiteral("id"));
        // Only a missing attribute turns into "?". An attribute that is present but empty stays an
        // empty string, so the two remain apart in the compared lists.
        out.append(id.isNull() ? QStringLiteral("?") : id);
    }
    return out;
}

// A text node of the caller's own class that answers through its own data().
class ShoutingData : public TOrnXmlData
{
public:
    using TOrnXmlData::TOrnXmlData;
    // Upper case makes the override visible in the result: textBuilt() stores "c" and expects "C",
    // which appears only if text() asks the virtual data() and does not read the stored string
    // directly.
    QString data() override { return TOrnXmlData::data().toUpper(); }
};

// A caller's node that calls itself a comment, children and all.
class CommentLike : public TOrnXmlNode
{
public:
    using TOrnXmlNode::TOrnXmlNode;
    // 4 is the type that text() must treat as a comment: textBuilt() hangs the text "hidden" below
    // such a node and expects it neither in the node's own text nor in that of the nodes above.
    int type() override { return 4; }
};

// A caller's node that calls itself an element without being a TOrnXmlElement.
class ElementLike : public TOrnXmlNode
{
public:
    using TOrnXmlNode::TOrnXmlNode;
    // 2 is the type that findAll() and text() must take for an element. The name "a" and the id
    // "like" let findAllBuilt() reach this node by name and by filter.
    int type() override { return 2; }
    QString name() const override { return QStringLiteral("a"); }
    QString attribute(const QString& name) const override
    {
        // The null string for other names means "no such attribute", so a filter such as k=1
        // leaves this node out.
        return name == QLatin1String("id") ? QStringLiteral("like") : QString();
    }
};

// These stay const char* because QTestData's operator<< turns such a pointer into a QString, which
// is what the uri columns hold. The same conversion lets rows mix bare literals with QString
// values; a null expectation still has to be written as QString().
const char* const kXmlNs = "http://www.w3.org/XML/1998/namespace";
const char* const kXmlnsNs = "http://www.w3.org/2000/xmlns/";

// Examples from the W3C recommendation "Namespaces in XML 1.0", shared by the
// namespace tables.
const QByteArray kPrefixed = "<bk:book xmlns:bk='urn:loc.gov:books'\n"
                             "         xmlns:isbn='urn:ISBN:0-395-36341-6'>\n"
                             "    <bk:title>Cheaper by the Dozen</bk:title>\n"
                             "    <isbn:number>1568491379</isbn:number>\n"
                             "</bk:book>";
// The default namespace changes part of the way down: book, title and notes are in the outer one,
// while p redeclares it for itself and for the i inside it.
const QByteArray kDefault = "<book xmlns='urn:loc.gov:books'\n"
                            "      xmlns:isbn='urn:ISBN:0-395-36341-6'>\n"
                            "    <title>Cheaper by the Dozen</title>\n"
                            "    <isbn:number>1568491379</isbn:number>\n"
                            "    <notes>\n"
                            "      <p xmlns='http://www.w3.org/1999/xhtml'>\n"
                            "          This is a <i>funny</i> book!\n"
                            "      </p>\n"
                            "    </notes>\n"
                            "</book>";
// xmlns="" takes the default away again inside table. It stands on brandName, origin and details,
// and class, hop, pro and con inherit the loss from details. Three td elements in th come before
// those in tr.
const QByteArray kUndeclared =
    "<Beers>\n"
    "  <table xmlns='http://www.w3.org/1999/xhtml'>\n"
    "   <th><td>Name</td><td>Origin</td><td>Description</td></th>\n"
    "   <tr>\n"
    "     <td><brandName xmlns=\"\">Huntsman</brandName></td>\n"
    "     <td><origin xmlns=\"\">Bath, UK</origin></td>\n"
    "     <td>\n"
    "       <details xmlns=\"\"><class>Bitter</class><hop>Fuggles</hop>\n"
    "         <pro>Wonderful hop, light alcohol, good summer beer</pro>\n"
    "         <con>Fragile; excessive variance pub to pub</con>\n"
    "         </details>\n"
    "        </td>\n"
    "      </tr>\n"
    "    </table>\n"
    "  </Beers>";
// Both prefixes are bound to one URI, so n1:a and n2:a have the same namespace and local name. The
// reader has to accept this input, because attributeNS() requires readInto() to succeed before it
// looks at the result.
const QByteArray kTwoPrefixes = "<x xmlns:n1='http://www.w3.org'\n"
                                "   xmlns:n2='http://www.w3.org' >\n"
                                "  <bad n1:a='1'  n2:a='2' />\n"
                                "</x>";
// One URI is bound both to n1 and as the default. The a and n1:a of the second good still differ,
// because a default namespace does not apply to attributes.
const QByteArray kPrefixAndDefault = "<x xmlns:n1='http://www.w3.org'\n"
                                     "   xmlns='http://www.w3.org' >\n"
                                     "  <good a='1'     b='2' />\n"
                                     "  <good a='1'     n1:a='2' />\n"
                                     "</x>";

} // namespace

// Qt Test runs the private slots by name: a slot ending in _data fills a table, and the slot
// without that ending runs once for each row. The slots without a table run once. No slot leaves
// anything for another, since the trees are built inside the slot that uses them.
class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    void siblings_data();
    void siblings();
    void siblingsOutsideAList();
    void siblingsCostNoMoreForOtherNames();
    void textRead_data();
    void textRead();
    void textBuilt();
    void findAllRead_data();
    void findAllRead();
    void findAllBuilt();
    void deepTree();
    void names_data();
    void names();
    void lookupNamespaceUri_data();
    void lookupNamespaceUri();
    void namespacesInScope();
    void attributeNS_data();
    void attributeNS();
};

// The tokens are the parent's children in order: 0 is an empty entry, # starts a data node, % is a
// plain node, and a suffix as in a:1 tells nodes of one name apart. Results are compared as these
// labels, with "null" for the null node.
void TestNavigation::siblings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("tokens");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("previous");
    // The values go into the row in the order in which the columns were added, so a change to the
    // columns has to be made here as well.
    const auto row = [](const char* tag, const char* kind, const char* tokens, const char* node,
                        const char* next, const char* previous) {
        QTest::newRow(tag) << QString::fromUtf8(kind) << QString::fromUtf8(tokens)
                           << QString::fromUtf8(node) << QString::fromUtf8(next)
                           << QString::fromUtf8(previous);
    };

    // Nothing to give
    row("null node", "plain", "a", "null", "null", "null");
    row("only child of an element", "element", "a", "a", "null", "null");
    row("only child of a plain node", "plain", "a", "a", "null", "null");
    row("last and first", "element", "a b", "b", "null", "a");
    // The entries after a hold no node, so the step must run through both of them and end at the
    // null node, not hand out a null pointer.
    row("only entries past it are 0", "plain", "a 0 0", "a", "null", "null");
    row("only entries before it are 0", "plain", "0 a", "a", "null", "null");

    // Under an element: neighbours whatever their names
    row("between other names", "element", "a b c", "b", "c", "a");
    row("same name around", "element", "a a:1 a:2", "a:1", "a:2", "a");
    // Neighbours go by position and not by name: from a:2 the next one is c, although a:3 follows
    // with the same name, and the previous one is b, not a:1.
    row("other names around same name", "element", "a:1 b a:2 c a:3", "a:2", "c", "b");
    row("data and plain neighbours", "element", "#x a %", "a", "%", "#x");
    row("from a data node", "element", "a #x b", "#x", "b", "a");
    // A node listed twice is answered from its first entry: a is at positions 0 and 2, so its next
    // is the b at 1 and not the c at 3, and nothing comes before it.
    row("listed twice: first entry", "element", "a b a c", "a", "b", "null");
    // Both neighbours of b are the same node a, listed on either side of it.
    row("listed twice, neighbour of both", "element", "a b a c", "b", "a", "a");

    // Under a plain node
    row("plain: between", "plain", "a b c", "b", "c", "a");
    // From b the step forward passes two empty entries to reach c, and the step back passes one to
    // reach a.
    row("plain: past 0 entries", "plain", "a 0 b 0 0 c", "b", "c", "a");
    row("plain: listed twice", "plain", "a b a", "a", "b", "null");
    // A data node given children by a caller is a parent without an index.
    row("under a data node", "data", "a b c", "b", "c", "a");
}

void TestNavigation::siblings()
{
    QFETCH(QString, kind);
    QFETCH(QString, tokens);
    QFETCH(QString, node);
    QFETCH(QString, next);
    QFETCH(QString, previous);

    QueryTree tree(kind, tokens);
    // The label "null" stands for the shared null node, which is not part of the tree. Any other
    // label is looked up among the nodes built from the tokens.
    const TOrnXmlNode* asked = node == QLatin1String("null") ? &TOrnXmlNode::null : tree[node];
    QVERIFY(asked);
    QCOMPARE(tree.labels.of(asked->nextSibling()), next);
    QCOMPARE(tree.labels.of(asked->previousSibling()), previous);
}

void TestNavigation::siblingsOutsideAList()
{
    // Without a parent.
    TOrnXmlElement alone(nullptr, QStringLiteral("a"));
    // A missing sibling is reported as a node whose isNull() is true, not as a null pointer, which
    // is why the result can be dereferenced without a check.
    QVERIFY(alone.nextSibling()->isNull());
    QVERIFY(alone.previousSibling()->isNull());

    // A copy keeps the parent pointer without being listed, under both kinds of parent.
    for (const char* kind : {"element", "plain"}) {
        QueryTree tree(QString::fromUtf8(kind), QStringLiteral("a b c"));
        // The copy is declared after the tree and so is destroyed before it, which keeps its
        // parent pointer valid for as long as the copy lives.
        const TOrnXmlElement copy(*static_cast<TOrnXmlElement*>(tree[QStringLiteral("b")]));
        QCOMPARE(copy.parent(), tree.root);
        // The parent lists the original b and not the copy. Giving a or c here would mean that the
        // parent's list was matched by name instead of by node.
        QVERIFY2(copy.nextSibling()->isNull(), kind);
        QVERIFY2(copy.previousSibling()->isNull(), kind);
    }

    // A detached node has no parent, and the nodes it stood between are neighbours.
    QueryTree tree(QStringLiteral("element"), QStringLiteral("a b c"));
    TOrnXmlNode* b = tree.root->detach(QStringLiteral("b"), TOrnDomFilter::null());
    QVERIFY(b->nextSibling()->isNull());
    // With b taken out, a and c must find each other directly in both directions, so detaching has
    // to leave no stale position behind.
    QCOMPARE(tree[QStringLiteral("a")]->nextSibling(), tree[QStringLiteral("c")]);
    QCOMPARE(tree[QStringLiteral("c")]->previousSibling(), tree[QStringLiteral("a")]);
    // The tree no longer holds the detached node, so it is deleted here by hand.
    delete b;
}

void TestNavigation::siblingsCostNoMoreForOtherNames()
{
    // Stepping from a node in the middle of many siblings of another name must cost what
    // it costs among a few: a search of the child list would take some 100,000 steps a
    // call here. The fastest of a few rounds, so that a busy machine does not decide.
    const auto fastestSteps = [](int otherSiblings) {
        TOrnXmlElement parent(nullptr, QStringLiteral("p"));
        // The same number of data nodes goes before and after the pair, so that a search from
        // either end of the list would be slow. The pair itself stands side by side in the middle.
        for (int i = 0; i < otherSiblings; ++i)
            new TOrnXmlData(&parent, QString());
        auto* a = new TOrnXmlElement(&parent, QStringLiteral("a"));
        auto* b = new TOrnXmlElement(&parent, QStringLiteral("b"));
        for (int i = 0; i < otherSiblings; ++i)
            new TOrnXmlData(&parent, QString());
        // Starting from the largest value lets the first round always set the time.
        qint64 fastest = std::numeric_limits<qint64>::max();
        bool right = true;
        for (int round = 0; round < 3; ++round) {
            QElapsedTimer timer;
            timer.start();
            // One wrong answer makes the && skip the remaining calls, which would shorten the
            // time. That does no harm, because the function then returns -1 instead of a time.
            for (int i = 0; i < 5000; ++i)
                right = right && a->nextSibling() == b && b->previousSibling() == a;
            fastest = std::min(fastest, timer.nsecsElapsed());
        }
        // The children were made with new below a parent on the stack, and a and b must not be
        // used after this point.
        parent.destroyChildren();
        // A measured time cannot be negative, so -1 is free to mean a wrong neighbour. The caller
        // checks both results for it before it compares them.
        return right ? fastest : qint64(-1);
    };
    const qint64 few = fastestSteps(1);
    // 100,000 data nodes on each side plus a and b make the 200,002 siblings of the message; with
    // 1 on each side there are 4.
    const qint64 many = fastestSteps(100000);
    QVERIFY(few >= 0 && many >= 0);
    qDebug("among 4 siblings %lld us, among 200,002 %lld us", few / 1000, many / 1000);
    // The bound is relative with a fixed allowance of 50 ms, as the small run may be too short to
    // be a steady measure. If it takes 1 ms, the large one may take 70 ms. A search would need
    // 10,000 calls of some 100,000 steps, about a thousand million, and goes far beyond that.
    QVERIFY2(many < 20 * few + 50000000,
             qPrintable(QStringLiteral("%1 against %2 ns").arg(many).arg(few)));
}

void TestNavigation::textRead_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("keepAll"); // comments and processing instructions
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("data"); // of the document element, for contrast

    // Both ways of writing an empty element must give a null string, not an empty one; the
    // comparison through shown() tells them apart.
    QTest::newRow("empty element") << QByteArray("<a/>") << false << QString() << QString();
    QTest::newRow("empty text") << QByteArray("<a></a>") << false << QString() << QString();
    QTest::newRow("one text") << QByteArray("<a>x</a>") << false << QStringLiteral("x")
                              << QStringLiteral("x");
    // data() stops at the element's own text, "Café ", while text() goes on into b. The space
    // after \xa9 also ends the hex escape, which would otherwise take in any hex digits that
    // followed.
    QTest::newRow("text below an element")
        << QByteArray("<a>Caf\xc3\xa9 <b>&amp; bar</b></a>") << false
        << QStringLiteral("Café & bar") << QStringLiteral("Café ");
    // text() takes 1 from c, 2 from b, 3 from a, nothing from d, 4 from a and 5 from g. data()
    // sees only the 3 and 4 that lie directly in a.
    QTest::newRow("document order across depths")
        << QByteArray("<a><b><c>1</c>2</b>3<d/>4<e><f><g>5</g></f></e></a>") << false
        << QStringLiteral("12345") << QStringLiteral("34");
    QTest::newRow("white space kept") << QByteArray("<a> <b>\n</b>\t</a>") << false
                                      << QStringLiteral(" \n\t") << QStringLiteral(" \t");
    // An element may have the name that data nodes go by. text() must still descend into it and
    // give 1234. data() gives 124: the 2 directly inside that element counts, but the 3 one level
    // deeper does not.
    QTest::newRow("element named __data__")
        << QByteArray("<a>1<__data__>2<b>3</b></__data__>4</a>") << false << QStringLiteral("1234")
        << QStringLiteral("124");
    // With both options set, the comment and the instruction are in the tree and split the text
    // into three nodes, so this row checks that they are passed over and not merely dropped by the
    // reader.
    QTest::newRow("comments and instructions give nothing")
        << QByteArray("<a>x<!--c-->y<?p i?>z<b><!--d--></b></a>") << true << QStringLiteral("xyz")
        << QStringLiteral("xyz");
    QTest::newRow("only a comment")
        << QByteArray("<a><!--c--></a>") << true << QString() << QString();
}

void TestNavigation::textRead()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, keepAll);
    QFETCH(QString, text);
    QFETCH(QString, data);

    DocumentNode document;
    // The buffer reads straight from xml without copying it, so xml has to outlive the read.
    QBuffer buffer(&xml);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const TOrnXmlNode::ReadOptions options =
        keepAll ? TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions
                : TOrnXmlNode::DefaultRead;
    QVERIFY(document.read(buffer, options));
    const TOrnXmlNode* root = documentElement(document);
    QCOMPARE(shown(root->text()), shown(text));
    QCOMPARE(shown(root->data()), shown(data));
    // The document node holds only the document element, as far as text goes.
    QCOMPARE(shown(static_cast<const TOrnXmlNode&>(document).text()), shown(text));
}

void TestNavigation::textBuilt()
{
    // The null node, and nodes that hold no text.
    QVERIFY(TOrnXmlNode::null.text().isNull());
    TOrnXmlNode empty;
    QVERIFY(empty.text().isNull());
    TOrnXmlComment comment(nullptr, QStringLiteral("c"));
    // Seen as a TOrnXmlNode the comment holds no text, while a call on the TOrnXmlComment itself
    // gives its content. The cast picks the first of these.
    QVERIFY(static_cast<const TOrnXmlNode&>(comment).text().isNull());
    QCOMPARE(comment.text(), QStringLiteral("c")); // its own text() is untouched
    TOrnXmlProcessingInstruction instruction(nullptr, QStringLiteral("t"), QStringLiteral("i"));
    QVERIFY(instruction.text().isNull());

    // A data node gives its own text, not that of what a caller hung below it.
    TOrnXmlData data(nullptr, QStringLiteral("own"));
    new TOrnXmlData(&data, QStringLiteral("below"));
    QCOMPARE(data.text(), QStringLiteral("own"));
    // The child was made with new below a data node on the stack, so it is released before that
    // node goes out of scope.
    data.destroyChildren();
    TOrnXmlData emptyData(nullptr, QString());
    QVERIFY(emptyData.text().isNull());

    // Plain nodes looked through, 0 entries skipped, a node listed twice read twice;
    // the caller's classes answer by their type().
    TOrnXmlDocument document;
    auto* plain = new TOrnXmlNode(&document);
    new TOrnXmlData(plain, QStringLiteral("a"));
    // A null child is kept as an empty entry in the list, which text() then has to skip.
    plain->addChild(nullptr);
    auto* element = new TOrnXmlElement(plain, QStringLiteral("e"));
    auto* twice = new TOrnXmlData(element, QStringLiteral("b"));
    // The constructor already listed the node under its parent; this adds a second entry for the
    // same node, so its b is read twice.
    element->addChild(twice);
    new ShoutingData(element, QStringLiteral("c"));
    auto* commentLike = new CommentLike(element);
    new TOrnXmlData(commentLike, QStringLiteral("hidden"));
    auto* elementLike = new ElementLike(element);
    new TOrnXmlData(elementLike, QStringLiteral("d"));
    new TOrnXmlComment(element, QStringLiteral("not text"));
    // In order: a from below the plain node, b from each of its two entries, C from the overridden
    // data(), nothing from the node of type 4 or what is below it, d from below the node of type
    // 2, and nothing from the comment.
    QCOMPARE(static_cast<const TOrnXmlNode&>(document).text(), QStringLiteral("abbCd"));
    QCOMPARE(element->text(), QStringLiteral("bbCd"));
    QVERIFY(commentLike->text().isNull());
}

void TestNavigation::findAllRead_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("found"); // their ids, asked of the document element

    // The ids follow the order of the start tags, which is the order findAll() has to give. The
    // name a fits 1, 3, 5, 6 and 7; k='1' is only on 5 and 6, so 7, which lies inside 6, shows
    // that a filter is asked of each node by itself.
    const QByteArray nested = "<r id='r'><a id='1'><b id='2'><a id='3'/></b></a>x<c id='4'>"
                              "<a id='5' k='1'/></c><a id='6' k='1'><a id='7'/></a></r>";

    // Nothing to give
    QTest::newRow("no descendants")
        << QByteArray("<r id='r'/>") << QString() << QString() << QStringList();
    QTest::newRow("not the node itself") << QByteArray("<r id='r'><s id='1'/></r>")
                                         << QStringLiteral("r") << QString() << QStringList();
    QTest::newRow("no such name") << nested << QStringLiteral("z") << QString() << QStringList();
    // The text x makes a data node below r, but findAll() gives elements only, so asking for the
    // name of data nodes finds nothing.
    QTest::newRow("data nodes are no elements")
        << nested << QStringLiteral("__data__") << QString() << QStringList();
    QTest::newRow("filter met by none")
        << nested << QStringLiteral("a") << QStringLiteral("k=2") << QStringList();
    // An empty value in the filter does not mean "any value": 5 and 6 have a k and are still left
    // out.
    QTest::newRow("empty value meets nothing")
        << nested << QString() << QStringLiteral("k=") << QStringList();

    // All names
    QTest::newRow("null name: every element")
        << nested << QString() << QString() << QStringList{"1", "2", "3", "4", "5", "6", "7"};
    QTest::newRow("empty name: every element") << nested << QStringLiteral("") << QString()
                                               << QStringList{"1", "2", "3", "4", "5", "6", "7"};
    QTest::newRow("every element that the filter passes")
        << nested << QString() << QStringLiteral("k=1") << QStringList{"5", "6"};

    // By name, through elements of other names and ones that do not match
    QTest::newRow("one name at every depth")
        << nested << QStringLiteral("a") << QString() << QStringList{"1", "3", "5", "6", "7"};
    QTest::newRow("name and filter")
        << nested << QStringLiteral("a") << QStringLiteral("k=1") << QStringList{"5", "6"};
    // A match does not end the descent: 2 lies inside 1 and both are given, the outer one first.
    QTest::newRow("below a match too")
        << QByteArray("<r><a id='1' k='1'><a id='2' k='1'/></a></r>") << QStringLiteral("a")
        << QStringLiteral("k=1") << QStringList{"1", "2"};
    // The name is compared whole, prefix included, and the prefix need not be declared: a does not
    // match ns:a.
    QTest::newRow("prefixed name") << QByteArray("<r><ns:a id='1'/><a id='2'/></r>")
                                   << QStringLiteral("ns:a") << QString() << QStringList{"1"};
    QTest::newRow("prefixed attribute in the filter")
        << QByteArray("<r><t id='1' xml:lang='de'/><t id='2' xml:lang='en'/></r>")
        << QStringLiteral("t") << QStringLiteral("xml:lang=en") << QStringList{"2"};
    // A piece without "=" is left out of the filter, which then lets every t through, as if no
    // filter had been given.
    QTest::newRow("a dropped piece filters nothing")
        << QByteArray("<r><t id='1'/><t id='2'/></r>") << QStringLiteral("t")
        << QStringLiteral("bad") << QStringList{"1", "2"};
}

void TestNavigation::findAllRead()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QStringList, found);

    DocumentNode document;
    QVERIFY(readInto(document, xml));
    const TOrnXmlNode* root = documentElement(document);
    const QList<TOrnXmlNode*> nodes = root->findAll(name, TOrnDomFilter(filter));
    QCOMPARE(ids(nodes), found);
    // Rows without a filter are also run without the second argument, so the default has to behave
    // like a filter made from an empty string.
    if (filter.isEmpty())
        QCOMPARE(ids(root->findAll(name)), found);
}

void TestNavigation::findAllBuilt()
{
    QVERIFY(TOrnXmlNode::null.findAll(QString()).isEmpty());

    // Through plain nodes, 0 entries and a data node that a caller gave children; a node
    // listed twice is found twice; a caller's type 2 node counts as an element.
    QueryTree tree(QStringLiteral("plain"), QStringLiteral("a:1 % 0 #x b a:1"));
    auto* plain = tree[QStringLiteral("%")];
    auto* data = tree[QStringLiteral("#x")];
    addChildren(plain, QStringLiteral("a:2 0 a:3"), &tree.labels);
    addChildren(data, QStringLiteral("a:4"), &tree.labels);
    // This node is made by the test and not from a token, so it needs its label set by hand before
    // the results can name it.
    auto* like = new ElementLike(tree[QStringLiteral("b")]);
    tree.labels.set(like, QStringLiteral("like"));
    // The plain node % and the data node #x are not given themselves but are searched: a:2 and a:3
    // come from the first, a:4 from the second. like comes from inside b, and the second entry of
    // a:1 adds it again at the end.
    QCOMPARE(tree.labels.of(tree.root->findAll(QStringLiteral("a"))),
             (QStringList{"a:1", "a:2", "a:3", "a:4", "like", "a:1"}));
    // With no name asked for, b joins the list ahead of like, its child. The plain and the data
    // node still do not count, as they are not elements.
    QCOMPARE(tree.labels.of(tree.root->findAll(QString())),
             (QStringList{"a:1", "a:2", "a:3", "a:4", "b", "like", "a:1"}));
    QCOMPARE(tree.labels.of(tree.root->findAll(QStringLiteral("a"), TOrnDomFilter("k=1"))),
             (QStringList{"a:1", "a:1"}));
    QCOMPARE(tree.labels.of(tree.root->findAll(QStringLiteral("a"), TOrnDomFilter("id=like"))),
             (QStringList{"like"}));
}

void TestNavigation::deepTree()
{
    // A million levels, text on both sides of each child: text() and findAll() walk
    // them on a small stack, as the writer does.
    constexpr int depth = 1000000;
    QByteArray xml;
    // A level takes 9 bytes, 4 for the opening part and 5 for the closing one, so 10 a level is
    // enough to build the text without growing the array.
    xml.reserve(depth * 10);
    for (int i = 0; i < depth; ++i)
        xml += "<a>x";
    // Closing parts follow all the opening ones, so two levels would read <a>x<a>xy</a>y</a>:
    // every element but the innermost has its x before its child and its y after it.
    for (int i = 0; i < depth; ++i)
        xml += "y</a>";
    DocumentNode document;
    QVERIFY(readInto(document, xml));

    QString text;
    qsizetype found = 0;
    TOrnXmlNode* deepest = nullptr;
    // Only the calls under test run on the small stack. Results leave through the captured
    // variables, and the checks wait until afterwards, because a failing QCOMPARE returns from the
    // function it stands in, which here would be just the lambda.
    runOnSmallStack([&] {
        text = static_cast<const TOrnXmlNode&>(document).text();
        const QList<TOrnXmlNode*> elements = document.findAll(QStringLiteral("a"));
        found = elements.size();
        if (!elements.isEmpty())
            deepest = elements.last();
    });
    // The length is checked first, so that a lost or doubled piece shows up as two numbers before
    // the two-million-character strings are compared.
    QCOMPARE(text.size(), qsizetype(2 * depth));
    QCOMPARE(text, QString(depth, QLatin1Char('x')) + QString(depth, QLatin1Char('y')));
    QCOMPARE(found, qsizetype(depth));
    // The last one found is the deepest: its text is one run, between its parent's two.
    QVERIFY(deepest);
    // No child separates the innermost x and y, so the parser joins them into one text.
    QCOMPARE(deepest->data(), QStringLiteral("xy"));
    QCOMPARE(deepest->previousSibling()->data(), QStringLiteral("x"));
    QCOMPARE(deepest->nextSibling()->data(), QStringLiteral("y"));
}

void TestNavigation::names_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("localName");
    QTest::addColumn<QString>("uri");

    // Nothing declared
    QTest::newRow("no prefix, no default")
        << QByteArray("<a/>") << "a" << 0 << QString() << "a" << QString();
    // An unbound prefix is still split off and given as p; only the namespace URI is null.
    QTest::newRow("unbound prefix") << QByteArray("<p:a/>") << "p:a" << 0 << "p"
                                    << "a" << QString();
    QTest::newRow("xml prefix, never declared") << QByteArray("<xml:a/>") << "xml:a" << 0 << "xml"
                                                << "a" << kXmlNs;
    // A leading colon gives an empty prefix, not a null one. It counts as a prefix without a
    // declaration, so the default urn:d does not apply.
    QTest::newRow("name starting with a colon") << QByteArray("<r xmlns='urn:d'><:a/></r>") << ":a"
                                                << 0 << QStringLiteral("") << "a" << QString();
    // The split is at the first colon, so p:a:b gives the prefix p, which is bound, and the local
    // name a:b.
    QTest::newRow("second colon stays in the local name")
        << QByteArray("<p:a:b xmlns:p='urn:p'/>") << "p:a:b" << 0 << "p"
        << "a:b"
        << "urn:p";

    // Prefixes
    QTest::newRow("prefixed root") << kPrefixed << "bk:book" << 0 << "bk"
                                   << "book"
                                   << "urn:loc.gov:books";
    QTest::newRow("prefix declared above") << kPrefixed << "bk:title" << 0 << "bk"
                                           << "title"
                                           << "urn:loc.gov:books";
    QTest::newRow("second prefix") << kPrefixed << "isbn:number" << 0 << "isbn"
                                   << "number"
                                   << "urn:ISBN:0-395-36341-6";

    // Defaults
    QTest::newRow("default on the root") << kDefault << "book" << 0 << QString() << "book"
                                         << "urn:loc.gov:books";
    QTest::newRow("default from above") << kDefault << "title" << 0 << QString() << "title"
                                        << "urn:loc.gov:books";
    QTest::newRow("prefix beside a default") << kDefault << "isbn:number" << 0 << "isbn"
                                             << "number"
                                             << "urn:ISBN:0-395-36341-6";
    QTest::newRow("default redeclared") << kDefault << "p" << 0 << QString() << "p"
                                        << "http://www.w3.org/1999/xhtml";
    QTest::newRow("redeclared default below") << kDefault << "i" << 0 << QString() << "i"
                                              << "http://www.w3.org/1999/xhtml";
    QTest::newRow("outer default beside the redeclaration")
        << kDefault << "notes" << 0 << QString() << "notes"
        << "urn:loc.gov:books";

    // Undeclaring
    QTest::newRow("nothing above the declaration")
        << kUndeclared << "Beers" << 0 << QString() << "Beers" << QString();
    QTest::newRow("default declared") << kUndeclared << "table" << 0 << QString() << "table"
                                      << "http://www.w3.org/1999/xhtml";
    // Occurrences 0 to 2 are the cells in th, so 3 is the first cell in tr, the one around
    // brandName. The xmlns="" on that child must not affect its parent.
    QTest::newRow("default in a cell") << kUndeclared << "td" << 3 << QString() << "td"
                                       << "http://www.w3.org/1999/xhtml";
    // A default taken away with xmlns="" gives a null URI, the same as no declaration at all, and
    // not the empty value of the attribute.
    QTest::newRow("undeclared on the element")
        << kUndeclared << "brandName" << 0 << QString() << "brandName" << QString();
    QTest::newRow("undeclared above")
        << kUndeclared << "hop" << 0 << QString() << "hop" << QString();
}

void TestNavigation::names()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, element);
    QFETCH(int, occurrence);
    QFETCH(QString, prefix);
    QFETCH(QString, localName);
    QFETCH(QString, uri);

    DocumentNode document;
    QVERIFY(readInto(document, xml));
    const TOrnXmlElement* e = elementAt(document, element, occurrence);
    QVERIFY(e);
    // The prefix has three possible states, namely null for none, empty for a leading colon, and
    // text, so the comparison must go through shown().
    QCOMPARE(shown(e->prefix()), shown(prefix));
    QCOMPARE(shown(e->localName()), shown(localName));
    QCOMPARE(shown(e->namespaceUri()), shown(uri));
}

void TestNavigation::lookupNamespaceUri_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("uri");

    // For t the nearest p is urn:inner on s, while the default still comes from r. For u, beside
    // s, p is urn:outer.
    const QByteArray shadowed = "<r xmlns:p='urn:outer' xmlns='urn:d'><s xmlns:p='urn:inner'>"
                                "<t/></s><u/></r>";

    // Nothing to give
    QTest::newRow("no declarations, default")
        << QByteArray("<a/>") << "a" << QString() << QString();
    QTest::newRow("no declarations, prefix") << QByteArray("<a/>") << "a"
                                             << "p" << QString();
    QTest::newRow("prefix declared on another branch")
        << QByteArray("<r><s xmlns:p='urn:p'/><t/></r>") << "t"
        << "p" << QString();
    // The empty value on s ends the search with a null result. Going on upwards would wrongly find
    // urn:p on r.
    QTest::newRow("empty prefix declaration unbinds")
        << QByteArray("<r xmlns:p='urn:p'><s xmlns:p=''/></r>") << "s"
        << "p" << QString();
    QTest::newRow("declared below only") << QByteArray("<r><s xmlns:p='urn:p'/></r>") << "r"
                                         << "p" << QString();
    QTest::newRow("undeclared default") << kUndeclared << "details" << QString() << QString();
    // For a lookup the empty prefix means the default namespace, just as the null one does.
    QTest::newRow("undeclared default, empty prefix")
        << kUndeclared << "class" << QStringLiteral("") << QString();

    // Bound by definition
    QTest::newRow("xml") << QByteArray("<a/>") << "a"
                         << "xml" << kXmlNs;
    // A declaration in the document cannot move the xml prefix away from its fixed URI, so that
    // prefix must be answered without looking at the attributes.
    QTest::newRow("xml, declared otherwise") << QByteArray("<a xmlns:xml='urn:other'/>") << "a"
                                             << "xml" << kXmlNs;
    QTest::newRow("xmlns") << QByteArray("<a/>") << "a"
                           << "xmlns" << kXmlnsNs;

    // Declared
    QTest::newRow("on the element") << kPrefixed << "bk:book"
                                    << "isbn"
                                    << "urn:ISBN:0-395-36341-6";
    QTest::newRow("from above") << kPrefixed << "isbn:number"
                                << "bk"
                                << "urn:loc.gov:books";
    QTest::newRow("default, null prefix")
        << kDefault << "title" << QString() << "urn:loc.gov:books";
    QTest::newRow("default, empty prefix")
        << kDefault << "title" << QStringLiteral("") << "urn:loc.gov:books";
    QTest::newRow("nearest wins") << shadowed << "t"
                                  << "p"
                                  << "urn:inner";
    QTest::newRow("outer one beside") << shadowed << "u"
                                      << "p"
                                      << "urn:outer";
    QTest::newRow("default kept under a prefix redeclaration")
        << shadowed << "t" << QString() << "urn:d";
    QTest::newRow("prefixes are case-sensitive") << shadowed << "t"
                                                 << "P" << QString();
}

void TestNavigation::lookupNamespaceUri()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, element);
    QFETCH(QString, prefix);
    QFETCH(QString, uri);

    DocumentNode document;
    QVERIFY(readInto(document, xml));
    const TOrnXmlElement* e = elementAt(document, element, 0);
    QVERIFY(e);
    QCOMPARE(shown(e->lookupNamespaceUri(prefix)), shown(uri));
}

void TestNavigation::namespacesInScope()
{
    // The scope ends at a parent that is no element: declarations of an element that
    // holds a plain node do not reach below it.
    TOrnXmlElement outer(nullptr, QStringLiteral("outer"));
    outer.setAttribute(QStringLiteral("xmlns"), QStringLiteral("urn:d"));
    outer.setAttribute(QStringLiteral("xmlns:p"), QStringLiteral("urn:p"));
    auto* plain = new TOrnXmlNode(&outer);
    auto* inner = new TOrnXmlElement(plain, QStringLiteral("p:inner"));
    auto* direct = new TOrnXmlElement(&outer, QStringLiteral("p:direct"));
    // The walk up from inner meets the plain node first and stops, so neither p nor the default on
    // outer is seen. direct has the same prefix but lies straight below outer, and finds it.
    QVERIFY(inner->namespaceUri().isNull());
    QVERIFY(inner->lookupNamespaceUri(QString()).isNull());
    QCOMPARE(direct->namespaceUri(), QStringLiteral("urn:p"));

    // Nothing is stored: a changed declaration shows at the next call.
    outer.setAttribute(QStringLiteral("xmlns:p"), QStringLiteral("urn:changed"));
    QCOMPARE(direct->namespaceUri(), QStringLiteral("urn:changed"));
    outer.removeAttribute(QStringLiteral("xmlns:p"));
    // With the declaration gone the prefix is unbound again, so a URI remembered from an earlier
    // call would show up here.
    QVERIFY(direct->namespaceUri().isNull());
    direct->setAttribute(QStringLiteral("xmlns:p"), QStringLiteral("urn:own"));
    // An element's own declarations count for its own name, so the prefix is bound even though
    // outer no longer declares it.
    QCOMPARE(direct->namespaceUri(), QStringLiteral("urn:own"));

    // An element without a name.
    TOrnXmlElement unnamed;
    QVERIFY(unnamed.prefix().isNull());
    QVERIFY(unnamed.localName().isNull());
    QVERIFY(unnamed.namespaceUri().isNull());
    // A name ending in a colon has an empty local name.
    TOrnXmlElement trailing(nullptr, QStringLiteral("p:"));
    // The local name is empty and not null, because there is a colon with nothing after it; a name
    // that is missing altogether gives null, as above.
    QCOMPARE(shown(trailing.localName()), shown(QStringLiteral("")));
    outer.destroyChildren();
}

void TestNavigation::attributeNS_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("occurrence");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("localName");
    QTest::addColumn<QString>("value");

    // Four attributes share the local name lang: xml:lang with the built-in prefix, lang with
    // none, p:lang bound on r, and q:lang whose prefix is declared nowhere. Only the URI decides
    // which of them is given.
    const QByteArray lang = "<r xmlns:p='urn:p'><t xml:lang='en' lang='plain' p:lang='p' q:lang='q'"
                            " empty=''/></r>";

    // Nothing to give
    QTest::newRow("no attributes")
        << QByteArray("<a/>") << "a" << 0 << QString() << "x" << QString();
    QTest::newRow("no such local name") << lang << "t" << 0 << QString() << "x" << QString();
    QTest::newRow("unprefixed, asked in a namespace") << lang << "t" << 0 << "urn:none"
                                                      << "empty" << QString();
    // An attribute with an undeclared prefix cannot be reached by a guess at its URI; q:lang
    // belongs to no namespace that could be asked for.
    QTest::newRow("unbound prefix matches nothing") << lang << "t" << 0 << "urn:q"
                                                    << "lang" << QString();
    QTest::newRow("whole name is no local name") << lang << "t" << 0 << "urn:p"
                                                 << "p:lang" << QString();

    // Found
    QTest::newRow("no namespace, null uri") << lang << "t" << 0 << QString() << "lang"
                                            << "plain";
    QTest::newRow("no namespace, empty uri") << lang << "t" << 0 << QStringLiteral("") << "lang"
                                             << "plain";
    // An attribute that is there but empty gives an empty string, while a missing one gives null.
    QTest::newRow("empty value") << lang << "t" << 0 << QString() << "empty" << QStringLiteral("");
    QTest::newRow("xml prefix") << lang << "t" << 0 << kXmlNs << "lang"
                                << "en";
    QTest::newRow("prefix declared above") << lang << "t" << 0 << "urn:p"
                                           << "lang"
                                           << "p";
    // Declarations are attributes too: xmlns:p has the local name p in the xmlns namespace, and
    // its value is the URI that it binds.
    QTest::newRow("a declaration") << lang << "r" << 0 << kXmlnsNs << "p"
                                   << "urn:p";
    QTest::newRow("the default declaration") << kDefault << "book" << 0 << kXmlnsNs << "xmlns"
                                             << "urn:loc.gov:books";
    // A bare xmlns has no prefix but still belongs to the xmlns namespace, so asking for it
    // without a namespace gives null.
    QTest::newRow("the default declaration has a namespace")
        << kDefault << "book" << 0 << QString() << "xmlns" << QString();

    // The default namespace is not an attribute's
    QTest::newRow("unprefixed beside a default")
        << kPrefixAndDefault << "good" << 0 << QString() << "a"
        << "1";
    QTest::newRow("unprefixed not in the default")
        << kPrefixAndDefault << "good" << 0 << "http://www.w3.org"
        << "a" << QString();
    // The second good has both a='1' and n1:a='2'. Asking in the namespace must pass over the
    // unprefixed one and give 2.
    QTest::newRow("prefixed in the default's namespace")
        << kPrefixAndDefault << "good" << 1 << "http://www.w3.org"
        << "a"
        << "2";
    QTest::newRow("unprefixed of the same local name")
        << kPrefixAndDefault << "good" << 1 << QString() << "a"
        << "1";
    // Two prefixes bound to one namespace: the first in order of name.
    QTest::newRow("first of two") << kTwoPrefixes << "bad" << 0 << "http://www.w3.org"
                                  << "a"
                                  << "1";
}

void TestNavigation::attributeNS()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, element);
    QFETCH(int, occurrence);
    QFETCH(QString, uri);
    QFETCH(QString, localName);
    QFETCH(QString, value);

    DocumentNode document;
    QVERIFY(readInto(document, xml));
    const TOrnXmlElement* e = elementAt(document, element, occurrence);
    QVERIFY(e);
    // A missing attribute and an empty one differ only as null against empty, so the value is
    // compared through shown().
    QCOMPARE(shown(e->attributeNS(uri, localName)), shown(value));
}

// This main() sets up a QCoreApplication only, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNavigation)
#include "tst_navigation.moc"
