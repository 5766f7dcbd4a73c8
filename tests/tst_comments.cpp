// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QTextStream>
#include <QtTest>

#include <ornxml.h>

#include "testutil.h"

// Comments and processing instructions: kept by the reads that ask for them, written
// back in place, and never part of text content or platform selection.
class CommentsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared, and calls a slot such as
    // read() once for each row that read_data() adds. The pairing goes by name alone, so a test
    // and its _data slot must be renamed together.
    void nodes();
    void read_data();
    void read();
    void textContent();
    void platformSelection();
    void roundTrip_data();
    void roundTrip();
    void output_data();
    void output();
    void emptyTexts_data();
    void emptyTexts();
    void subclassOutputCalled();
    void writtenInOnePiece();
};

namespace {

// The options are flags joined with |, so a row can also ask for one kind alone or, with 0, for
// neither.
const TOrnXmlNode::ReadOptions kKeepBoth =
    TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions;

// QBuffer needs a byte array it may change and does not copy it, so the text is copied to a local
// that is declared before the buffer and outlives it. The result is the read's own answer; a
// failed read can still leave a partial tree in the node.
bool readWith(TOrnXmlNode& node, const QByteArray& xml, TOrnXmlNode::ReadOptions options)
{
    QByteArray bytes = xml;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return node.read(buffer, options);
}

// The children of a node on one line: an element as its name with its children in
// parentheses, a text in double quotes, a comment as !"text", an instruction as
// ?target"instruction".
QString outline(TOrnXmlNode* node)
{
    QStringList parts;
    for (TOrnXmlNode* child : node->childNodes()) {
        // The number from type() is what makes the casts below valid: 4 must be a comment and 5 an
        // instruction. Only elements, type 2, are descended into, so <r>x<!--c--></r> comes out as
        // r("x" !"c").
        switch (child->type()) {
        case 2:
            parts << child->name() + QLatin1Char('(') + outline(child) + QLatin1Char(')');
            break;
        case 3:
            parts << QLatin1Char('"') + child->data() + QLatin1Char('"');
            break;
        case 4:
            // A comment's characters come from text(), since its data() is null; the same holds
            // for instruction() in the next case.
            parts << QStringLiteral("!\"") + static_cast<TOrnXmlComment*>(child)->text()
                         + QLatin1Char('"');
            break;
        case 5: {
            auto* pi = static_cast<TOrnXmlProcessingInstruction*>(child);
            parts << QLatin1Char('?') + pi->target() + QLatin1Char('"') + pi->instruction()
                         + QLatin1Char('"');
            break;
        }
        // A node of another type shows as its bare name without parentheses, so it cannot pass for
        // an element in a comparison.
        default:
            parts << child->name();
        }
    }
    // A node without children gives an empty string here, which is why an empty element reads a().
    return parts.join(QLatin1Char(' '));
}

// A comment and an instruction of a caller's class that keep the library's output().
class TaggedComment : public TOrnXmlComment
{
public:
    using TOrnXmlComment::TOrnXmlComment;
};

class TaggedInstruction : public TOrnXmlProcessingInstruction
{
public:
    using TOrnXmlProcessingInstruction::TOrnXmlProcessingInstruction;
};

// Counts the writes that reach it.
class CountingDevice : public QIODevice
{
public:
    // This counts calls, not bytes: a long write and a short one each add one.
    int writes = 0;
    QByteArray written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Returning the full size tells the caller that everything was taken, so no rest is left to be
    // written in a second call that would raise the count.
    qint64 writeData(const char* data, qint64 size) override
    {
        ++writes;
        written.append(data, int(size));
        return size;
    }
};

} // namespace

