// SPDX-License-Identifier: MIT
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

#include <ornxml.h>

#include "querytrees.h"
#include "testutil.h"

namespace {

// S: three variants of path, four of font, two sections, each section with one item.
const QByteArray sXml = "<S>"
                        "<path>p1</path>"
                        "<path platform='linux'>p2</path>"
                        "<path platform='win32'>p3</path>"
                        "<font size='10'>f4</font>"
                        "<font size='10' platform='win32'>f5</font>"
                        "<font size='12'>f6</font>"
                        "<font size='14' platform='linux'>f7</font>"
                        "<section platform='win32'><item>A</item></section>"
                        "<section><item platform='win32'>B</item></section>"
                        "</S>";

// Attributes are a flat list of names and values in turn, as in {"size", "10", "platform",
// "win32"}. The new element is returned so that calls can nest: the result of one call can serve
// as the parent of the next.
TOrnXmlElement* addElement(TOrnXmlNode* parent, const char* name, const QStringList& attributes,
                           const QString& text)
{
    auto* element = new TOrnXmlElement(parent, QString::fromUtf8(name));
    // The test on i + 1 keeps both reads inside the list. An empty list sets nothing, and a name
    // left without a value at the end would be skipped.
    for (qsizetype i = 0; i + 1 < attributes.size(); i += 2)
        element->setAttribute(attributes.at(i), attributes.at(i + 1));
    // Null and empty differ here: a null text leaves the element without a data node, while an
    // empty one would still create one.
    if (!text.isNull())
        new TOrnXmlData(element, text);
    return element;
}

// A row named by its search text.
QByteArray tagOf(const QString& search)
{
    // Null and empty strings both convert to an empty byte array, so each gets a row name of its
    // own to stay distinguishable in the test output.
    if (search.isNull())
        return "(null)";
    return search.isEmpty() ? "(empty)" : search.toUtf8();
}

// Every node below \a node, depth first in document order.
QList<TOrnXmlNode*> preorder(TOrnXmlNode* node)
{
    QList<TOrnXmlNode*> nodes;
    TOrnXmlNode plain(*node); // a plain copy walks the child list in document order
    for (TOrnXmlNode* child : ::walk(plain.children(QString(), TOrnDomFilter()))) {
        // A node goes in ahead of its subtree. STree relies on this, because the label of an item
        // is made from its parent's label, which must already be set.
        nodes.append(child);
        nodes.append(preorder(child));
    }
    return nodes;
}

// S below a document node, built in code or read from sXml. Nodes are labelled by their
// number in S's table (#1 to #9), "#8.item" and "#9.item", "S", and "~" plus the text of
// a data node.
struct STree
{
    // The tree is built in code in both cases, since the labels come from it. With fromXml set, a
    // second tree is read from sXml, compared node by node, given the same labels and then put in
    // place of the first.
    explicit STree(bool fromXml)
    {
        s = new TOrnXmlElement(&doc, QStringLiteral("S"));
        const QString none;
        const QStringList onLinux{"platform", "linux"};
        const QStringList onWin32{"platform", "win32"};
        addElement(s, "path", {}, "p1");
        addElement(s, "path", onLinux, "p2");
        addElement(s, "path", onWin32, "p3");
        addElement(s, "font", {"size", "10"}, "f4");
        addElement(s, "font", {"size", "10", "platform", "win32"}, "f5");
        addElement(s, "font", {"size", "12"}, "f6");
        addElement(s, "font", {"size", "14", "platform", "linux"}, "f7");
        // The inner call makes the section and the outer one puts the item into it. The null text
        // gives the section no data node of its own, which is why the row for "section" expects
        // null data.
        addElement(addElement(s, "section", onWin32, none), "item", {}, "A");
        addElement(addElement(s, "section", {}, none), "item", onWin32, "B");

        // S needs its own entry because preorder leaves out the node it starts from.
        labels.set(s, QStringLiteral("S"));
        const QList<TOrnXmlNode*> built = preorder(s);
        // The counter moves on only for direct children of S, so the three paths get #1 to #3, the
        // fonts #4 to #7 and the sections #8 and #9.
        int number = 0;
        for (TOrnXmlNode* node : built) {
            // Data nodes must be tested for first: the text A hangs below #8.item and would
            // otherwise fall to the last branch and be labelled "#8.item.item".
            if (node->type() == 3)
                labels.set(node, QLatin1Char('~') + node->data());
            else if (node->parent() == s)
                labels.set(node, QStringLiteral("#%1").arg(++number));
            else
                labels.set(node, labels.of(node->parent()) + QStringLiteral(".item"));
        }
        if (!fromXml)
            return;

        // Carry the labels over to the same tree read from text.
        DocumentNode read;
        readInto(read, sXml);
        TOrnXmlNode* readS = read.findChild(QString(), TOrnDomFilter());
        const QList<TOrnXmlNode*> parsed = preorder(readS);
        // The two lists are matched by index, so a difference in length already rules out carrying
        // labels over.
        shapeMatches = parsed.size() == built.size();
        Labels readLabels;
        readLabels.set(readS, QStringLiteral("S"));
        // The loop stops at the first difference. With unequal lengths it does not run at all, so
        // built.at(i) stays in range.
        for (qsizetype i = 0; shapeMatches && i < parsed.size(); ++i) {
            shapeMatches =
                parsed.at(i)->type() == built.at(i)->type()
                && parsed.at(i)->name() == built.at(i)->name()
                && parsed.at(i)->data() == built.at(i)->data()
                && parsed.at(i)->attribute("platform") == built.at(i)->attribute("platform")
                && parsed.at(i)->attribute("size") == built.at(i)->attribute("size");
            readLabels.set(parsed.at(i), labels.of(built.at(i)));
        }
        // The old labels belong to nodes that the next line destroys. Both this and the comparison
        // above, which reads the built nodes, have to be finished before then.
        labels = readLabels;
        doc.destroyChildren();
        // S is taken out of the local document so that it outlives it. The cast holds because the
        // root of sXml is an element.
        s = static_cast<TOrnXmlElement*>(read.detach(QString(), TOrnDomFilter()));
        // The link is made in both directions, from the document's child list to S and from S back
        // to its new parent.
        doc.addChild(s);
        s->setParent(&doc);
    }
    // The pointer s and the labels refer to nodes under this object's own doc, so a copy would
    // point into another object's tree.
    STree(const STree&) = delete;
    STree& operator=(const STree&) = delete;

