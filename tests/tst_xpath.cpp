// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#include <ornxml.h>

#include "skip.h"
#include "smallstack.h"
#include "testutil.h"

namespace {

// A tree read from inline XML, freed with the test row.
struct Tree
{
    explicit Tree(const QByteArray& xml,
                  TOrnXmlNode::ReadOptions options = TOrnXmlNode::DefaultRead)
    {
        QByteArray bytes = xml;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        ok = root.read(buffer, options);
    }
    ~Tree() { root.destroyChildren(); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // The first element named \a name in document order, or the root for an empty name.
    TOrnXmlNode* find(const QString& name)
    {
        if (name.isEmpty())
            return &root;
        const QList<TOrnXmlNode*> found =
            TOrnXmlXPath(QStringLiteral("//*[name()='%1']").arg(name)).selectNodes(&root);
        return found.isEmpty() ? nullptr : found.first();
    }

    TOrnXmlNode root;
    bool ok = false;
};

// How a selected node shows in the tables: an element by its n attribute (else its name),
// text in quotes, a comment or instruction by kind, the root as "/".
QString describe(TOrnXmlNode* node)
{
    switch (node->type()) {
    case 1:
        return QStringLiteral("/");
    case 3:
        return QLatin1Char('\'') + node->data() + QLatin1Char('\'');
    case 4:
        return QStringLiteral("comment");
    case 5:
        return QStringLiteral("pi");
    default: {
        const QString n = node->attribute(QStringLiteral("n"));
        return n.isNull() ? node->name() : n;
    }
    }
}

QString describe(const QList<TOrnXmlNode*>& nodes)
{
    QStringList out;
    for (TOrnXmlNode* node : nodes)
        out << describe(node);
    return out.join(u' ');
}

// The document of the location path examples: chapters (the fifth with two sections),
// paragraphs of which the first, third to sixth are warnings, a list, employees.
const QByteArray examples =
    "<doc n='doc' lang='en'>"
    "<chapter n='c1'><title n='t1'>Introduction</title><para n='c1p1' type='warning'>a</para>"
    "<para n='c1p2'>b</para><section n='c1s1'><para n='c1s1p1'>c</para></section></chapter>"
    "<chapter n='c2'><title n='t2'>Body</title><para n='c2p1'>d</para></chapter>"
    "<chapter n='c3'/><appendix n='a1'/><chapter n='c4'/>"
    "<chapter n='c5'><section n='c5s1'/><section n='c5s2'><para n='c5s2p1'>e</para>"
    "</section></chapter>"
    "<para n='p1' type='warning'>f</para><para n='p2'>g</para>"
    "<para n='p3' type='warning'>h</para><para n='p4' type='warning'>i</para>"
    "<para n='p5' type='warning'>j</para><para n='p6' type='warning'>k</para>"
    "<olist n='o1'><item n='i1'>l</item><item n='i2'>m</item></olist>"
    "<employee n='e1' secretary='s' assistant='a'/><employee n='e2' secretary='s'/>"
    "<div n='d1'><div n='d2'><para n='dp' xml:lang='de'>x<b n='b1'/>y</para></div></div>"
    "</doc>";

} // namespace

class TestXPath : public QObject
{
    Q_OBJECT

private slots:
    void nullAndInvalid();
    void syntaxErrors_data();
    void syntaxErrors();
    void locationPaths_data();
    void locationPaths();
    void values_data();
    void values();
    void functions_data();
    void functions();
    void numberToString_data();
    void numberToString();
    void documentOrder_data();
    void documentOrder();
    void textRuns();
    void commentsAndInstructions();
    void namespaces();
    void variables();
    void copies();
    void treeWithoutPlainRoot();
    void deepTree();
    void deepExpression();
    void hostileExpressions_data();
    void hostileExpressions();
    void threads();
    void oracle_data();
    void oracle();
    void selectNode_data();
    void selectNode();
};

void TestXPath::nullAndInvalid()
{
    Tree tree(examples);
    QVERIFY(tree.ok);
    const TOrnXmlXPath path(QStringLiteral("//para"));
    QVERIFY(path.isValid());
    QVERIFY(path.errorString().isNull());
    QCOMPARE(path.errorOffset(), -1);
    QVERIFY(path.selectNodes(nullptr).isEmpty());
    QVERIFY(path.selectNodes(&TOrnXmlNode::null).isEmpty());
    QVERIFY(path.selectValues(nullptr).isEmpty());
    QVERIFY(path.evaluate(&TOrnXmlNode::null).isNull());
    const TOrnXmlXPath invalid(QStringLiteral("//para["));
    QVERIFY(!invalid.isValid());
    QVERIFY(invalid.selectNodes(&tree.root).isEmpty());
    QVERIFY(invalid.selectValues(&tree.root).isEmpty());
    QVERIFY(invalid.evaluate(&tree.root).isNull());
    // An empty node-set is a value: the empty string.
    const QString nothing = TOrnXmlXPath(QStringLiteral("//missing")).evaluate(&tree.root);
    QVERIFY(!nothing.isNull());
    QVERIFY(nothing.isEmpty());
    // A node-set of nothing but attributes selects no node.
    QVERIFY(TOrnXmlXPath(QStringLiteral("//@n")).selectNodes(&tree.root).isEmpty());
    QCOMPARE(TOrnXmlXPath(QStringLiteral("//para/@type")).selectValues(&tree.root).size(), 6);
}

void TestXPath::syntaxErrors_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << "" << 0 << "expected an expression";
    QTest::newRow("blank") << "   " << 3 << "expected an expression";
    QTest::newRow("open predicate") << "para[" << 5 << "expected an expression";
    QTest::newRow("unclosed predicate") << "para[1" << 6 << "expected ']'";
    QTest::newRow("unclosed paren") << "(1 + 2" << 6 << "expected ')'";
    QTest::newRow("unterminated literal") << "'abc" << 0 << "unterminated literal";
    QTest::newRow("bang") << "1 ! 2" << 2 << "expected '='";
    QTest::newRow("lone colon") << "a : b" << 2 << "unexpected ':'";
    QTest::newRow("unknown function") << "foo(1)" << 0 << "unknown function 'foo'";
    QTest::newRow("unknown axis") << "sideways::a" << 0 << "unknown axis 'sideways'";
    QTest::newRow("namespace axis") << "namespace::*" << 0 << "namespace axis";
    QTest::newRow("too few arguments") << "concat('a')" << 0 << "wrong number of arguments";
    QTest::newRow("too many arguments") << "true(1)" << 0 << "wrong number of arguments";
    QTest::newRow("count of a number") << "count(1)" << 6 << "count() needs a node-set";
    QTest::newRow("union of strings") << "'a' | 'b'" << 0 << "'|' needs a node-set";
    QTest::newRow("path after a number") << "1/a" << 0 << "a path step needs a node-set";
    QTest::newRow("predicate on a string") << "'a'[1]" << 0 << "a predicate needs a node-set";
    QTest::newRow("trailing operator") << "1 +" << 3 << "expected an expression";
    QTest::newRow("two operands") << "1 2" << 2 << "after the expression";
    QTest::newRow("operator name expected") << "a b" << 2 << "expected an operator";
    QTest::newRow("dollar alone") << "$" << 1 << "variable name";
    QTest::newRow("bad character") << "a # b" << 2 << "unexpected character '#'";
    QTest::newRow("trailing slash step") << "a/" << 2 << "expected a node test";
    QTest::newRow("double axis") << "child::child::a" << 7 << "expected a node test";
    QTest::newRow("bad node type argument") << "text('a')" << 5 << "expected ')'";
    QTest::newRow("empty predicate") << "a[]" << 2 << "expected an expression";
}

void TestXPath::syntaxErrors()
{
    QFETCH(QString, expression);
    QFETCH(int, offset);
    QFETCH(QString, message);
    const TOrnXmlXPath path(expression);
    QVERIFY(!path.isValid());
    QVERIFY2(path.errorString().contains(message), qPrintable(path.errorString()));
    QCOMPARE(path.errorOffset(), offset);
}