void CommentsTest::nodes()
{
    // All nodes of this test are locals. The parent is declared first because the two others are
    // given its address and are destroyed before it.
    TOrnXmlElement parent(nullptr, QStringLiteral("r"));
    TOrnXmlComment comment(&parent, QStringLiteral(" note "));
    TOrnXmlProcessingInstruction pi(&parent, QStringLiteral("php"), QStringLiteral("echo 1;"));
    QCOMPARE(comment.type(), 4);
    QCOMPARE(comment.name(), QStringLiteral("__comment__"));
    QCOMPARE(comment.text(), QStringLiteral(" note "));
    // Null, not merely empty: a comment has no text content of its own, and its characters are
    // reached through text() only.
    QVERIFY(comment.data().isNull());
    QCOMPARE(pi.type(), 5);
    QCOMPARE(pi.name(), QStringLiteral("__pi__"));
    QCOMPARE(pi.target(), QStringLiteral("php"));
    QCOMPARE(pi.instruction(), QStringLiteral("echo 1;"));
    QVERIFY(pi.data().isNull());
    // Through a const reference to the base class only const members can be called, so this checks
    // that they give the same answers as the calls on the object itself.
    const TOrnXmlNode& constPi = pi;
    QCOMPARE(constPi.type(), 5);
    QVERIFY(constPi.data().isNull());
    // Filed in the parent's index under their names.
    QCOMPARE(parent.childCount(QStringLiteral("__comment__")), 1);
    QCOMPARE(parent.childCount(QStringLiteral("__pi__")), 1);
    QCOMPARE(comment.parent(), &parent);

    comment.setText(QStringLiteral("other"));
    pi.setTarget(QStringLiteral("t"));
    pi.setInstruction(QString());
    // A null instruction leaves out the separating space as well: the result is <?t?>, not <?t ?>.
    QCOMPARE(writeToBytes(parent), xmlDeclaration() + "<r><!--other--><?t?></r>");

    // The null node takes no child.
    TOrnXmlComment orphan(&TOrnXmlNode::null, QStringLiteral("x"));
    // The null node is one shared static object. A child kept there would turn up in every later
    // use of it, so its count must still be 0 afterwards.
    QVERIFY(orphan.parent()->isNull());
    QCOMPARE(TOrnXmlNode::null.childCount(), 0);
    // Both nodes live on the stack, so they are taken out of the parent before the function ends
    // and it no longer lists them when the locals are destroyed.
    parent.detach(QStringLiteral("__comment__"), TOrnDomFilter::null());
    parent.detach(QStringLiteral("__pi__"), TOrnDomFilter::null());
}

void CommentsTest::read_data()
{
    QTest::addColumn<QByteArray>("xml");
    // The flags travel as an int, which a Qt Test column takes without further registration;
    // read() turns them back into ReadOptions.
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("outline");

    const int both = int(kKeepBoth);
    const int comments = int(TOrnXmlNode::KeepComments);
    const int pis = int(TOrnXmlNode::KeepProcessingInstructions);
    // One document for the first four rows, with an instruction and a comment before, inside and
    // after the element. A kept node splits the text around it and a dropped one does not: keeping
    // comments only gives "x" and "yz", keeping instructions only gives "xy" and "z", and keeping
    // both gives three texts.
    const QByteArray mixed = "<?style a?><!--before--><r>x<!--c-->y<?p d?>z</r><!--after--><?end?>";
    QTest::newRow("default: neither, one run of text")
        << mixed << 0 << QStringLiteral("r(\"xyz\")");
    QTest::newRow("comments only")
        << mixed << comments << QStringLiteral("!\"before\" r(\"x\" !\"c\" \"yz\") !\"after\"");
    QTest::newRow("instructions only")
        << mixed << pis << QStringLiteral("?style\"a\" r(\"xy\" ?p\"d\" \"z\") ?end\"\"");
    QTest::newRow("both, every position")
        << mixed << both
        << QStringLiteral("?style\"a\" !\"before\" r(\"x\" !\"c\" \"y\" ?p\"d\" \"z\") !\"after\" "
                          "?end\"\"");
    QTest::newRow("between elements")
        << QByteArray("<r><a/><!--c--><b/></r>") << both << QStringLiteral("r(a() !\"c\" b())");
    QTest::newRow("alone in an element")
        << QByteArray("<r><!--c--></r>") << both << QStringLiteral("r(!\"c\")");
    // No empty text node may appear between two neighbouring comments.
    QTest::newRow("two in a row") << QByteArray("<r>x<!--a--><!--b-->y</r>") << both
                                  << QStringLiteral("r(\"x\" !\"a\" !\"b\" \"y\")");
    QTest::newRow("empty comment")
        << QByteArray("<!----><r/>") << both << QStringLiteral("!\"\" r()");
    // XML turns both CR LF and a lone CR into one line feed, inside comments too, so a\r\nb\rc
    // arrives as a\nb\nc.
    QTest::newRow("line ends normalised")
        << QByteArray("<r><!--a\r\nb\rc--></r>") << both << QStringLiteral("r(!\"a\nb\nc\")");
    QTest::newRow("beyond ASCII") << QByteArray("<r><!--\xC3\xA9--><?p \xE2\x82\xAC?></r>") << both
                                  << QStringLiteral("r(!\"\u00E9\" ?p\"\u20AC\")");
    // The declaration is not an instruction, and the white space after the target is
    // not part of the instruction.
    QTest::newRow("declaration, spaces after the target")
        << QByteArray("<?xml version=\"1.0\"?><?p   a  b ?><r/>") << both
        << QStringLiteral("?p\"a  b \" r()");
    // Nodes from inside the DOCTYPE become children of the document node, ahead of the element;
    // the DOCTYPE itself leaves nothing in the outline.
    QTest::newRow("in the internal subset") << QByteArray("<!DOCTYPE r [<!--d--><?p?>]><r/>")
                                            << both << QStringLiteral("!\"d\" ?p\"\" r()");
    // The element and the comment share the name __comment__, so only type() tells them apart: the
    // outline shows one with parentheses and the other with !.
    QTest::newRow("element named like the comments")
        << QByteArray("<r><__comment__/><!--c--></r>") << both
        << QStringLiteral("r(__comment__() !\"c\")");
    // The wrong end tag </x> stops the read. What came before it stays in the tree, and the
    // comment after it must not be added.
    QTest::newRow("after an error, nothing")
        << QByteArray("<r><!--c--></x><!--d-->") << both << QStringLiteral("r(!\"c\")");
}