    DocumentNode doc;
    TOrnXmlElement* s = nullptr;
    Labels labels;
    // Stays true for a tree built in code. A constructor cannot fail a test, so the tests that
    // care about the comparison read its result here.
    bool shapeMatches = true;
};

} // namespace

// Qt Test runs the private slots as tests and calls a slot's _data partner first to fill the
// table, then the slot once per row. The helper check sits outside that section so that it is not
// run as a test itself.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void callsOnBuiltS_data();
    void callsOnBuiltS();
    // Reusing the rows demands the same answers from a parsed tree as from one built in code.
    void callsOnReadS_data() { callsOnBuiltS_data(); }
    void callsOnReadS();
    void fromDocumentNode_data();
    void fromDocumentNode();
    void variants_data();
    void variants();
    void surrogates_data();
    void surrogates();
    void neverZero();
    void noCapturesCarriedOver();
    void severalThreads();

private:
    void check(STree& tree, TOrnXmlNode* from);
};

// Each row gives a search, the label of the node it must select from S, with "null" for the null
// node, and the text expected from platformChildData.
void TestPlatform::callsOnBuiltS_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("data");
    const auto row = [](const QString& search, const QString& node, const QString& data) {
        QTest::newRow(tagOf(search).constData()) << search << node << data;
    };
    const QString none; // the null string

    // No segment
    row(none, "null", none);
    row("", "null", none);
    row(".", "null", none);
    row("...", "null", none);

    // Calls on S
    row("path", "#3", "p3");
    // Empty segments are skipped, so the outer full stops change nothing.
    row(".path.", "#3", "p3");
    // Node #2 meets the condition but belongs to another platform, and a condition does not bring
    // such a variant back.
    row("path(platform=linux)", "null", none);
    // Both #4 and #5 have size 10. The win32 variant wins over the general one although it comes
    // later.
    row("font(size=10)", "#5", "f5");
    row("font(size=12)", "#6", "f6");
    row("font(size=14)", "null", none);
    row("font(size=16)", "null", none);
    row("font(size=10;platform=win32)", "#5", "f5");
    // No font has a bold attribute, yet #5 is found: a piece without an equals sign does not
    // restrict the choice.
    row("font(bold)", "#5", "f5");
    row("ns:font(size=12)", "#6", "f6");
    // Empty parentheses are not the same as no condition: this finds nothing, while plain "font"
    // finds #5.
    row("font()", "null", none);
    // The search is split at full stops before conditions are looked at, so this becomes
    // "font(size=1" and "5)".
    row("font(size=1.5)", "null", none);
    row("section.item", "#8.item", "A");
    row("section.item.x", "null", none);
    row("color", "null", none);

    // Further paths on S
    row("path..", "#3", "p3");
    row("font", "#5", "f5");
    row("section", "#8", none);
    row("path(platform=win32)", "#3", "p3");
    row("section(platform=win32).item", "#8.item", "A");
    // The first step settles on #8, whose item has no platform attribute. The item in #9 would fit
    // but is not tried.
    row("section.item(platform=win32)", "null", none);
    row("path.__data__", "~p3", "p3");
    row("path.__data__.x", "null", none);
    row("font(size=10;bold)", "#5", "f5");
    // A blank right after the parenthesis means no condition is read, so the answer is that of
    // plain "font". The trailing blank in the next row does count and makes the search fail.
    row("font( size=10)", "#5", "f5");
    row("font(size=10 )", "null", none);
    row("font(size=)", "null", none);
    row("font(size=12)rest", "#6", "f6");
    row("font(size=12)(size=10)", "#6", "f6");
    row("font(size=12))", "#6", "f6");
    row(" path", "null", none);
    row("path ", "null", none);
    row("Path", "null", none);
    // The search begins with the children of S, so S does not find itself.
    row("S", "null", none);
}