void TestXPath::locationPaths_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");

    // The abbreviated syntax examples, every one, in order.
    QTest::newRow("para") << "c1"
                          << "para"
                          << "c1p1 c1p2";
    QTest::newRow("*") << "c1"
                       << "*"
                       << "t1 c1p1 c1p2 c1s1";
    QTest::newRow("text()") << "dp"
                            << "text()"
                            << "'x' 'y'";
    QTest::newRow("@name") << "c1"
                           << "@n"
                           << "";
    QTest::newRow("para[1]") << "c1"
                             << "para[1]"
                             << "c1p1";
    QTest::newRow("para[last()]") << "c1"
                                  << "para[last()]"
                                  << "c1p2";
    QTest::newRow("*/para") << "doc"
                            << "*/para"
                            << "c1p1 c1p2 c2p1";
    QTest::newRow("/doc/chapter[5]/section[2]") << "c1"
                                                << "/doc/chapter[5]/section[2]"
                                                << "c5s2";
    QTest::newRow("chapter//para") << "doc"
                                   << "chapter//para"
                                   << "c1p1 c1p2 c1s1p1 c2p1 c5s2p1";
    QTest::newRow("//para") << "c2"
                            << "//para"
                            << "c1p1 c1p2 c1s1p1 c2p1 c5s2p1 p1 p2 p3 p4 p5 p6 dp";
    QTest::newRow("//olist/item") << "c2"
                                  << "//olist/item"
                                  << "i1 i2";
    QTest::newRow(".") << "c2"
                       << "."
                       << "c2";
    QTest::newRow(".//para") << "c1"
                             << ".//para"
                             << "c1p1 c1p2 c1s1p1";
    QTest::newRow("..") << "c1p1"
                        << ".."
                        << "c1";
    QTest::newRow("../@lang") << "c1"
                              << "../@lang"
                              << "";
    QTest::newRow("para[@type=\"warning\"]") << "doc"
                                             << "para[@type=\"warning\"]"
                                             << "p1 p3 p4 p5 p6";
    QTest::newRow("para[@type=\"warning\"][5]") << "doc"
                                                << "para[@type=\"warning\"][5]"
                                                << "p6";
    QTest::newRow("para[5][@type=\"warning\"]") << "doc"
                                                << "para[5][@type=\"warning\"]"
                                                << "p5";
    QTest::newRow("para[2][@type=\"warning\"]") << "doc"
                                                << "para[2][@type=\"warning\"]"
                                                << "";
    QTest::newRow("chapter[title=\"Introduction\"]") << "doc"
                                                     << "chapter[title=\"Introduction\"]"
                                                     << "c1";
    QTest::newRow("chapter[title]") << "doc"
                                    << "chapter[title]"
                                    << "c1 c2";
    QTest::newRow("employee[@secretary and @assistant]") << "doc"
                                                         << "employee[@secretary and @assistant]"
                                                         << "e1";

    // The unabbreviated examples.
    QTest::newRow("child::para") << "c1"
                                 << "child::para"
                                 << "c1p1 c1p2";
    QTest::newRow("child::*") << "o1"
                              << "child::*"
                              << "i1 i2";
    QTest::newRow("child::text()") << "dp"
                                   << "child::text()"
                                   << "'x' 'y'";
    QTest::newRow("child::node()") << "dp"
                                   << "child::node()"
                                   << "'x' b1 'y'";
    QTest::newRow("attribute::name") << "c1"
                                     << "attribute::name"
                                     << "";
    QTest::newRow("descendant::para") << "c1"
                                      << "descendant::para"
                                      << "c1p1 c1p2 c1s1p1";
    QTest::newRow("ancestor::div") << "b1"
                                   << "ancestor::div"
                                   << "d1 d2";
    QTest::newRow("ancestor-or-self::div") << "d2"
                                           << "ancestor-or-self::div"
                                           << "d1 d2";
    QTest::newRow("descendant-or-self::para") << "dp"
                                              << "descendant-or-self::para"
                                              << "dp";
    QTest::newRow("self::para") << "dp"
                                << "self::para"
                                << "dp";
    QTest::newRow("self::para on a chapter") << "c1"
                                             << "self::para"
                                             << "";
    QTest::newRow("child::chapter/descendant::para") << "doc"
                                                     << "child::chapter/descendant::para"
                                                     << "c1p1 c1p2 c1s1p1 c2p1 c5s2p1";
    QTest::newRow("child::*/child::para") << "doc"
                                          << "child::*/child::para"
                                          << "c1p1 c1p2 c2p1";
    QTest::newRow("/") << "c1p1"
                       << "/"
                       << "/";
    QTest::newRow("/descendant::para") << "b1"
                                       << "/descendant::para"
                                       << "c1p1 c1p2 c1s1p1 c2p1 c5s2p1 p1 p2 p3 p4 p5 p6 dp";
    QTest::newRow("/descendant::olist/child::item") << "b1"
                                                    << "/descendant::olist/child::item"
                                                    << "i1 i2";
    QTest::newRow("child::para[position()=1]") << "c1"
                                               << "child::para[position()=1]"
                                               << "c1p1";
    QTest::newRow("child::para[position()=last()]") << "doc"
                                                    << "child::para[position()=last()]"
                                                    << "p6";
    QTest::newRow("child::para[position()=last()-1]") << "doc"
                                                      << "child::para[position()=last()-1]"
                                                      << "p5";
    QTest::newRow("child::para[position()>1]") << "doc"
                                               << "child::para[position()>1]"
                                               << "p2 p3 p4 p5 p6";
    QTest::newRow("following-sibling::chapter[position()=1]")
        << "c3"
        << "following-sibling::chapter[position()=1]"
        << "c4";
    QTest::newRow("preceding-sibling::chapter[position()=1]")
        << "c4"
        << "preceding-sibling::chapter[position()=1]"
        << "c3";
    QTest::newRow("/descendant::para[position()=12]") << "c1"
                                                      << "/descendant::para[position()=12]"
                                                      << "dp";
    QTest::newRow("/descendant::para[position()=13]") << "c1"
                                                      << "/descendant::para[position()=13]"
                                                      << "";
    QTest::newRow("/child::doc/child::chapter[position()=5]/child::section[position()=2]")
        << "doc"
        << "/child::doc/child::chapter[position()=5]/child::section[position()=2]"
        << "c5s2";
    QTest::newRow("child::para[attribute::type=\"warning\"]")
        << "doc"
        << "child::para[attribute::type=\"warning\"]"
        << "p1 p3 p4 p5 p6";
    QTest::newRow("child::para[attribute::type='warning'][position()=5]")
        << "doc"
        << "child::para[attribute::type='warning'][position()=5]"
        << "p6";
    QTest::newRow("child::para[position()=5][attribute::type=\"warning\"]")
        << "doc"
        << "child::para[position()=5][attribute::type=\"warning\"]"
        << "p5";
    QTest::newRow("child::chapter[child::title='Introduction']")
        << "doc"
        << "child::chapter[child::title='Introduction']"
        << "c1";
    QTest::newRow("child::chapter[child::title]") << "doc"
                                                  << "child::chapter[child::title]"
                                                  << "c1 c2";
    QTest::newRow("child::*[self::chapter or self::appendix]")
        << "doc"
        << "child::*[self::chapter or self::appendix]"
        << "c1 c2 c3 a1 c4 c5";
    QTest::newRow("child::*[self::chapter or self::appendix][position()=last()]")
        << "doc"
        << "child::*[self::chapter or self::appendix][position()=last()]"
        << "c5";

    // The axes from one node, each in document order.
    QTest::newRow("parent of the root") << ""
                                        << ".."
                                        << "";
    QTest::newRow("ancestor") << "b1"
                              << "ancestor::*"
                              << "doc d1 d2 dp";
    QTest::newRow("ancestor nodes") << "b1"
                                    << "ancestor::node()"
                                    << "/ doc d1 d2 dp";
    QTest::newRow("following-sibling") << "c5"
                                       << "following-sibling::*[position() < 3]"
                                       << "p1 p2";
    QTest::newRow("preceding-sibling") << "a1"
                                       << "preceding-sibling::*"
                                       << "c1 c2 c3";
    QTest::newRow("following") << "c5s2p1"
                               << "following::item"
                               << "i1 i2";
    QTest::newRow("following skips descendants") << "c1"
                                                 << "following::para[1]"
                                                 << "c2p1";
    QTest::newRow("preceding") << "c2"
                               << "preceding::*"
                               << "c1 t1 c1p1 c1p2 c1s1 c1s1p1";
    QTest::newRow("preceding skips ancestors") << "c1s1p1"
                                               << "preceding::*"
                                               << "t1 c1p1 c1p2";
    QTest::newRow("preceding nearest first") << "c2"
                                             << "preceding::*[1]"
                                             << "c1s1p1";
    QTest::newRow("ancestor nearest first") << "b1"
                                            << "ancestor::*[1]"
                                            << "dp";
    QTest::newRow("ancestor last is the top") << "b1"
                                              << "ancestor::*[last()]"
                                              << "doc";
    QTest::newRow("filter counts forwards") << "b1"
                                            << "(ancestor::*)[1]"
                                            << "doc";
    QTest::newRow("attribute's parent") << "c1p1"
                                        << "@type/.."
                                        << "c1p1";
    QTest::newRow("following from an attribute") << "dp"
                                                 << "@xml:lang/following::node()"
                                                 << "'x' b1 'y'";
    QTest::newRow("preceding from an attribute") << "o1"
                                                 << "@n/preceding-sibling::*[1]"
                                                 << "";
    QTest::newRow("self of an attribute is not an element") << "dp"
                                                            << "@xml:lang/self::*"
                                                            << "";

    // Abbreviations combined.
    QTest::newRow("// in the middle") << "doc"
                                      << "div//b"
                                      << "b1";
    QTest::newRow("//para[1]: first of each parent") << "doc"
                                                     << "//para[1]"
                                                     << "c1p1 c1s1p1 c2p1 c5s2p1 p1 dp";
    QTest::newRow("(//para)[1]") << "doc"
                                 << "(//para)[1]"
                                 << "c1p1";
    QTest::newRow("(//para)[last()]") << "doc"
                                      << "(//para)[last()]"
                                      << "dp";
    QTest::newRow("//*[2] counts per parent") << "doc"
                                              << "/doc/*[2]"
                                              << "c2";
    QTest::newRow("//para[last()]") << "doc"
                                    << "//para[last()]"
                                    << "c1p2 c1s1p1 c2p1 c5s2p1 p6 dp";
    QTest::newRow("union in document order") << "doc"
                                             << "//item | //title | //appendix"
                                             << "t1 t2 a1 i1 i2";
    QTest::newRow("union of duplicates") << "doc"
                                         << "//item | //olist/item | .//item"
                                         << "i1 i2";
    QTest::newRow("predicate on a union") << "doc"
                                          << "(//item | //title)[2]"
                                          << "t2";
    QTest::newRow("path after a filter") << "doc"
                                         << "(//section)[2]/para"
                                         << "";
    QTest::newRow("path after a filter 2") << "doc"
                                           << "(//section)[3]/para"
                                           << "c5s2p1";
    QTest::newRow("nested predicates") << "doc"
                                       << "chapter[section[para]]"
                                       << "c1 c5";
    QTest::newRow("position in a nested predicate") << "doc"
                                                    << "chapter[para[2]]"
                                                    << "c1";
    QTest::newRow("number predicate from an expression") << "doc"
                                                         << "para[1 + 1]"
                                                         << "p2";
    QTest::newRow("fractional position") << "doc"
                                         << "para[1.5]"
                                         << "";
    QTest::newRow("position zero") << "doc"
                                   << "para[0]"
                                   << "";
    QTest::newRow("position from a string is boolean") << "doc"
                                                       << "para['0'][1]"
                                                       << "p1";
    QTest::newRow("prefix star unbound") << "doc"
                                         << "*:*"
                                         << "";
}