void CommentsTest::read()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, options);
    QFETCH(QString, outline);

    DocumentNode node;
    // The answer is not checked, because the row with the wrong end tag is meant to fail and is
    // judged by its partial tree.
    readWith(node, xml, TOrnXmlNode::ReadOptions(options));
    // The fetched variable hides the function of the same name, so the function has to be called
    // with a leading ::.
    QCOMPARE(::outline(&node), outline);

    // Kept nodes are filed in the element's index with every other child.
    for (TOrnXmlNode* child : node.childNodes()) {
        if (child->type() != 2)
            continue;
        int listed = 0;
        const TOrnXmlNodeIterator end = child->endChildren();
        // A null name with a null filter asks for every child. A node that is in the child list
        // but not in the index, or the reverse, would make the two counts differ.
        for (TOrnXmlNodeIterator it = child->children(QString(), TOrnDomFilter::null()); it != end;
             ++it)
            ++listed;
        QCOMPARE(listed, child->childCount());
    }
}

void CommentsTest::textContent()
{
    DocumentNode node;
    QVERIFY(readWith(node, "<!--top--><r>x<!--c-->y<?p d?>z<a>in<!--d--></a></r><!--end-->",
                     kKeepBoth));
    // A plain node's lookup takes every child, whatever the name: the element is second.
    TOrnXmlNode* root = node.childNodes().at(1);
    QCOMPARE(root->name(), QStringLiteral("r"));
    // The kept nodes split the text into "x", "y" and "z", and data() gives them joined. Neither
    // the comment's "c" and the instruction's "d" nor the "in" of the child element may slip in.
    QCOMPARE(root->data(), QStringLiteral("xyz"));
    // The document node has no text directly below it, only two comments and the element, so its
    // data is null.
    QVERIFY(node.data().isNull());
    QCOMPARE(root->findChild(QStringLiteral("a"), TOrnDomFilter::null())->data(),
             QStringLiteral("in"));
}