// Needs the columns search, node and data in the current row. A failing macro returns from this
// helper only, so fromDocumentNode still goes on to its second tree.
void TestPlatform::check(STree& tree, TOrnXmlNode* from)
{
    QFETCH(QString, search);
    QFETCH(QString, node);
    QFETCH(QString, data);

    TOrnXmlNode* selected = from->platformChild(search);
    // A search without a result answers with the null node, not a zero pointer, so the calls below
    // work for both outcomes.
    QVERIFY(selected);
    QCOMPARE(tree.labels.of(selected), node);
    QCOMPARE(selected->isNull(), node == QLatin1String("null"));
    QCOMPARE(bool(*selected), node != QLatin1String("null"));

    const QString text = from->platformChildData(search);
    QCOMPARE(text, data);
    // Qt treats a null and an empty string as equal, so the comparison above cannot tell them
    // apart and nullness is checked separately.
    QCOMPARE(text.isNull(), data.isNull());
}

void TestPlatform::callsOnBuiltS()
{
    STree tree(false);
    check(tree, tree.s);
}

void TestPlatform::callsOnReadS()
{
    STree tree(true);
    // Labels were carried over by position, so they mean nothing unless the shapes agree.
    QVERIFY(tree.shapeMatches);
    check(tree, tree.s);
}

void TestPlatform::fromDocumentNode_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("data");
    const auto row = [](const QString& search, const QString& node, const QString& data) {
        QTest::newRow(tagOf(search).constData()) << search << node << data;
    };
    const QString none; // the null string

    // On a plain node every child is a candidate for the first segment.
    row("", "null", none);
    // Neither the name nor a condition in the first segment is compared here: "path" and "x(k=9)"
    // both lead to S. Only from the second segment on does the text select, so "x.path" gives #3.
    row("path", "S", none);
    row("S", "S", none);
    row("x(k=9)", "S", none);
    row("x.path", "#3", "p3");
    row("S.path", "#3", "p3");
    row("x(k=9).font(size=12)", "#6", "f6");
    row("x.section.item", "#8.item", "A");
    row("x.y", "null", none);
}