void TestXPath::locationPaths()
{
    QFETCH(QString, context);
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    Tree tree(examples);
    QVERIFY(tree.ok);
    const TOrnXmlXPath find(QStringLiteral("//*[@n='%1']").arg(context));
    TOrnXmlNode* node = context.isEmpty() ? &tree.root : find.selectNodes(&tree.root).value(0);
    QVERIFY(node);
    const TOrnXmlXPath path(expression);
    if (QTest::currentDataTag() == QByteArray("prefix star unbound")) {
        QVERIFY(!path.isValid());
        return;
    }
    QVERIFY2(path.isValid(), qPrintable(path.errorString()));
    QCOMPARE(describe(path.selectNodes(node)), expected);
}

void TestXPath::values_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty") << "doc"
                           << "missing" << QStringList();
    QTest::newRow("attribute") << "c1"
                               << "@n" << QStringList{"c1"};
    QTest::newRow("attributes in order of name") << "e1"
                                                 << "@*" << QStringList{"a", "e1", "s"};
    QTest::newRow("parent's attribute") << "c1"
                                        << "../@lang" << QStringList{"en"};
    QTest::newRow("element string-values")
        << "dp"
        << "../../.. | .." << QStringList{"IntroductionabcBodydefghijklmxy", "xy"};
    QTest::newRow("text") << "dp"
                          << "text()" << QStringList{"x", "y"};
    QTest::newRow("number") << "doc"
                            << "count(//para)" << QStringList{"12"};
    QTest::newRow("boolean") << "doc"
                             << "boolean(//item)" << QStringList{"true"};
    QTest::newRow("string") << "doc"
                            << "concat(name(), '!')" << QStringList{"doc!"};
    QTest::newRow("every attribute") << "o1"
                                     << "//item/@*" << QStringList{"i1", "i2"};
    QTest::newRow("attributes and elements")
        << "o1"
        << "item[1] | item[1]/@n | @n" << QStringList{"o1", "l", "i1"};
    QTest::newRow("self of an attribute") << "dp"
                                          << "@xml:lang/self::node()" << QStringList{"de"};
    QTest::newRow("attribute value comparison")
        << "doc"
        << "//*[@type = 'warning'][@n != 'p1']/@n" << QStringList{"c1p1", "p3", "p4", "p5", "p6"};
}

void TestXPath::values()
{
    QFETCH(QString, context);
    QFETCH(QString, expression);
    QFETCH(QStringList, expected);
    Tree tree(examples);
    QVERIFY(tree.ok);
    TOrnXmlNode* node =
        TOrnXmlXPath(QStringLiteral("//*[@n='%1']").arg(context)).selectNodes(&tree.root).value(0);
    QVERIFY(node);
    const TOrnXmlXPath path(expression);
    QVERIFY2(path.isValid(), qPrintable(path.errorString()));
    QCOMPARE(path.selectValues(node), expected);
}