void CommentsTest::platformSelection()
{
    DocumentNode node;
    QVERIFY(readWith(node,
                     "<!--a--><?p?><config><path><!--b-->general</path>"
                     "<path platform=\"win32\">win</path></config>",
                     kKeepBoth));
    // The document node's walk takes every child, comments and instructions first.
    QCOMPARE(node.platformChildData(QStringLiteral("config.path")), QStringLiteral("win"));
    // A plain node's walk does not look at the name, so even "any" finds a child. That child must
    // be the element, although a comment and an instruction stand before it.
    QCOMPARE(node.platformChild(QStringLiteral("any"))->name(), QStringLiteral("config"));
    TOrnXmlNode* config = node.platformChild(QStringLiteral("config"));
    // Asking for the comment's own name gives the null node: the name serves the index, but
    // platform selection does not hand out comments.
    QVERIFY(config->platformChild(QStringLiteral("__comment__"))->isNull());
    QVERIFY(node.platformChild(QStringLiteral("config.path.x"))->isNull());
}

void CommentsTest::roundTrip_data()
{
    // The input must already be in the form the writer uses, with double quotes around attribute
    // values, explicit end tags and &amp; for an ampersand, because the output is compared with it
    // byte for byte.
    QTest::addColumn<QByteArray>("xml");

    // As write() lays it out: nothing between the top-level nodes.
    QTest::newRow("configuration")
        << xmlDeclaration()
               + "<!-- /etc/fonts/local.conf: local changes -->"
                 "<?xml-stylesheet type=\"text/xsl\" href=\"fc.xsl\"?>"
                 "<fontconfig>\n"
                 "  <!-- Accept bitmap fonts, they look better at small sizes -->\n"
                 "  <selectfont>\n"
                 "    <acceptfont><pattern><patelt name=\"scalable\"><bool>false</bool>"
                 "</patelt></pattern></acceptfont>\n"
                 "  </selectfont>\n"
                 "  <!--\n"
                 "    Prefer DejaVu;\n"
                 "    Liberation where it is missing.\n"
                 "  -->\n"
                 "  <alias binding=\"same\">\n"
                 "    <family>sans-serif</family><!-- the generic one -->\n"
                 "    <prefer><family>DejaVu Sans</family></prefer>\n"
                 "  </alias>\n"
                 "</fontconfig><!-- end of local.conf -->";
    QTest::newRow("comments and instructions between texts")
        << xmlDeclaration() + "<r>a<!--c-->b<?p x?>&amp;c</r>";
}

void CommentsTest::roundTrip()
{
    QFETCH(QByteArray, xml);

    DocumentNode node;
    QVERIFY(readWith(node, xml, kKeepBoth));
    QCOMPARE(writeToBytes(node), xml);
    // It starts as false, so the check below passes only if the helper really reports success.
    bool ok = false;
    QCOMPARE(writeToLatin1Stream(node, &ok), xml);
    QVERIFY(ok);

    // Indented, they stand on lines of their own, and the layout is a fixed point.
    QBuffer indented;
    indented.open(QIODevice::WriteOnly);
    QVERIFY(node.write(indented, 2));
    DocumentNode again;
    QVERIFY(readWith(again, indented.data(), kKeepBoth));
    QBuffer reindented;
    reindented.open(QIODevice::WriteOnly);
    QVERIFY(again.write(reindented, 2));
    // The first indented write may add white space, so it is not compared with the original text.
    // Reading it and indenting again must add nothing more.
    QCOMPARE(reindented.data(), indented.data());
}