void TestPlatform::fromDocumentNode()
{
    STree built(false);
    check(built, &built.doc);
    STree read(true);
    check(read, &read.doc);
}

void TestPlatform::variants_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("text"); // of the node selected; null for the null node
    const auto row = [](const char* tag, const QByteArray& xml, const QString& search,
                        const QString& text) { QTest::newRow(tag) << xml << search << text; };
    const QString none; // the null string

    row("no children", "<r/>", "v", none);
    // L is passed over as another platform's. E and G both count as general, and the first of them
    // wins.
    row("empty platform counts as none",
        "<r><v platform='linux'>L</v><v platform=''>E</v><v>G</v></r>", "v", "E");
    row("empty platform loses to win32", "<r><v platform=''>E</v><v platform='win32'>W</v></r>",
        "v", "W");
    // The platform value is compared exactly. Other letter case or added blanks make it another
    // platform, which is not selected even when it is the only variant.
    row("Win32 alone", "<r><v platform='Win32'>W</v></r>", "v", none);
    row("Win32 is another platform", "<r><v platform='Win32'>W</v><v>G</v></r>", "v", "G");
    row("WIN32 is another platform", "<r><v platform='WIN32'>W</v><v>G</v></r>", "v", "G");
    row("win32 with trailing blank", "<r><v platform='win32 '>W</v><v>G</v></r>", "v", "G");
    row("win32 with leading blank", "<r><v platform=' win32'>W</v><v>G</v></r>", "v", "G");
    row("two win32: the first",
        "<r><v>G</v><v platform='win32'>W1</v><v platform='win32'>W2</v></r>", "v", "W1");
    row("two general: the first", "<r><v platform='linux'>L</v><v>G1</v><v>G2</v></r>", "v", "G1");
    row("other platforms only", "<r><v platform='linux'>L</v><v platform='mac'>M</v></r>", "v",
        none);
    row("other names ignored", "<r><w platform='win32'>W</w><v>G</v></r>", "v", "G");
    row("leading blank in segment", "<r><v>G</v></r>", " v", none);
    row("trailing blank in segment", "<r><v>G</v></r>", "v ", none);
    // The value ends at the first closing parenthesis, so the condition is k equal to 1. Y meets
    // it, and X, whose value is "1)", does not.
    row("condition ends at the first )", "<r><v k='1)'>X</v><v k='1'>Y</v></r>", "v(k=1))", "Y");
    row("text after the condition ignored", "<r><v k='1)'>X</v><v k='1'>Y</v></r>", "v(k=1)(k=2)z",
        "Y");
    row("text before the name ignored", "<r><v k='1'>Y</v></r>", "a b+v(k=1)", "Y");
    // X is simply the first v. Had the condition been read, the answer would have been Y.
    row("no condition text: blank first", "<r><v k='1)'>X</v><v k='1'>Y</v></r>", "v( k=1)", "X");
    // Conditions are applied before the platform preference: W fails k=1, so the general G is
    // left.
    row("conditions and win32", "<r><v k='1'>G</v><v platform='win32' k='2'>W</v></r>", "v(k=1)",
        "G");
    row("full stop cuts a condition", "<r><v k='1.5'>X</v></r>", "v(k=1.5)", none);
    // The win32 s is chosen first and holds only a linux item. The search does not go back to the
    // second s, where G would fit.
    row("each step is final",
        "<r><s platform='win32'><i platform='linux'>L</i></s><s><i>G</i></s></r>", "s.i", none);
    row("non-ASCII name and condition", "<r><größe k='ä'>X</größe></r>", "größe(k=ä)", "X");
    row("name of - and _", "<r><a-b_c k='1'>X</a-b_c></r>", "a-b_c(k=1)", "X");
    row("colon kept in a plain name", "<r><ns:v>X</ns:v></r>", "ns:v", "X");
    // X has the full name and the right k, but with a condition only the part after the colon is
    // looked up, so Y is found.
    row("colon dropped before a condition", "<r><ns:v k='1'>X</ns:v><v k='1'>Y</v></r>",
        "ns:v(k=1)", "Y");
}