void TestXPath::functions_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");

    // Node-set functions. The context is dp (lang="de", text "x", b, "y").
    QTest::newRow("last") << "last()"
                          << "1";
    QTest::newRow("position") << "position()"
                              << "1";
    QTest::newRow("count empty") << "count(missing)"
                                 << "0";
    QTest::newRow("count") << "count(//chapter)"
                           << "5";
    QTest::newRow("count nodes") << "count(node())"
                                 << "3";
    QTest::newRow("local-name") << "local-name()"
                                << "para";
    QTest::newRow("local-name empty set") << "local-name(missing)"
                                          << "";
    QTest::newRow("local-name of text") << "local-name(text())"
                                        << "";
    QTest::newRow("local-name of attribute") << "local-name(@xml:lang)"
                                             << "lang";
    QTest::newRow("name of first") << "name(/doc/*)"
                                   << "chapter";
    QTest::newRow("name of root") << "name(/)"
                                  << "";
    QTest::newRow("namespace-uri none") << "namespace-uri()"
                                        << "";
    QTest::newRow("id without xml:id") << "count(id('c1'))"
                                       << "0";

    // String functions.
    QTest::newRow("string of context") << "string()"
                                       << "xy";
    QTest::newRow("string of empty") << "string(missing)"
                                     << "";
    QTest::newRow("string of true") << "string(1 = 1)"
                                    << "true";
    QTest::newRow("string of false") << "string(1 = 2)"
                                     << "false";
    QTest::newRow("concat") << "concat('a', 1, true(), @xml:lang)"
                            << "a1truede";
    QTest::newRow("starts-with") << "starts-with('abc', 'ab')"
                                 << "true";
    QTest::newRow("starts-with empty") << "starts-with('abc', '')"
                                       << "true";
    QTest::newRow("starts-with longer") << "starts-with('ab', 'abc')"
                                        << "false";
    QTest::newRow("contains") << "contains('abc', 'bc')"
                              << "true";
    QTest::newRow("contains empty") << "contains('', '')"
                                    << "true";
    QTest::newRow("contains not") << "contains('abc', 'cb')"
                                  << "false";
    QTest::newRow("substring-before") << "substring-before('1999/04/01', '/')"
                                      << "1999";
    QTest::newRow("substring-before missing") << "substring-before('abc', 'x')"
                                              << "";
    QTest::newRow("substring-before empty") << "substring-before('abc', '')"
                                            << "";
    QTest::newRow("substring-after") << "substring-after('1999/04/01', '/')"
                                     << "04/01";
    QTest::newRow("substring-after 19") << "substring-after('1999/04/01', '19')"
                                        << "99/04/01";
    QTest::newRow("substring-after empty") << "substring-after('abc', '')"
                                           << "abc";
    QTest::newRow("substring-after missing") << "substring-after('abc', 'x')"
                                             << "";
    QTest::newRow("substring 2, 3") << "substring('12345', 2, 3)"
                                    << "234";
    QTest::newRow("substring 2") << "substring('12345', 2)"
                                 << "2345";
    QTest::newRow("substring 1.5, 2.6") << "substring('12345', 1.5, 2.6)"
                                        << "234";
    QTest::newRow("substring 0, 3") << "substring('12345', 0, 3)"
                                    << "12";
    QTest::newRow("substring NaN, 3") << "substring('12345', 0 div 0, 3)"
                                      << "";
    QTest::newRow("substring 1, NaN") << "substring('12345', 1, 0 div 0)"
                                      << "";
    QTest::newRow("substring -42, inf") << "substring('12345', -42, 1 div 0)"
                                        << "12345";
    QTest::newRow("substring -inf, inf") << "substring('12345', -1 div 0, 1 div 0)"
                                         << "";
    QTest::newRow("substring inf") << "substring('12345', 1 div 0)"
                                   << "";
    QTest::newRow("substring past the end") << "substring('12345', 4, 10)"
                                            << "45";
    QTest::newRow("substring 6") << "substring('12345', 6)"
                                 << "";
    QTest::newRow("substring negative length") << "substring('12345', 3, -1)"
                                               << "";
    QTest::newRow("substring -0.5 rounds to -0") << "substring('12345', -0.5, 2)"
                                                 << "1";
    QTest::newRow("substring 2.5 rounds up") << "substring('12345', 2.5)"
                                             << "345";
    QTest::newRow("substring surrogates") << QString::fromUtf8("substring('a\xF0\x9F\x98\x80"
                                                               "b', 2, 1)")
                                          << QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("string-length") << "string-length('abc')"
                                   << "3";
    QTest::newRow("string-length empty") << "string-length('')"
                                         << "0";
    QTest::newRow("string-length context") << "string-length()"
                                           << "2";
    QTest::newRow("string-length surrogates")
        << QString::fromUtf8("string-length('\xF0\x9F\x98\x80\xF0\x9F\x98\x80')") << "2";
    QTest::newRow("normalize-space") << "normalize-space('  a \t\n\r b  c ')"
                                     << "a b c";
    QTest::newRow("normalize-space empty") << "normalize-space('   ')"
                                           << "";
    QTest::newRow("normalize-space context") << "normalize-space()"
                                             << "xy";
    QTest::newRow("normalize-space keeps nbsp")
        << QString::fromUtf8("normalize-space('a\xC2\xA0 b')") << QString::fromUtf8("a\xC2\xA0 b");
    QTest::newRow("translate") << "translate('bar', 'abc', 'ABC')"
                               << "BAr";
    QTest::newRow("translate removes") << "translate('--aaa--', 'abc-', 'ABC')"
                                       << "AAA";
    QTest::newRow("translate first wins") << "translate('a', 'aa', 'xy')"
                                          << "x";
    QTest::newRow("translate surrogates")
        << QString::fromUtf8("translate('a\xF0\x9F\x98\x80', '\xF0\x9F\x98\x80', 'b')") << "ab";

    // Boolean functions.
    QTest::newRow("boolean 0") << "boolean(0)"
                               << "false";
    QTest::newRow("boolean -0") << "boolean(-0)"
                                << "false";
    QTest::newRow("boolean NaN") << "boolean(0 div 0)"
                                 << "false";
    QTest::newRow("boolean inf") << "boolean(1 div 0)"
                                 << "true";
    QTest::newRow("boolean string") << "boolean('false')"
                                    << "true";
    QTest::newRow("boolean empty string") << "boolean('')"
                                          << "false";
    QTest::newRow("boolean empty set") << "boolean(missing)"
                                       << "false";
    QTest::newRow("not") << "not(b)"
                         << "false";
    QTest::newRow("true") << "true()"
                          << "true";
    QTest::newRow("false") << "false()"
                           << "false";
    QTest::newRow("lang own") << "lang('de')"
                              << "true";
    QTest::newRow("lang case") << "lang('DE')"
                               << "true";
    QTest::newRow("lang other") << "lang('en')"
                                << "false";
    QTest::newRow("lang inherited") << "b[lang('de')]/@n"
                                    << "b1";

    // Number functions.
    QTest::newRow("number") << "number('  12.5 ')"
                            << "12.5";
    QTest::newRow("number leading point") << "number('.5')"
                                          << "0.5";
    QTest::newRow("number trailing point") << "number('5.')"
                                           << "5";
    QTest::newRow("number minus") << "number('-3')"
                                  << "-3";
    QTest::newRow("number exponent") << "number('1e3')"
                                     << "NaN";
    QTest::newRow("number plus") << "number('+1')"
                                 << "NaN";
    QTest::newRow("number space inside") << "number('- 1')"
                                         << "NaN";
    QTest::newRow("number minus alone") << "number('-')"
                                        << "NaN";
    QTest::newRow("number point alone") << "number('.')"
                                        << "NaN";
    QTest::newRow("number empty") << "number('')"
                                  << "NaN";
    QTest::newRow("number Infinity text") << "number('Infinity')"
                                          << "NaN";
    QTest::newRow("number true") << "number(true())"
                                 << "1";
    QTest::newRow("number of context") << "number()"
                                       << "NaN";
    QTest::newRow("number huge") << "number('1" + QString(400, u'0') + "')"
                                 << "Infinity";
    QTest::newRow("number tiny") << "number('0." + QString(400, u'0') + "1')"
                                 << "0";
    QTest::newRow("sum") << "sum(//item/@n/../../@missing)"
                         << "0";
    QTest::newRow("sum of text") << "sum(//title)"
                                 << "NaN";
    QTest::newRow("floor") << "floor(-1.5)"
                           << "-2";
    QTest::newRow("floor -0.5") << "floor(-0.5)"
                                << "-1";
    QTest::newRow("ceiling") << "ceiling(1.2)"
                             << "2";
    QTest::newRow("ceiling -0.5 is -0") << "1 div ceiling(-0.5)"
                                        << "-Infinity";
    QTest::newRow("round 2.5") << "round(2.5)"
                               << "3";
    QTest::newRow("round -2.5") << "round(-2.5)"
                                << "-2";
    QTest::newRow("round -0.5") << "round(-0.5)"
                                << "0";
    QTest::newRow("round -0.5 is -0") << "1 div round(-0.5)"
                                      << "-Infinity";
    QTest::newRow("round -0.2 is -0") << "1 div round(-0.2)"
                                      << "-Infinity";
    QTest::newRow("round 0.49999999999999994") << "round(0.49999999999999994)"
                                               << "0";
    QTest::newRow("round large odd") << "round(4503599627370497)"
                                     << "4503599627370497";
    QTest::newRow("round NaN") << "round(0 div 0)"
                               << "NaN";
    QTest::newRow("round inf") << "round(-1 div 0)"
                               << "-Infinity";

    // Operators and conversions.
    QTest::newRow("mod") << "5 mod 2"
                         << "1";
    QTest::newRow("mod negative") << "-5 mod 2"
                                  << "-1";
    QTest::newRow("mod negative divisor") << "5 mod -2"
                                          << "1";
    QTest::newRow("mod fraction") << "5.5 mod 2"
                                  << "1.5";
    QTest::newRow("div") << "7 div 2"
                         << "3.5";
    QTest::newRow("unary minus chain") << "---1"
                                       << "-1";
    QTest::newRow("minus without spaces") << "5-2"
                                          << "3";
    QTest::newRow("name with minus") << "count(a-b)"
                                     << "0";
    QTest::newRow("precedence") << "1 + 2 * 3 - 4 div 2"
                                << "5";
    QTest::newRow("left to right") << "8 - 4 - 2"
                                   << "2";
    QTest::newRow("or and") << "1 = 2 or 1 = 1 and 2 = 2"
                            << "true";
    QTest::newRow("operator names as element names") << "count(//div/div)"
                                                     << "1";
    QTest::newRow("and as a name") << "count(and)"
                                   << "0";
    QTest::newRow("star after an operand") << "2*3"
                                           << "6";
    QTest::newRow("comparison chain") << "3 > 2 > 1"
                                      << "false";
    QTest::newRow("boolean compared with number") << "true() = 1"
                                                  << "true";
    QTest::newRow("string compared with number") << "'1.0' = 1"
                                                 << "true";
    QTest::newRow("string compared") << "'a' = 'a '"
                                     << "false";
    QTest::newRow("string relational") << "'2' < '10'"
                                       << "true";
    QTest::newRow("NaN unequal") << "0 div 0 = 0 div 0"
                                 << "false";
    QTest::newRow("NaN not unequal") << "0 div 0 != 0 div 0"
                                     << "true";
    QTest::newRow("set equals string") << "//para = 'g'"
                                       << "true";
    QTest::newRow("set unequal string") << "//para != 'g'"
                                        << "true";
    QTest::newRow("empty set equals nothing") << "missing = ''"
                                              << "false";
    QTest::newRow("empty set unequal nothing") << "missing != ''"
                                               << "false";
    QTest::newRow("empty set equals false") << "missing = false()"
                                            << "true";
    QTest::newRow("set equals number") << "//item/@n = 0"
                                       << "false";
    QTest::newRow("sets equal") << "//title = //chapter"
                                << "false";
    QTest::newRow("sets equal share") << "//para = //item[.='l'] | //para"
                                      << "true";
    QTest::newRow("sets unequal") << "//item != //item"
                                  << "true";
    QTest::newRow("sets relational") << "//item < //title"
                                     << "false";
    QTest::newRow("set less than number") << "count(//*[. < 1])"
                                          << "0";
    QTest::newRow("number less than set") << "1 < //item"
                                          << "false";
    QTest::newRow("mirrored comparison") << "'k' = //para"
                                         << "true";
    QTest::newRow("mirrored relational") << "2 > //para"
                                         << "false";
    QTest::newRow("attribute compared on the right") << "count(//para['warning' = @type])"
                                                     << "6";
    QTest::newRow("attribute compared with a number") << "count(//*[@n > 0])"
                                                      << "0";
    QTest::newRow("missing attribute unequal") << "count(//para[@type != 'warning'])"
                                               << "0";
    QTest::newRow("not equal is not not") << "count(//para[not(@type = 'warning')])"
                                          << "6";
}