void CommentsTest::output_data()
{
    // For a comment, "first" is its text and "second" is unused; for an instruction they are the
    // target and the instruction. "valid" is both the answer expected from write() and whether the
    // written bytes read back as the same node.
    QTest::addColumn<bool>("comment");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("valid");

    QTest::newRow("comment") << true << QStringLiteral(" a - b ") << QString()
                             << QByteArray("<!-- a - b -->") << true;
    QTest::newRow("empty comment")
        << true << QString() << QString() << QByteArray("<!---->") << true;
    // XML allows no "--" inside a comment. The text is still written unchanged and the problem is
    // reported only through the false result, as in the other invalid rows.
    QTest::newRow("comment holding --")
        << true << QStringLiteral("a--b") << QString() << QByteArray("<!--a--b-->") << false;
    // The last hyphen would join the closing mark to give "--->", which XML forbids as well.
    QTest::newRow("comment ending with -")
        << true << QStringLiteral("a-") << QString() << QByteArray("<!--a--->") << false;
    QTest::newRow("comment holding a control character")
        << true << QStringLiteral("a\x01") << QString() << QByteArray("<!--a\x01-->") << false;
    // The expected bytes come from Qt's own toUtf8(), so the row does not settle what Qt puts in
    // place of the lone half.
    QTest::newRow("comment with a lone surrogate")
        << true << QString(QChar(0xD800)) << QString()
        << "<!--" + QString(QChar(0xD800)).toUtf8() + "-->" << false;
    // A parser gives every line end back as a line feed.
    QTest::newRow("comment holding a carriage return")
        << true << QStringLiteral("a\rb") << QString() << QByteArray("<!--a\rb-->") << false;
    QTest::newRow("comment holding CR LF")
        << true << QStringLiteral("a\r\n") << QString() << QByteArray("<!--a\r\n-->") << false;
    QTest::newRow("comment holding line feeds and tabs")
        << true << QStringLiteral("\n\ta\n") << QString() << QByteArray("<!--\n\ta\n-->") << true;
    QTest::newRow("instruction") << false << QStringLiteral("p") << QStringLiteral("a b")
                                 << QByteArray("<?p a b?>") << true;
    QTest::newRow("instruction without data")
        << false << QStringLiteral("p") << QString() << QByteArray("<?p?>") << true;
    QTest::newRow("target with a colon")
        << false << QStringLiteral("a:b") << QString() << QByteArray("<?a:b?>") << true;
    QTest::newRow("target beyond ASCII")
        << false << QStringLiteral("\u00E9") << QString() << QByteArray("<?\xC3\xA9?>") << true;
    // The separating space is written because there is an instruction, so "<?" is followed by a
    // space where a name has to stand.
    QTest::newRow("no target") << false << QString() << QStringLiteral("x") << QByteArray("<? x?>")
                               << false;
    QTest::newRow("target not a name")
        << false << QStringLiteral("1a") << QString() << QByteArray("<?1a?>") << false;
    QTest::newRow("target xml") << false << QStringLiteral("xml") << QString()
                                << QByteArray("<?xml?>") << false;
    // XML reserves the target "xml" in any mix of upper and lower case. Only the whole name
    // counts, so xml-stylesheet below is valid.
    QTest::newRow("target XmL") << false << QStringLiteral("XmL") << QString()
                                << QByteArray("<?XmL?>") << false;
    QTest::newRow("target xml-stylesheet") << false << QStringLiteral("xml-stylesheet") << QString()
                                           << QByteArray("<?xml-stylesheet?>") << true;
    // A parser ends the instruction at the first "?>": it would read back "a" and leave "b?>" as
    // text of the element.
    QTest::newRow("instruction holding ?>")
        << false << QStringLiteral("p") << QStringLiteral("a?>b") << QByteArray("<?p a?>b?>")
        << false;
    // A parser takes all the white space after the target for the separator, and gives
    // every line end back as a line feed.
    QTest::newRow("instruction starting with a space")
        << false << QStringLiteral("p") << QStringLiteral("  data") << QByteArray("<?p   data?>")
        << false;
    QTest::newRow("instruction starting with a tab")
        << false << QStringLiteral("p") << QStringLiteral("\td") << QByteArray("<?p \td?>")
        << false;
    QTest::newRow("instruction starting with a line feed")
        << false << QStringLiteral("p") << QStringLiteral("\nd") << QByteArray("<?p \nd?>")
        << false;
    // The space is written after the separating one, and a parser skips both, so the instruction
    // would come back empty.
    QTest::newRow("instruction of white space only")
        << false << QStringLiteral("p") << QStringLiteral(" ") << QByteArray("<?p  ?>") << false;
    QTest::newRow("instruction holding a carriage return")
        << false << QStringLiteral("p") << QStringLiteral("a\rb") << QByteArray("<?p a\rb?>")
        << false;
    QTest::newRow("instruction starting with a carriage return")
        << false << QStringLiteral("p") << QStringLiteral("\rd") << QByteArray("<?p \rd?>")
        << false;
    // Only white space at the start is lost. Tabs and line feeds further in, and a space at the
    // end, come back as they were.
    QTest::newRow("instruction with white space inside and at the end")
        << false << QStringLiteral("p") << QStringLiteral("a\t\nb ") << QByteArray("<?p a\t\nb ?>")
        << true;
}