void TestPlatform::variants()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, search);
    QFETCH(QString, text);

    DocumentNode doc;
    QVERIFY(readInto(doc, xml));
    TOrnXmlNode* r = doc.findChild(QString(), TOrnDomFilter());
    TOrnXmlNode* selected = r->platformChild(search);
    QVERIFY(selected);
    QCOMPARE(selected->isNull(), text.isNull());
    // The null node's data is null too, so one expected text covers both outcomes.
    QCOMPARE(selected->data(), text);
    QCOMPARE(r->platformChildData(search).isNull(), text.isNull());
}

void TestPlatform::surrogates_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("text"); // of the node selected; null for the null node
    // The strings are assembled from UTF-16 code units, since an unpaired surrogate has no valid
    // UTF-8 form to write in a literal.
    const QString hi = units({0xD800});
    const QString lo = units({0xDC00});
    const QString deseret = units({0xD801, 0xDC00}); // U+10400, a capital letter
    const QString none;
    const auto row = [](const char* tag, const QString& search, const QString& text) {
        QTest::newRow(tag) << search << text;
    };

    // A lone surrogate is a character like any other, neither letter nor digit.
    row("lone high as a condition value", "v(k=" + hi + ")", "H");
    row("lone low inside a condition value", "v(k=" + lo + "x)", "L");
    row("lone high before the name", hi + "v(k=a)", "A");
    // The lone low surrogate ends the run of name characters, so the name looked up is "v" and not
    // the text starting with "w".
    row("lone low before the occurrence", "w" + lo + "v(k=" + hi + ")", "H");
    row("lone high after the occurrence", "v(k=" + lo + "x)" + hi, "L");
    row("lone surrogate piece between conditions", "v(k=" + hi + ";" + lo + ")", "H");
    // The spoilt key leaves no condition in force, so the first v, A, is selected and not H.
    row("lone low breaks a condition key", "v(k" + lo + "=" + hi + ")", "A");
    // The surrogate stands between the name and the parenthesis, and nothing is found although N
    // has this very name and k=a. Without a condition, as in the next row, the name is taken whole
    // and N is found.
    row("lone high breaks the name", "v" + hi + "(k=a)", none);
    row("lone high in a plain name", "v" + hi, "N");
    row("lone high in a later segment", "v(k=" + hi + ").__data__", "H");
    row("lone low as a later segment", "v(k=a)." + lo, none);

    // Pairs class as the code points they stand for
    row("astral letter name", deseret + "(k=1)", "D");
    row("astral letter name, lone high after", deseret + "(k=1)" + hi, "D");
    row("astral letter name, lone value", deseret + "(k=" + lo + ")", "E");
}

void TestPlatform::surrogates()
{
    QFETCH(QString, search);
    QFETCH(QString, text);

    const QString hi = units({0xD800});
    const QString lo = units({0xDC00});
    const QString deseret = units({0xD801, 0xDC00});
    // The tree is built in code because well-formed XML cannot contain unpaired surrogates.
    TOrnXmlElement r(nullptr, QStringLiteral("r"));
    const auto add = [&r](const QString& name, const QString& k, const QString& data) {
        auto* element = new TOrnXmlElement(&r, name);
        element->setAttribute(QStringLiteral("k"), k);
        new TOrnXmlData(element, data);
    };
    add("v", "a", "A");
    add("v", hi, "H");
    add("v", lo + "x", "L");
    add("v" + hi, "a", "N");
    add(deseret, "1", "D");
    add(deseret, lo, "E");

    TOrnXmlNode* selected = r.platformChild(search);
    QVERIFY(selected);
    QCOMPARE(selected->isNull(), text.isNull());
    QCOMPARE(selected->data(), text);
    QCOMPARE(r.platformChildData(search), text);
    r.destroyChildren();
}