void TestXPath::functions()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    Tree tree(examples);
    QVERIFY(tree.ok);
    TOrnXmlNode* dp = tree.find(QStringLiteral("para"));
    dp = TOrnXmlXPath(QStringLiteral("//*[@n='dp']")).selectNodes(&tree.root).value(0);
    QVERIFY(dp);
    const TOrnXmlXPath path(expression);
    QVERIFY2(path.isValid(), qPrintable(path.errorString()));
    QCOMPARE(path.evaluate(dp), expected);
}

void TestXPath::numberToString_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << "0"
                          << "0";
    QTest::newRow("negative zero") << "-0"
                                   << "0";
    QTest::newRow("negative zero by division") << "-1 div (1 div 0)"
                                               << "0";
    QTest::newRow("integer") << "42"
                             << "42";
    QTest::newRow("negative integer") << "-42"
                                      << "-42";
    QTest::newRow("integral fraction") << "2.0"
                                       << "2";
    QTest::newRow("fraction") << "0.5"
                              << "0.5";
    QTest::newRow("negative fraction") << "-1.25"
                                       << "-1.25";
    QTest::newRow("third") << "1 div 3"
                           << "0.3333333333333333";
    QTest::newRow("sum of tenths") << "0.1 + 0.2"
                                   << "0.30000000000000004";
    QTest::newRow("small") << "0.000001"
                           << "0.000001";
    QTest::newRow("smaller") << "1 div 1024 div 1024"
                             << "0.00000095367431640625";
    QTest::newRow("large") << "1000000 * 1000000 * 1000000"
                           << "1000000000000000000";
    QTest::newRow("large not exact") << "123456789012345678901234567890"
                                     << "123456789012345680000000000000";
    QTest::newRow("2^53 + 1") << "9007199254740993"
                              << "9007199254740992";
    QTest::newRow("largest") << "17976931348623157" + QString(292, u'0')
                             << "17976931348623157" + QString(292, u'0');
    QTest::newRow("smallest") << "0." + QString(323, u'0') + "5"
                              << "0." + QString(323, u'0') + "5";
    QTest::newRow("NaN") << "0 div 0"
                         << "NaN";
    QTest::newRow("infinity") << "1 div 0"
                              << "Infinity";
    QTest::newRow("negative infinity") << "-1 div 0"
                                       << "-Infinity";
    QTest::newRow("overflow") << "1" + QString(400, u'0') << "Infinity";
    QTest::newRow("leading zeros") << "007.50"
                                   << "7.5";
}

void TestXPath::numberToString()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    TOrnXmlNode root;
    const TOrnXmlXPath path(expression);
    QVERIFY2(path.isValid(), qPrintable(path.errorString()));
    QCOMPARE(path.evaluate(&root), expected);
    QCOMPARE(path.selectValues(&root), QStringList{expected});
}

void TestXPath::documentOrder_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");

    // Steps on several nodes: their results are merged into document order, each once.
    QTest::newRow("ancestors of several") << "//item/ancestor::*"
                                          << "doc o1";
    QTest::newRow("ancestors, nearest per node") << "//para/ancestor::*[1]"
                                                 << "doc c1 c1s1 c2 c5s2 d2";
    QTest::newRow("parents") << "//para/.."
                             << "doc c1 c1s1 c2 c5s2 d2";
    QTest::newRow("children of nested nodes") << "//div/*"
                                              << "d2 dp";
    QTest::newRow("descendants of nested nodes") << "//div//*"
                                                 << "d2 dp b1";
    QTest::newRow("descendant positions per node") << "//div/descendant::*[1]"
                                                   << "d2 dp";
    QTest::newRow("following siblings of several") << "//chapter/following-sibling::chapter"
                                                   << "c2 c3 c4 c5";
    QTest::newRow("first following sibling of each") << "//chapter/following-sibling::*[1]"
                                                     << "c2 c3 a1 c5 p1";
    QTest::newRow("preceding siblings of several") << "//item/preceding-sibling::*"
                                                   << "i1";
    QTest::newRow("nearest preceding sibling of each") << "/doc/chapter/preceding-sibling::*[1]"
                                                       << "c1 c2 a1 c4";
    QTest::newRow("following of several") << "//section/following::para"
                                          << "c2p1 c5s2p1 p1 p2 p3 p4 p5 p6 dp";
    QTest::newRow("following of nested") << "//div/following::*"
                                         << "";
    QTest::newRow("following of nested inner") << "//div/following::node()"
                                               << "";
    QTest::newRow("preceding of several") << "//item/preceding::para"
                                          << "c1p1 c1p2 c1s1p1 c2p1 c5s2p1 p1 p2 p3 p4 p5 p6";
    QTest::newRow("preceding of nested") << "//section/preceding::*[self::title]"
                                         << "t1 t2";
    QTest::newRow("first preceding of each") << "//item/preceding::*[1]"
                                             << "p6 i1";
    QTest::newRow("self of several") << "//para/self::para[@type]"
                                     << "c1p1 p1 p3 p4 p5 p6";
    QTest::newRow("attributes stay after their element") << "count(//item/@n | //item)"
                                                         << "4";
    QTest::newRow("union with reversed parts") << "//b | //title | /doc"
                                               << "doc t1 t2 b1";
    QTest::newRow("hierarchy of //*//*") << "count(//*//*//*)"
                                         << "15";
}

void TestXPath::documentOrder()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    Tree tree(examples);
    QVERIFY(tree.ok);
    const TOrnXmlXPath path(expression);
    QVERIFY2(path.isValid(), qPrintable(path.errorString()));
    if (expression.startsWith(QLatin1String("count")))
        QCOMPARE(path.evaluate(&tree.root), expected);
    else
        QCOMPARE(describe(path.selectNodes(&tree.root)), expected);
}