void CommentsTest::output()
{
    QFETCH(bool, comment);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QByteArray, written);
    QFETCH(bool, valid);

    // The library's class is written by the writer's own walk, a caller's class that
    // keeps its output() through that output(): the same bytes, the same answer, on a
    // device, on a stream and indented.
    for (const bool subclass : {false, true}) {
        // The root is a local while its one child is made with new. The constructor files the
        // child under the root, so no separate call adds it.
        TOrnXmlElement root(nullptr, QStringLiteral("r"));
        TOrnXmlNode* node;
        if (comment)
            node = subclass ? new TaggedComment(&root, first) : new TOrnXmlComment(&root, first);
        else if (subclass)
            node = new TaggedInstruction(&root, first, second);
        else
            node = new TOrnXmlProcessingInstruction(&root, first, second);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QCOMPARE(root.write(buffer), valid);
        const QByteArray bytes = buffer.data();
        QCOMPARE(bytes, xmlDeclaration() + "<r>" + written + "</r>");
        // Starting from the opposite of the expected answer makes sure the helper sets the flag in
        // valid and invalid rows alike.
        bool streamed = !valid;
        // The bytes must equal those from the device in every row, also for the target U+00E9,
        // which is expected as the two UTF-8 bytes C3 A9.
        QCOMPARE(writeToLatin1Stream(root, &streamed), bytes);
        QCOMPARE(streamed, valid);
        QBuffer indented;
        indented.open(QIODevice::WriteOnly);
        QCOMPARE(root.write(indented, 2), valid);
        QCOMPARE(indented.data(), xmlDeclaration() + "<r>\n  " + written + "\n</r>\n");

        // True exactly when a parser gives back the same node.
        DocumentNode back;
        bool same = readWith(back, bytes, kKeepBoth);
        // The start tag of r comes before anything invalid, so the first value(0) finds it. If the
        // parse fails at the child, r is empty and the second value(0) gives a null pointer;
        // "same" is then false, and the && below stops before using it.
        TOrnXmlNode* read = back.childNodes().value(0)->childNodes().value(0);
        if (comment)
            same = same && read->type() == 4 && static_cast<TOrnXmlComment*>(read)->text() == first;
        else
            same = same && read->type() == 5
                   && static_cast<TOrnXmlProcessingInstruction*>(read)->target() == first
                   && static_cast<TOrnXmlProcessingInstruction*>(read)->instruction() == second;
        // This ties the writer's answer to what the parser really does, so a wrong "valid" in a
        // row would show up here too.
        QCOMPARE(same, valid);
        // Detaching looks the node up by its name, so it has to come before the delete; afterwards
        // the root no longer refers to the freed node.
        root.detach(node->name(), TOrnDomFilter::null());
        delete node;
    }
}

void CommentsTest::emptyTexts_data()
{
    QTest::addColumn<QByteArray>("xml");

    // Each tree holds a comment and an instruction without text.
    QTest::newRow("built with the defaults") << QByteArray();
    QTest::newRow("read") << QByteArray("<r><!----><?p?></r>");
    // The space and the line feed only separate the target from what follows, so nothing is left
    // for the instruction.
    QTest::newRow("read, white space after the target") << QByteArray("<r><!----><?p \n?></r>");
}