// Runs searches that have no result from several kinds of node, the null node included, and
// expects a usable null node each time.
void TestPlatform::neverZero()
{
    QueryTree data("data", "a #t");
    QueryTree plain("plain", "");
    QueryTree element("element", "a");
    const QStringList searches{QString(), "", ".", "a", "a(k=1)", "__data__", "x.y"};
    for (const QString& search : searches) {
        for (TOrnXmlNode* node :
             {data.root, plain.root, element.root->child("a", TOrnDomFilter(), 0),
              &TOrnXmlNode::null}) {
            TOrnXmlNode* selected = node->platformChild(search);
            QVERIFY(selected);
            QVERIFY2(selected->isNull(), qPrintable(search));
            QVERIFY(node->platformChildData(search).isNull());
        }
    }
    // The counts show that failed searches add no children, neither to an ordinary node nor to the
    // shared null node.
    QCOMPARE(data.root->childCount(), 2);
    QCOMPARE(TOrnXmlNode::null.childCount(), 0);
    // A counter-check: the same search "a" does succeed from the parent of that element.
    QCOMPARE(element.root->platformChild("a"), element["a"]);
}

void TestPlatform::noCapturesCarriedOver()
{
    STree tree(false);
    // The order matters: searches with conditions are followed by ones without. If size=12
    // lingered from the first call, the plain "font" after it would give #6 instead of #5.
    const QList<QPair<QString, QString>> calls{
        {"font(size=12)", "#6"},
        {"font", "#5"},
        {"path(platform=linux)", "null"},
        {"path", "#3"},
        {"section(platform=win32).item", "#8.item"},
        {"font(size=10).__data__", "~f5"},
        {"font(size=12).path", "null"},
        {"section", "#8"},
        {"x(size=12)", "null"},
        {"font", "#5"},
    };
    // The second round also puts the last call ahead of the first one.
    for (int round = 0; round < 2; ++round) {
        for (const auto& call : calls)
            QCOMPARE(tree.labels.of(tree.s->platformChild(call.first)), call.second);
    }
}

void TestPlatform::severalThreads()
{
    // Every thread works on its own tree; no capture of one thread's match may show in
    // another's selection or in another's filter.
    struct Call
    {
        QString search;
        QString data;
    };
    const QList<Call> calls{
        {"path", "p3"},
        {"font(size=10)", "f5"},
        {"font(size=12)", "f6"},
        {"section.item", "A"},
        {"ns:font(size=12)", "f6"},
        {"font(size=14)", QString()},
        {"font", "f5"},
        {"path(platform=linux)", QString()},
        {"font(bold)", "f5"},
        {"section(platform=win32).item", "A"},
    };
    constexpr int threadCount = 8;
    constexpr int rounds = 2000;
    // Each thread writes only to its own element, so no lock is needed, and the main thread reads
    // them after waiting.
    std::vector<int> failures(threadCount, 0);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The index t is copied because the loop goes on changing it, while calls and failures are
        // shared by reference and must outlive the threads. Failures are counted here and compared
        // in the main thread.
        threads.emplace_back(QThread::create([t, &calls, &failures] {
            // Odd-numbered threads work on a tree read from XML, even-numbered ones on a tree
            // built in code.
            STree tree(t % 2 == 1);
            if (!tree.shapeMatches)
                ++failures[t];
            for (int i = 0; i < rounds; ++i) {
                // Adding t starts each thread at a different call, so that different searches run
                // side by side. Thread 3, for example, begins with "section.item".
                const Call& call = calls.at((i + t) % calls.size());
                const QString got = tree.s->platformChildData(call.search);
                if (got != call.data || got.isNull() != call.data.isNull())
                    ++failures[t];
                // The filter asks for size 10, 11 or 12, depending on t % 3. It is tried on the
                // second font, #5, with size 10 and platform win32, so only threads 0, 3 and 6 may
                // see a match.
                TOrnDomFilter filter(QStringLiteral("size=1%1;platform=win32").arg(t % 3));
                if (filter.match(tree.s->child("font", TOrnDomFilter(), 1)) != (t % 3 == 0))
                    ++failures[t];
            }
        }));
    }
    for (auto& thread : threads)
        thread->start();
    // The limit is in milliseconds, five minutes for each thread, so a hang ends as a failed test.
    for (auto& thread : threads)
        QVERIFY(thread->wait(300000));
    for (int t = 0; t < threadCount; ++t)
        QCOMPARE(failures[t], 0);
}

// Sets up an application object without a GUI. The moc output is included below because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