void TestXPath::textRuns()
{
    // Built by hand: data nodes side by side make one text node, given as the first.
    TOrnXmlNode root;
    auto* e = new TOrnXmlElement(&root, QStringLiteral("e"));
    auto* a = new TOrnXmlData(e, QStringLiteral("a"));
    new TOrnXmlData(e, QStringLiteral("b"));
    auto* inner = new TOrnXmlElement(e, QStringLiteral("i"));
    auto* c = new TOrnXmlData(e, QStringLiteral("c"));
    new TOrnXmlData(e, QString());
    new TOrnXmlData(inner, QString()); // no text node at all
    const QList<TOrnXmlNode*> texts = TOrnXmlXPath(QStringLiteral("//text()")).selectNodes(&root);
    QCOMPARE(texts, (QList<TOrnXmlNode*>{a, c}));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("e/text()")).selectValues(&root),
             (QStringList{"ab", "c"}));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(e/node())")).evaluate(&root), QStringLiteral("3"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//i/node())")).evaluate(&root),
             QStringLiteral("0"));
    // A data node in the middle of a run, as the context, stands for the run.
    TOrnXmlNode* b = e->childNodes().at(1);
    QCOMPARE(TOrnXmlXPath(QStringLiteral("string(.)")).evaluate(b), QStringLiteral("ab"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("name(following-sibling::*)")).evaluate(b),
             QStringLiteral("i"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(preceding-sibling::node())")).evaluate(b),
             QStringLiteral("0"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("following-sibling::text()")).selectNodes(a),
             QList<TOrnXmlNode*>{c});
    QCOMPARE(TOrnXmlXPath(QStringLiteral("preceding-sibling::node()[1]")).selectNodes(c),
             QList<TOrnXmlNode*>{inner});
    QCOMPARE(TOrnXmlXPath(QStringLiteral("preceding-sibling::node()[2]")).selectNodes(c),
             QList<TOrnXmlNode*>{a});
    QCOMPARE(TOrnXmlXPath(QStringLiteral("..")).selectNodes(c), QList<TOrnXmlNode*>{e});
    // A plain node inside the tree is looked through.
    auto* group = new TOrnXmlNode(inner);
    auto* x = new TOrnXmlElement(group, QStringLiteral("x"));
    new TOrnXmlElement(inner, QStringLiteral("y"));
    QCOMPARE(describe(TOrnXmlXPath(QStringLiteral("//i/*")).selectNodes(&root)),
             QStringLiteral("x y"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("..")).selectNodes(x), QList<TOrnXmlNode*>{inner});
    QCOMPARE(TOrnXmlXPath(QStringLiteral("name(following-sibling::*)")).evaluate(x),
             QStringLiteral("y"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//*)")).evaluate(&root), QStringLiteral("4"));
    root.destroyChildren();
}

void TestXPath::commentsAndInstructions()
{
    const QByteArray xml = "<?top here?><!--before--><r>a<!--in-->b<?t data  x?><?u?></r>";
    {
        Tree tree(xml, TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions);
        QVERIFY(tree.ok);
        QCOMPARE(TOrnXmlXPath(QStringLiteral("//comment()")).selectValues(&tree.root),
                 (QStringList{"before", "in"}));
        QCOMPARE(describe(TOrnXmlXPath(QStringLiteral("/node()")).selectNodes(&tree.root)),
                 QStringLiteral("pi comment r"));
        QCOMPARE(
            TOrnXmlXPath(QStringLiteral("//processing-instruction('t')")).selectValues(&tree.root),
            (QStringList{"data  x"}));
        QCOMPARE(
            TOrnXmlXPath(QStringLiteral("count(//processing-instruction())")).evaluate(&tree.root),
            QStringLiteral("3"));
        QCOMPARE(TOrnXmlXPath(QStringLiteral("name(/r/processing-instruction()[2])"))
                     .evaluate(&tree.root),
                 QStringLiteral("u"));
        QCOMPARE(TOrnXmlXPath(QStringLiteral("local-name(/processing-instruction())"))
                     .evaluate(&tree.root),
                 QStringLiteral("top"));
        // The comment splits the text, and is no part of the element's string-value.
        QCOMPARE(TOrnXmlXPath(QStringLiteral("/r/text()")).selectValues(&tree.root),
                 (QStringList{"a", "b"}));
        QCOMPARE(TOrnXmlXPath(QStringLiteral("string(/r)")).evaluate(&tree.root),
                 QStringLiteral("ab"));
        QCOMPARE(TOrnXmlXPath(QStringLiteral("name((//comment())[2]/following-sibling::node()[2])"))
                     .evaluate(&tree.root),
                 QStringLiteral("t"));
    }
    {
        Tree tree(xml);
        QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//comment() | //processing-instruction())"))
                     .evaluate(&tree.root),
                 QStringLiteral("0"));
        QCOMPARE(TOrnXmlXPath(QStringLiteral("/r/text()")).selectValues(&tree.root),
                 (QStringList{"ab"}));
    }
}

void TestXPath::namespaces()
{
    Tree tree("<r xmlns:a='urn:a' xmlns='urn:d'><a:x n='1' a:k='v' k='w'/><x n='2'/>"
              "<b:x xmlns:b='urn:a' n='3'/><c:x xmlns:c='urn:c' n='4'/>"
              "<y xmlns='' n='5'><x n='6'/></y></r>");
    QVERIFY(tree.ok);
    auto names = [&](TOrnXmlXPath path) { return path.selectValues(&tree.root).join(u' '); };
    // As written.
    QCOMPARE(names(TOrnXmlXPath(QStringLiteral("//a:x/@n"))), QStringLiteral("1"));
    QCOMPARE(names(TOrnXmlXPath(QStringLiteral("//x/@n"))), QStringLiteral("2 6"));
    QCOMPARE(names(TOrnXmlXPath(QStringLiteral("//a:*/@n"))), QStringLiteral("1"));
    QCOMPARE(names(TOrnXmlXPath(QStringLiteral("//@a:k"))), QStringLiteral("v"));
    // Declarations are not attributes.
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(/r/@*)")).evaluate(&tree.root),
             QStringLiteral("0"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//@xmlns)")).evaluate(&tree.root),
             QStringLiteral("0"));
    // Bound: by namespace.
    TOrnXmlXPath bound(QStringLiteral("//p:x/@n"));
    bound.bindNamespace(QStringLiteral("p"), QStringLiteral("urn:a"));
    QCOMPARE(names(bound), QStringLiteral("1 3"));
    TOrnXmlXPath star(QStringLiteral("//p:*/@n"));
    star.bindNamespace(QStringLiteral("p"), QStringLiteral("urn:c"));
    QCOMPARE(names(star), QStringLiteral("4"));
    TOrnXmlXPath attribute(QStringLiteral("//@p:k"));
    attribute.bindNamespace(QStringLiteral("p"), QStringLiteral("urn:a"));
    QCOMPARE(names(attribute), QStringLiteral("v"));
    TOrnXmlXPath defaultNs(QStringLiteral("//x/@n"));
    defaultNs.bindNamespace(QString(), QStringLiteral("urn:d"));
    QCOMPARE(names(defaultNs), QStringLiteral("2"));
    TOrnXmlXPath unbound(QStringLiteral("//a:x/@n"));
    unbound.bindNamespace(QStringLiteral("p"), QStringLiteral("urn:a"));
    QCOMPARE(names(unbound), QStringLiteral("1"));
    // The name functions.
    QCOMPARE(names(TOrnXmlXPath(QStringLiteral("namespace-uri(//*[@n=3])"))),
             QStringLiteral("urn:a"));
    QCOMPARE(names(TOrnXmlXPath(QStringLiteral("namespace-uri(//*[@n=2])"))),
             QStringLiteral("urn:d"));
    QCOMPARE(names(TOrnXmlXPath(QStringLiteral("namespace-uri(//*[@n=6])"))), QString());
    QCOMPARE(names(TOrnXmlXPath(QStringLiteral("namespace-uri(//@a:k)"))), QStringLiteral("urn:a"));
    QCOMPARE(names(TOrnXmlXPath(QStringLiteral("namespace-uri(//@k)"))), QString());
    QCOMPARE(names(TOrnXmlXPath(QStringLiteral("local-name(//*[@n=3])"))), QStringLiteral("x"));
    QCOMPARE(names(TOrnXmlXPath(QStringLiteral("name(//*[@n=3])"))), QStringLiteral("b:x"));
    Tree lang("<r xml:lang='en'><s xml:lang='EN-us'><t xml:id='t1'/></s><u xml:id='u1'/></r>");
    QCOMPARE(TOrnXmlXPath(QStringLiteral("namespace-uri(//@xml:lang)")).evaluate(&lang.root),
             QStringLiteral("http://www.w3.org/XML/1998/namespace"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//*[lang('en')])")).evaluate(&lang.root),
             QStringLiteral("4"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//*[lang('en-US')])")).evaluate(&lang.root),
             QStringLiteral("2"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//*[lang('e')])")).evaluate(&lang.root),
             QStringLiteral("0"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("id('u1 t1  missing')")).selectValues(&lang.root).size(),
             2);
    QCOMPARE(describe(TOrnXmlXPath(QStringLiteral("id(//@xml:id)")).selectNodes(&lang.root)),
             QStringLiteral("t u"));
}

void TestXPath::variables()
{
    Tree tree(examples);
    TOrnXmlXPath path(QStringLiteral("//para[@n = $which] | //item[. = $text]"));
    QVERIFY(path.isValid());
    // Unbound: nothing at all.
    QVERIFY(path.selectNodes(&tree.root).isEmpty());
    QVERIFY(path.evaluate(&tree.root).isNull());
    path.bindVariable(QStringLiteral("which"), QStringLiteral("p2"));
    QVERIFY(path.selectNodes(&tree.root).isEmpty());
    path.bindVariable(QStringLiteral("text"), QStringLiteral("m"));
    QCOMPARE(describe(path.selectNodes(&tree.root)), QStringLiteral("p2 i2"));
    path.bindVariable(QStringLiteral("which"), QStringLiteral("p3"));
    QCOMPARE(describe(path.selectNodes(&tree.root)), QStringLiteral("p3 i2"));
    // A variable is a string: a number only by conversion.
    TOrnXmlXPath number(QStringLiteral("$n + 1"));
    number.bindVariable(QStringLiteral("n"), QStringLiteral("41"));
    QCOMPARE(number.evaluate(&tree.root), QStringLiteral("42"));
    TOrnXmlXPath position(QStringLiteral("//para[position() = $n]/@n"));
    position.bindVariable(QStringLiteral("n"), QStringLiteral("2"));
    QCOMPARE(position.selectValues(&tree.root), (QStringList{"c1p2", "p2"}));
}

void TestXPath::copies()
{
    Tree tree(examples);
    TOrnXmlXPath original(QStringLiteral("string($v)"));
    original.bindVariable(QStringLiteral("v"), QStringLiteral("one"));
    TOrnXmlXPath copy = original;
    copy.bindVariable(QStringLiteral("v"), QStringLiteral("two"));
    QCOMPARE(original.evaluate(&tree.root), QStringLiteral("one"));
    QCOMPARE(copy.evaluate(&tree.root), QStringLiteral("two"));
    TOrnXmlXPath assigned(QStringLiteral("1 +"));
    QVERIFY(!assigned.isValid());
    assigned = copy;
    QVERIFY(assigned.isValid());
    QCOMPARE(assigned.evaluate(&tree.root), QStringLiteral("two"));
}

void TestXPath::treeWithoutPlainRoot()
{
    // An element on top: the root stands above it, and selectNodes leaves it out.
    TOrnXmlElement top(nullptr, QStringLiteral("top"));
    auto* child = new TOrnXmlElement(&top, QStringLiteral("child"));
    new TOrnXmlData(child, QStringLiteral("t"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("/")).selectNodes(child), QList<TOrnXmlNode*>());
    QCOMPARE(TOrnXmlXPath(QStringLiteral("/")).selectValues(child), QStringList{"t"});
    QCOMPARE(TOrnXmlXPath(QStringLiteral("/top")).selectNodes(child), QList<TOrnXmlNode*>{&top});
    QCOMPARE(TOrnXmlXPath(QStringLiteral("//child")).selectNodes(&top), QList<TOrnXmlNode*>{child});
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(ancestor::node())")).evaluate(child),
             QStringLiteral("2"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(../preceding-sibling::node())")).evaluate(child),
             QStringLiteral("0"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("name(/*)")).evaluate(child), QStringLiteral("top"));
    top.destroyChildren();
}

void TestXPath::deepTree()
{
    // A million levels: every walk is without recursion.
    const int depth = 1000000;
    TOrnXmlNode root;
    TOrnXmlNode* parent = &root;
    TOrnXmlNode* deepest = nullptr;
    for (int i = 0; i < depth; ++i)
        parent = deepest = new TOrnXmlElement(parent, QStringLiteral("e"));
    new TOrnXmlData(deepest, QStringLiteral("bottom"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//e)")).evaluate(&root), QString::number(depth));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("string(/)")).evaluate(&root), QStringLiteral("bottom"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//e[not(e)])")).evaluate(&root),
             QStringLiteral("1"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(ancestor::*)")).evaluate(deepest),
             QString::number(depth - 1));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//*//*//*)")).evaluate(&root),
             QString::number(depth - 2));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//text()/ancestor::*)")).evaluate(&root),
             QString::number(depth));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//e/ancestor::e)")).evaluate(&root),
             QString::number(depth - 1));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count((//e)[last()]/preceding::node())")).evaluate(&root),
             QStringLiteral("0"));
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(//e/descendant::e[1])")).evaluate(&root),
             QString::number(depth - 1));
    root.destroyChildren();
}

void TestXPath::deepExpression()
{
    TOrnXmlNode root;
    auto nested = [](int levels) {
        return QString(levels, u'(') + QLatin1Char('1') + QString(levels, u')');
    };
    // The deepest expression taken, compiled and evaluated on a worker's small stack (a
    // sanitizer's frames are several times larger: there, on the main thread's).
    const auto run = [](auto work) {
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
        work();
#else
        runOnSmallStack(work);
#endif
    };
    run([&] {
        QCOMPARE(TOrnXmlXPath(nested(98)).evaluate(&root), QStringLiteral("1"));
        // A call and its argument are two levels each.
        QCOMPARE(TOrnXmlXPath(QString(48, u'x').replace(u'x', QLatin1String("not("))
                              + QLatin1String("0") + QString(48, u')'))
                     .evaluate(&root),
                 QStringLiteral("false"));
    });
    for (int levels : {100, 5000, 1000000}) {
        const TOrnXmlXPath deep(nested(levels));
        QVERIFY(!deep.isValid());
        QVERIFY2(deep.errorString().contains(QLatin1String("nested more than 100 levels")),
                 qPrintable(deep.errorString()));
    }
    const TOrnXmlXPath predicates(QString(100000, u'a').replace(u'a', QLatin1String("a["))
                                  + QString(100000, u']'));
    QVERIFY(!predicates.isValid());
    const TOrnXmlXPath calls(QString(5000, u'x').replace(u'x', QLatin1String("not("))
                             + QLatin1String("1") + QString(5000, u')'));
    QVERIFY(!calls.isValid());
    const TOrnXmlXPath comparisons(QStringLiteral("1")
                                   + QString(5000, u'x').replace(u'x', QLatin1String(" = 1")));
    QVERIFY(!comparisons.isValid());
    // Long flat chains are no nesting: they evaluate in a loop.
    QString sum = QStringLiteral("0");
    for (int i = 0; i < 100000; ++i)
        sum += QLatin1String("+1");
    QCOMPARE(TOrnXmlXPath(sum).evaluate(&root), QStringLiteral("100000"));
    QCOMPARE(TOrnXmlXPath(QString(100001, u'-') + QLatin1Char('1')).evaluate(&root),
             QStringLiteral("-1"));
    QString ors = QStringLiteral("false()");
    for (int i = 0; i < 100000; ++i)
        ors += QLatin1String(" or false()");
    QCOMPARE(TOrnXmlXPath(ors).evaluate(&root), QStringLiteral("false"));
    QString steps = QStringLiteral("/");
    for (int i = 0; i < 100000; ++i)
        steps += QLatin1String("*/");
    QCOMPARE(TOrnXmlXPath(QStringLiteral("count(") + steps + QStringLiteral("*)")).evaluate(&root),
             QStringLiteral("0"));
}

void TestXPath::hostileExpressions_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");

    QTest::newRow("descendants of descendants") << "count(//*//*//*//*)"
                                                << "99997";
    QTest::newRow("ancestors of all") << "count(//*/ancestor::*)"
                                      << "99999";
    QTest::newRow("following of all") << "count(//*/following::*)"
                                      << "0";
    QTest::newRow("preceding of all") << "count(//*/preceding::*)"
                                      << "0";
    QTest::newRow("siblings of all") << "count(//*/following-sibling::* | //*/preceding-sibling::*)"
                                     << "0";
    QTest::newRow("long literal") << "string-length('" + QString(1000000, u'x') + "')"
                                  << "1000000";
    QTest::newRow("huge number") << "1" + QString(100000, u'0') << "Infinity";
}

void TestXPath::hostileExpressions()
{
    // A chain 100000 deep: any step that took time quadratic in the depth would not end.
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    TOrnXmlNode root;
    TOrnXmlNode* parent = &root;
    for (int i = 0; i < 100000; ++i)
        parent = new TOrnXmlElement(parent, QStringLiteral("e"));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(TOrnXmlXPath(expression).evaluate(&root), expected);
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    root.destroyChildren();
}

void TestXPath::threads()
{
    // One compiled expression, several threads, each with its own tree.
    const TOrnXmlXPath path(QStringLiteral("count(//para[@type='warning']) + count(//item)"));
    QList<QThread*> threads;
    QAtomicInt failures = 0;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([&path, &failures] {
            Tree tree(examples);
            for (int i = 0; i < 200; ++i) {
                if (path.evaluate(&tree.root) != QLatin1String("8"))
                    failures.fetchAndAddRelaxed(1);
            }
        });
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    QCOMPARE(failures.loadRelaxed(), 0);
}

void TestXPath::oracle_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("nodeSet");

    const char* expressions[] = {
        "//para",
        "//para[@type='warning'][2]",
        "//chapter[title]/para[last()]",
        "//*[position() mod 2 = 1]",
        "//section/ancestor::*",
        "//para/preceding::*[1]",
        "//item/following::*",
        "//para[. = 'g']/following-sibling::para",
        "/doc/*[self::chapter or self::appendix][3]",
        "(//para | //item)[position() > 5]",
        "//div//node()",
        "//text()[contains(., 'x') or . = 'y']",
        "//*[count(*) = 2]",
        "//*[string-length(@n) = 4]",
        "//para[starts-with(@n, 'c')][position() = last()]",
        "//*[@n = //item]",
        "//employee[@secretary and not(@assistant)]",
        "//*[name() = 'b']/ancestor-or-self::*[2]",
        "//chapter[2]/preceding-sibling::*",
        "//para[number(translate(@n, 'cp', '')) > 3]",
    };
    for (const char* e : expressions)
        QTest::newRow(e) << QString::fromLatin1(e) << true;
    const char* values[] = {
        "count(//*)",
        "sum(//para/@missing)",
        "string(//chapter[2])",
        "concat(name(/*), '-', count(//para))",
        "normalize-space(' a  b ')",
        "substring('12345', 1.5, 2.6)",
        "1 div 4",
        "round(-0.5) = 0",
        "translate('bar', 'abc', 'ABC')",
        "//para = 'g'",
        "//item != //item",
        "string(0 div 0)",
        "7 mod -3",
        "boolean(//div/@*)",
        "number('12.50')",
        "local-name(//b/..)",
        "substring-after('a/b/c', '/')",
    };
    for (const char* v : values)
        QTest::newRow(v) << QString::fromLatin1(v) << false;
}

void TestXPath::oracle()
{
    // xmllint's XPath (libxml2), an implementation written apart from this one. Its numbers
    // are no oracle: it writes 15 digits and exponents, where XPath asks for the shortest
    // digits that tell the number apart, without an exponent.
    QFETCH(QString, expression);
    QFETCH(bool, nodeSet);
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty())
        return ORNXML_SKIP("xmllint (libxml2-utils) is not installed");
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("doc.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(examples);
    file.close();
    Tree tree(examples);
    const TOrnXmlXPath path(expression);
    QVERIFY2(path.isValid(), qPrintable(path.errorString()));
    const QList<TOrnXmlNode*> nodes = path.selectNodes(&tree.root);
    QString query = expression;
    QString ours;
    if (nodeSet) {
        // Node-sets: compare how many, and the string-value of each (one line each).
        QStringList lines;
        for (const QString& value : path.selectValues(&tree.root))
            lines << value;
        ours = QString::number(nodes.size()) + QLatin1Char(':') + lines.join(u'|');
        query = QStringLiteral("concat(count(%1), ':')").arg(expression);
        QProcess process;
        process.start(xmllint, {QStringLiteral("--xpath"), query, file.fileName()});
        QVERIFY(process.waitForFinished(30000));
        QString theirs = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        for (int i = 1; i <= nodes.size(); ++i) {
            QProcess item;
            item.start(xmllint,
                       {QStringLiteral("--xpath"),
                        QStringLiteral("concat('', string((%1)[%2]))").arg(expression).arg(i),
                        file.fileName()});
            QVERIFY(item.waitForFinished(30000));
            theirs += (i > 1 ? QStringLiteral("|") : QString())
                      + QString::fromUtf8(item.readAllStandardOutput()).chopped(1);
        }
        QCOMPARE(ours, theirs);
        return;
    }
    ours = path.evaluate(&tree.root);
    QProcess process;
    process.start(xmllint, {QStringLiteral("--xpath"), QStringLiteral("string(%1)").arg(expression),
                            file.fileName()});
    QVERIFY(process.waitForFinished(30000));
    QString theirs = QString::fromUtf8(process.readAllStandardOutput());
    if (theirs.endsWith(u'\n'))
        theirs.chop(1);
    QCOMPARE(ours, theirs);
}

void TestXPath::selectNode_data()
{
    // The n attribute of the context ("" for the root), or "null" or "0".
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("expression");
    // As describe() gives the node, or "null".
    QTest::addColumn<QString>("expected");

    // Nothing to give: the null node, never 0.
    QTest::newRow("0 as context") << "0"
                                  << "//b"
                                  << "null";
    QTest::newRow("the null node as context") << "null"
                                              << "//b"
                                              << "null";
    QTest::newRow("nothing found") << ""
                                   << "//missing"
                                   << "null";
    QTest::newRow("nothing below the context") << "shallow"
                                               << "*"
                                               << "null";
    QTest::newRow("empty expression") << ""
                                      << ""
                                      << "null";
    QTest::newRow("invalid expression") << ""
                                        << "//b["
                                        << "null";
    QTest::newRow("a number") << ""
                              << "1+1"
                              << "null";
    QTest::newRow("a number of nodes") << "a"
                                       << "count(*)"
                                       << "null";
    QTest::newRow("a string") << ""
                              << "'b'"
                              << "null";
    QTest::newRow("a boolean") << ""
                               << "true()"
                               << "null";
    QTest::newRow("attributes only") << ""
                                     << "//@n"
                                     << "null";

    // The first in document order, whatever the order of the axis.
    QTest::newRow("the first b is deep") << ""
                                         << "//b"
                                         << "deep";
    QTest::newRow("ancestors: the farthest") << "deep"
                                             << "ancestor::*"
                                             << "r";
    QTest::newRow("preceding: the earliest") << "shallow"
                                             << "preceding::*"
                                             << "a";
    QTest::newRow("a union written backwards") << ""
                                               << "//b | //a"
                                               << "a";
    QTest::newRow("a position") << ""
                                << "(//b)[2]"
                                << "shallow";
    QTest::newRow("a text") << ""
                            << "//text()"
                            << "'t'";
    QTest::newRow("a comment") << "a"
                               << "following::comment()"
                               << "comment";
    QTest::newRow("the root") << "deep"
                              << "/"
                              << "/";
    QTest::newRow("the context") << "a"
                                 << "."
                                 << "a";
}

// The first node of selectNodes(), through the compiled path and through the node, whose
// selectNodes() gives the path's list.
void TestXPath::selectNode()
{
    QFETCH(QString, context);
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    Tree tree("<r n='r'><a n='a'><b n='deep'>t</b></a><b n='shallow'/><!--c--></r>",
              TOrnXmlNode::KeepComments);
    QVERIFY(tree.ok);
    TOrnXmlNode* node = nullptr;
    if (context == QLatin1String("null"))
        node = &TOrnXmlNode::null;
    else if (context.isEmpty())
        node = &tree.root;
    else if (context != QLatin1String("0"))
        node = TOrnXmlXPath(QStringLiteral("//*[@n='%1']").arg(context))
                   .selectNodes(&tree.root)
                   .value(0);
    QVERIFY(node || context == QLatin1String("0"));

    const TOrnXmlXPath path(expression);
    const QList<TOrnXmlNode*> all = path.selectNodes(node);
    TOrnXmlNode* found = path.selectNode(node);
    QVERIFY(found);
    QCOMPARE(found->isNull() ? QStringLiteral("null") : describe(found), expected);
    QCOMPARE(found, all.isEmpty() ? &TOrnXmlNode::null : all.first());
    QCOMPARE(path.selectNode(node), found);
    if (node) {
        const TOrnXmlNode* constNode = node;
        QCOMPARE(constNode->selectNode(expression), found);
        QCOMPARE(constNode->selectNodes(expression), all);
    }
}

QTEST_GUILESS_MAIN(TestXPath)
#include "tst_xpath.moc"