void CommentsTest::emptyTexts()
{
    QFETCH(QByteArray, xml);

    // Whether built or read, a comment or instruction without text gives the same
    // empty string, never a null one.
    DocumentNode node;
    if (xml.isEmpty()) {
        auto* r = new TOrnXmlElement(&node, QStringLiteral("r"));
        new TOrnXmlComment(r);
        new TOrnXmlProcessingInstruction(r, QStringLiteral("p"));
    } else {
        QVERIFY(readWith(node, xml, kKeepBoth));
    }
    const QList<TOrnXmlNode*> children = node.childNodes().value(0)->childNodes();
    // The size is checked first because at() must not be given an index outside the list. The
    // casts rely on the order too: the comment first, then the instruction.
    QCOMPARE(children.size(), 2);
    auto* comment = static_cast<TOrnXmlComment*>(children.at(0));
    auto* pi = static_cast<TOrnXmlProcessingInstruction*>(children.at(1));
    QVERIFY(comment->text().isEmpty());
    // QString tells null from empty, so isEmpty() alone would accept both.
    QVERIFY(!comment->text().isNull());
    QVERIFY(pi->instruction().isEmpty());
    QVERIFY(!pi->instruction().isNull());
    QCOMPARE(writeToBytes(node), xmlDeclaration() + "<r><!----><?p?></r>");

    // Set to a null text, they stay so.
    comment->setText(QString());
    pi->setInstruction(QString());
    QVERIFY(!comment->text().isNull());
    QVERIFY(!pi->instruction().isNull());
    // QString compares null and empty as equal, so this checks only that a copy has the same
    // characters; the two lines above check for null.
    QCOMPARE(TOrnXmlComment(*comment).text(), comment->text());
}

void CommentsTest::subclassOutputCalled()
{
    // A caller's class that overrides output() is called in its place, flat and
    // indented, while the library's own comments are written around it.
    class Marked : public TOrnXmlComment
    {
    public:
        using TOrnXmlComment::TOrnXmlComment;
        bool output(QTextStream& stream) override
        {
            stream << "[";
            // The library's output() writes the comment and judges its text, and passing its
            // answer on is what lets an invalid text still fail the whole write.
            const bool ok = TOrnXmlComment::output(stream);
            stream << "]";
            return ok;
        }
    };
    DocumentNode node;
    auto* r = new TOrnXmlElement(&node, QStringLiteral("r"));
    new TOrnXmlComment(r, QStringLiteral("a"));
    new Marked(r, QStringLiteral("b"));
    new TOrnXmlProcessingInstruction(r, QStringLiteral("p"), QStringLiteral("c"));
    QCOMPARE(writeToBytes(node), xmlDeclaration() + "<r><!--a-->[<!--b-->]<?p c?></r>");
    QBuffer indented;
    indented.open(QIODevice::WriteOnly);
    QVERIFY(node.write(indented, 1));
    // The line break and the indent stand outside the brackets: the writer lays out the lines, and
    // output() adds only the node itself.
    QCOMPARE(indented.data(), xmlDeclaration() + "<r>\n <!--a-->\n [<!--b-->]\n <?p c?>\n</r>\n");

    // The text ends with a hyphen, so the inherited output() returns false, and write() must
    // report that for the whole document.
    new Marked(r, QStringLiteral("d-"));
    QBuffer refused;
    refused.open(QIODevice::WriteOnly);
    QVERIFY(!node.write(refused));
}

void CommentsTest::writtenInOnePiece()
{
    // Comments and instructions go through the writer's buffer with the elements: a
    // small document reaches the device in one write, at any indent. (A caller's class
    // at the top would be written through its output(), after what went before it.)
    TOrnXmlNode node;
    auto* r = new TOrnXmlElement(&node, QStringLiteral("r"));
    // Each round adds 24 bytes when written flat, 10 for the comment and 7 each for the
    // instruction and the element, so the document comes to some 12,000 bytes.
    for (int i = 0; i < 500; ++i) {
        new TOrnXmlComment(r, QStringLiteral(" c "));
        new TOrnXmlProcessingInstruction(r, QStringLiteral("p"), QStringLiteral("d"));
        new TOrnXmlElement(r, QStringLiteral("e"));
    }
    for (const int indent : {0, 2}) {
        CountingDevice device;
        device.open(QIODevice::WriteOnly);
        QVERIFY(node.write(device, indent));
        QCOMPARE(device.writes, 1);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        node.write(buffer, indent);
        // The same tree written to a QBuffer serves as the reference, so the single write is known
        // to have carried the whole document.
        QCOMPARE(device.written, buffer.data());
    }
    node.destroyChildren();
}

// This expands to a main() with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(CommentsTest)
#include "tst_comments.moc"
