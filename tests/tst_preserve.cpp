// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <ornxml.h>

#include "skip.h"
#include "testutil.h"

namespace {

// Default options of loadBytes(), so a test that names none reads in the mode under test;
// withoutTheOption() passes DefaultRead instead to see the contrast.
constexpr auto kPreserve = TOrnXmlNode::PreserveFormatting;

// Returns what load() returns, so a malformed document shows as false and errorString() can be
// asked afterwards. The buffer and its bytes die with this call, while the tests go on to edit the
// document and to ask for its bytes and positions: it has to have taken what it needs by the time
// load() is done.
bool loadBytes(TOrnXmlDocument& document, const QByteArray& xml,
               TOrnXmlNode::ReadOptions options = kPreserve)
{
    // QBuffer wants a pointer to a QByteArray it may write to, which the const argument cannot
    // give. The copy shares its data with xml until one of them is written.
    QByteArray bytes = xml;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return document.load(buffer, options);
}

// The text in UTF-16 with a byte-order mark, in either byte order.
QByteArray utf16(const QString& text, bool bigEndian)
{
    // Either mark is two bytes long, so a row that wants UTF-16 without a mark cuts it off with
    // mid(2).
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    // A QString holds UTF-16 units, so a character beyond U+FFFF passes through as its two
    // surrogates and needs no case of its own. U+20AC splits into hi 0x20 and lo 0xAC: written AC
    // 20 in little-endian order, 20 AC in big-endian.
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8);
        const char lo = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? hi : lo);
        bytes.append(bigEndian ? lo : hi);
    }
    return bytes;
}

// Null when no element has the name, which applyEdit() turns into a failed edit. Among several
// elements of one name just the first that findAll() gives is reached, so an edit should name an
// element that occurs once at that point.
TOrnXmlElement* element(TOrnXmlDocument& document, const QString& name)
{
    const QList<TOrnXmlNode*> found = document.findAll(name);
    return found.isEmpty() ? nullptr : found.first()->toElement();
}

// One edit, written "what|element|argument|argument". *reused tells whether "reuse" made
// its new element at the address of the one it freed.
bool applyEdit(TOrnXmlDocument& document, const QString& edit, bool* reused = nullptr)
{
    // value() gives an empty string for a part that is not there, so "remove|size" needs no
    // padding, and a missing index reads as 0 through toInt(). An argument cannot itself hold a
    // '|'.
    const QStringList parts = edit.split(QLatin1Char('|'));
    // Looked up anew for each edit, by the name the element has at that moment: after "rename|t|u"
    // a later edit would have to say u.
    TOrnXmlElement* target = element(document, parts.value(1));
    if (!target)
        return false;
    const QString what = parts.at(0);
    if (what == QLatin1String("text")) {
        // One data node in place of the element's text, as the tool sets it.
        for (TOrnXmlNode* child : target->childNodes()) {
            // Taken out of the parent first, so that the parent holds no pointer to a freed node;
            // then the subtree goes, then the node itself. "remove" and "reuse" keep to the same
            // order.
            target->removeChild(child);
            child->destroyChildren();
            delete child;
        }
        // Given the target as parent, the new node hangs itself under it, so the pointer is not
        // kept here. The other edits make their node with a null parent and let appendChild() or
        // insertChild() link it.
        new TOrnXmlData(target, parts.value(2));
        return true;
    }
    if (what == QLatin1String("set")) {
        // Serves for changing and for adding: "set|size|value|12" replaces the 10,
        // "set|size|unit|pt" makes an attribute that was not there.
        target->setAttribute(parts.value(2), parts.value(3));
        return true;
    }
    if (what == QLatin1String("unset"))
        return target->removeAttribute(parts.value(2));
    if (what == QLatin1String("rename")) {
        target->setName(parts.value(2));
        return true;
    }
    if (what == QLatin1String("append"))
        return target->appendChild(new TOrnXmlElement(nullptr, parts.value(2)));
    if (what == QLatin1String("appendText"))
        return target->appendChild(new TOrnXmlData(nullptr, parts.value(2)));
    if (what == QLatin1String("remove")) {
        // The white space on both sides of the element stays in the tree as texts of its own, so
        // removing an element from its line leaves that line behind with nothing but its
        // indentation.
        if (!target->parent()->removeChild(target))
            return false;
        target->destroyChildren();
        delete target;
        return true;
    }
    if (what == QLatin1String("moveInto")) {
        TOrnXmlElement* into = element(document, parts.value(2));
        // The target still hangs under its old parent here; insertChild() also has to take it out
        // from there, which the rows check by the old place being empty. The index counts texts as
        // well as elements.
        return into && into->insertChild(parts.value(3).toInt(), target);
    }
    if (what == QLatin1String("insert"))
        return target->insertChild(parts.value(2).toInt(),
                                   new TOrnXmlElement(nullptr, parts.value(3)));
    if (what == QLatin1String("clone")) {
        TOrnXmlElement* into = element(document, parts.value(2));
        return into && into->appendChild(target->clone());
    }
    if (what == QLatin1String("reuse")) {
        // Freed, and a new element made at once: the allocator mostly hands out the same
        // address again.
        TOrnXmlNode* parent = target->parent();
        if (!parent->removeChild(target))
            return false;
        // Kept as a bare address to compare with later; it is not followed once the element is
        // deleted.
        const void* was = target;
        target->destroyChildren();
        delete target;
        // Made straight after the delete. An allocation put between the two could take the freed
        // block, and the case this edit is for would be met less often.
        auto* fresh = new TOrnXmlElement(nullptr, parts.value(2));
        // Another address does not make the edit fail. It is reported through reused, and
        // newElements() marks the row as skipped once its bytes have been checked.
        if (reused)
            *reused = static_cast<const void*>(fresh) == was;
        return parent->appendChild(fresh);
    }
    return false;
}

// The tree in a form that two documents share when they read the same: neighbouring texts
// joined, and among the children of the elements named in loose, where a new element takes
// the indentation of its neighbours, texts of white space alone left out.
QString shape(const TOrnXmlNode* node, const QStringList& loose)
{
    // Works down the tree by recursion. For an r that holds a line end, two spaces and an empty n,
    // the result is <r><n></></> when loose names r, and otherwise the white space stands in
    // square brackets before <n>.
    QString out;
    const TOrnXmlElement* self = node->toElement();
    // Decided by each element's own name, so white space inside a nested element that loose does
    // not name still counts. The document node is no element: it gets no tags and drops no text.
    const bool dropWhite = self && loose.contains(self->name());
    if (self) {
        out += QLatin1Char('<') + self->name();
        // The map runs in the order of its keys, so two trees that differ just in the order their
        // attributes were written or set give the same string.
        const QMap<QString, QString>& attributes = self->attributes();
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
            out +=
                QLatin1Char(' ') + it.key() + QLatin1String("=\"") + it.value() + QLatin1Char('"');
        out += QLatin1Char('>');
    }
    QString text;
    // Ends a run of text. The test for white space looks at the joined run, not at the single
    // nodes: a blank next to "x" stays as part of the run, while a run of blanks alone leaves
    // nothing behind, not even empty brackets.
    const auto flushText = [&] {
        if (!text.isEmpty() && !(dropWhite && text.trimmed().isEmpty()))
            out += QLatin1Char('[') + text + QLatin1Char(']');
        text.clear();
    };
    for (const TOrnXmlNode* child : node->childNodes()) {
        if (const TOrnXmlData* data = child->toData()) {
            // The run goes on past this node. Two data nodes "x" and "y" made by edits give [xy],
            // the same as the single text "xy" that a reload finds in the saved bytes.
            text += data->data();
            continue;
        }
        // A child that is not text ends the run before it, so that texts and markup keep their
        // order in the result.
        flushText();
        if (const TOrnXmlComment* comment = child->toComment())
            out += QLatin1String("<!--") + comment->text() + QLatin1String("-->");
        else if (child->toElement())
            out += shape(child, loose);
        else
            out += QLatin1Char('{') + child->name() + QLatin1Char('}');
    }
    // Text behind the last element or comment is still waiting here; without this flush a trailing
    // "tail" would be missing from both shapes and a difference in it would go unseen.
    flushText();
    if (self)
        out += QLatin1String("</>");
    return out;
}

// The tree as the plain writer gives it: two documents read the same when these agree.
QByteArray plainBytes(TOrnXmlDocument& document)
{
    return writeToBytes(document);
}

// Irregular on purpose, so that a rewrite of an untouched part shows: both kinds of quotes, odd
// spacing in size, an internal subset with an entity and a comment, and in greet an entity
// reference, a character reference and a CDATA section side by side. The rows of edits_data() and
// savesThroughTheFile() search for pieces of this text, so a change here has to be followed there.
const char kConfig[] = "<?xml version=\"1.0\" standalone='yes'?>\n"
                       "<!DOCTYPE conf [\n"
                       "  <!ENTITY who \"world\">\n"
                       "  <!-- inside -->\n"
                       "]>\n"
                       "<!-- top -->\n"
                       "<conf>\n"
                       "  <font qual='any' name=\"family\">Sans</font>\n"
                       "  <size   value = \"10\" />\n"
                       "  <empty/>\n"
                       "  <greet>hello &who;&#33; <![CDATA[<raw>]]></greet>\n"
                       "</conf>\n";

} // namespace

// Checks that a document read with PreserveFormatting is saved with its own bytes wherever it was
// not changed. The tests load from memory or a file, edit the tree through applyEdit() or
// directly, and compare toByteArray() with the bytes wanted; many then load the result again and
// compare the trees, since right-looking bytes must also read back the same. Each test makes its
// own document, so no state passes from one to another.
class TestPreserve : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data before the slot of the same name and runs the latter
    // once per row; QFETCH finds the values by the column names, which have to match.
    void unchangedIsByteForByte_data();
    void unchangedIsByteForByte();
    void filesAreByteForByte_data();
    void filesAreByteForByte();
    void edits_data();
    void edits();
    void newElements_data();
    void newElements();
    void freedNodeAtTheSameAddress();
    void freedNodeAtTheSameAddressElsewhere();
    void entityMarkup();
    void nameTheEncodingCannotHold();
    void positions();
    void withoutTheOption();
    void savesThroughTheFile();
    void plainReadTakesTheThreeOptions();
};

void TestPreserve::unchangedIsByteForByte_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("element alone") << QByteArray("<e/>");
    QTest::newRow("empty element tag with space") << QByteArray("<e  />");
    QTest::newRow("no declaration, final line end") << QByteArray("<r><a>x</a></r>\n");
    QTest::newRow("declaration, standalone")
        << QByteArray("<?xml version='1.0' encoding=\"UTF-8\" standalone=\"yes\" ?>\n\n<r/>\n\n");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF<r>\xC3\xA9</r>");
    QTest::newRow("CRLF") << QByteArray("<?xml version='1.0'?>\r\n<r>\r\n  <a b='1'/>\r\n</r>\r\n");
    QTest::newRow("attribute order, quotes and spacing")
        << QByteArray("<r z = 'a' a=\"b\"\tm\n=\n'c' ><e   q=\"'\" p='\"'/></r  >");
    // The same characters could be written in other ways, such as a plain A for &#x41;. The save
    // has to give back the spelling, not just the character.
    QTest::newRow("references") << QByteArray(
        "<r a='&lt;&#x41;&amp;'>&#65;&gt;&#x263A;&quot;&apos;</r>");
    // The second section is empty and adds no character to the text, yet its markup has to come
    // back.
    QTest::newRow("CDATA") << QByteArray("<r><![CDATA[<x>&]]>tail<![CDATA[]]></r>");
    QTest::newRow("comments and instructions")
        << QByteArray("<?pi first?><!--c1--><r><!-- in --><?pi  data ?></r><!--after-->\n<?end?>");
    QTest::newRow("doctype with internal subset") << QByteArray(kConfig);
    // The definition file is not there to be read, so the references have no replacement text and
    // must come out as references, both as a child on their own and in the middle of a text.
    QTest::newRow("entity of an external definition")
        << QByteArray("<!DOCTYPE r SYSTEM \"r.dtd\">\n<r>&never;<a>x&never;y</a></r>");
    // The reader may supply d from the ATTLIST, but the start tag does not hold it, so it must not
    // turn up in the saved tag.
    QTest::newRow("defaulted attribute")
        << QByteArray("<!DOCTYPE r [<!ATTLIST r d CDATA 'dflt'>]><r x='1'/>");
    QTest::newRow("ISO-8859-1") << QByteArray(
        "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r a='\xE9'>caf\xE9</r>\n");
    QTest::newRow("windows-1252") << QByteArray(
        "<?xml version='1.0' encoding='windows-1252'?><r>\x80 \xE9</r>");
    QTest::newRow("UTF-16LE") << utf16(
        QStringLiteral("<?xml version='1.0' encoding='UTF-16'?>\r\n<r a='\u00E9'>"
                       "t\u20AC<e/></r>\r\n"),
        false);
    // No encoding is declared here; the byte-order mark alone tells that this is UTF-16.
    QTest::newRow("UTF-16BE") << utf16(
        QStringLiteral("<?xml version='1.0'?>\n<r><!-- c --><e  x='1'/></r>"), true);
}

void TestPreserve::unchangedIsByteForByte()
{
    QFETCH(QByteArray, xml);
    TOrnXmlDocument document;
    QVERIFY2(loadBytes(document, xml), qPrintable(document.errorString()));
    QVERIFY(document.preservesFormatting());
    QString error;
    QCOMPARE(document.toByteArray(&error), xml);
    // The string is null as long as nothing has been assigned to it, so this tells "no error
    // reported" apart from an empty message.
    QVERIFY(error.isNull());
}

// Every document of the project's test data and of the fuzz seeds that reads.
void TestPreserve::filesAreByteForByte_data()
{
    QTest::addColumn<QString>("path");
    const QStringList roots = {QStringLiteral(ORNXML_TEST_DATA_DIR),
                               QStringLiteral(ORNXML_TEST_DATA_DIR "/../../fuzz/corpus"),
                               QStringLiteral(ORNXML_TEST_DATA_DIR "/../../examples")};
    for (const QString& root : roots) {
        // Goes through subfolders too. A folder that does not exist gives no rows and no failure.
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QTest::newRow(qPrintable(QDir(root).relativeFilePath(path))) << path;
        }
    }
}

void TestPreserve::filesAreByteForByte()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    TOrnXmlDocument document;
    // The folders also hold input that is not well-formed; such a file is skipped, not failed.
    if (!loadBytes(document, xml))
        return ORNXML_SKIP("not a well-formed document");
    // Read with the three options that PreserveFormatting implies, so both documents should hold
    // the same tree and the plain writer should give the same bytes for both.
    TOrnXmlDocument plain;
    QVERIFY(loadBytes(plain, xml,
                      TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions
                          | TOrnXmlNode::DecodeDeclaredEncoding));
    QCOMPARE(plainBytes(document), plainBytes(plain));
    const QByteArray saved = document.toByteArray();
    QVERIFY(document.preservesFormatting());
    // Different bytes are accepted just for a file that declares an entity, and then the saved
    // bytes must still read as the tree of the plain read.
    if (saved != xml) {
        // Markup from an entity's replacement text is written anew, as the same tree.
        QVERIFY2(xml.contains("<!ENTITY"), saved.constData());
        TOrnXmlDocument again;
        QVERIFY(loadBytes(again, saved));
        QCOMPARE(plainBytes(again), plainBytes(plain));
    }
}

void TestPreserve::edits_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray config(kConfig);
    // Builds the wanted bytes from kConfig by replacing each occurrence of from. A piece that is
    // not found leaves the text as it was, so the row would then demand an unchanged document.
    const auto edited = [&config](const char* from, const char* to) {
        QByteArray bytes = config;
        bytes.replace(from, to);
        return bytes;
    };
    QTest::newRow("nothing") << config << QStringList() << config;
    QTest::newRow("a value") << config << QStringList{QStringLiteral("text|font|Serif")}
                             << edited(">Sans<", ">Serif<");
    QTest::newRow("a value with markup characters")
        << config << QStringList{QStringLiteral("text|font|a<b & c")}
        << edited(">Sans<", ">a&lt;b &amp; c<");
    QTest::newRow("an attribute keeps its place and quotes")
        << config << QStringList{QStringLiteral("set|size|value|12")}
        << edited("value = \"10\"", "value = \"12\"");
    // Both kinds of quotes come out as references although only the single one would end this
    // value; the quotes around the value stay single as read.
    QTest::newRow("a single-quoted value with a quote")
        << config << QStringList{QStringLiteral("set|font|qual|it's \"so\"")}
        << edited("qual='any'", "qual='it&apos;s &quot;so&quot;'");
    // The new attribute gets one space before it and double quotes, and the space before "/>"
    // stays where it was.
    QTest::newRow("a new attribute after the others")
        << config << QStringList{QStringLiteral("set|size|unit|pt")}
        << edited("value = \"10\" />", "value = \"10\" unit=\"pt\" />");
    QTest::newRow("a removed attribute")
        << config << QStringList{QStringLiteral("unset|font|name")}
        << edited("<font qual='any' name=\"family\">", "<font qual='any'>");
    QTest::newRow("a rename") << config << QStringList{QStringLiteral("rename|font|face")}
                              << edited("<font qual='any' name=\"family\">Sans</font>",
                                        "<face qual='any' name=\"family\">Sans</face>");
    QTest::newRow("a rename of <e/>") << config << QStringList{QStringLiteral("rename|empty|void")}
                                      << edited("<empty/>", "<void/>");
    // The new element stands behind the line end that followed greet. The save indents it by two
    // spaces like greet and puts a line end after it, so </conf> keeps a line of its own. An
    // element that was not read is written with two tags, not as <new/>.
    QTest::newRow("an insert after the last element")
        << config << QStringList{QStringLiteral("append|conf|new")}
        << edited("</greet>\n</conf>", "</greet>\n  <new></new>\n</conf>");
    QTest::newRow("<e/> given a text")
        << config << QStringList{QStringLiteral("appendText|empty|x")}
        << edited("<empty/>", "<empty>x</empty>");
    // What is left is the indentation of size and its line end: two spaces and "\n".
    QTest::newRow("a removal") << config << QStringList{QStringLiteral("remove|size")}
                               << edited("  <size   value = \"10\" />\n", "  \n");
    // Moved but not changed, the element keeps the form <empty/>. It goes in front of "Sans" with
    // no white space added, and the indentation at its old place stays.
    QTest::newRow("a move")
        << config << QStringList{QStringLiteral("moveInto|empty|font|0")}
        << edited("'any' name=\"family\">Sans</font>\n  <size   value = \"10\" />\n  "
                  "<empty/>",
                  "'any' name=\"family\"><empty/>Sans</font>\n  <size   value = "
                  "\"10\" />\n  ");
    QTest::newRow("several edits")
        << config
        << QStringList{QStringLiteral("text|font|Mono"), QStringLiteral("set|font|qual|strong"),
                       QStringLiteral("set|size|value|9")}
        << edited("qual='any' name=\"family\">Sans<", "qual='strong' name=\"family\">Mono<")
               .replace("\"10\"", "\"9\"");

    // A changed node keeps its layout while it stands between the nodes it stood between
    // (its neighbours may be gone); moved, it is written anew, as a new one made at its
    // address after it was freed would be.
    QTest::newRow("a rename between removed neighbours")
        << QByteArray("<r><a/><b  x='1'/><c/></r>")
        << QStringList{QStringLiteral("remove|a"), QStringLiteral("remove|c"),
                       QStringLiteral("rename|b|n")}
        << QByteArray("<r><n  x='1'/></r>");
    // Moved and then changed, d loses its double space, its single quotes and its short form, and
    // <a/> opens to hold it. Compare the row before, where a renamed element that was not moved
    // keeps its spacing and quotes.
    QTest::newRow("a move of a changed element")
        << QByteArray("<r>\n  <a/>\n  <d  k='1'/>\n</r>")
        << QStringList{QStringLiteral("moveInto|d|a|0"), QStringLiteral("set|d|k|2")}
        << QByteArray("<r>\n  <a><d k=\"2\"></d></a>\n  \n</r>");

    // ISO-8859-1 with CR LF line ends.
    const QByteArray latin1("<?xml version='1.0' encoding='ISO-8859-1'?>\r\n"
                            "<r a='\xE9'>\r\n  <t>caf\xE9</t>\r\n</r>\r\n");
    // The e with acute accent exists in ISO-8859-1 and goes out as the byte E9; the euro sign does
    // not and becomes a character reference.
    QTest::newRow("ISO-8859-1: a text the encoding lacks")
        << latin1 << QStringList{QStringLiteral("text|t|th\u00E9 \u20AC")}
        << QByteArray(latin1).replace("caf\xE9", "th\xE9 &#x20AC;");
    QTest::newRow("ISO-8859-1: a value the encoding lacks")
        << latin1 << QStringList{QStringLiteral("set|r|a|\u20AC\u00E9")}
        << QByteArray(latin1).replace("a='\xE9'", "a='&#x20AC;\xE9'");
    QTest::newRow("ISO-8859-1, CR LF: an insert")
        << latin1 << QStringList{QStringLiteral("append|r|n")}
        << QByteArray(latin1).replace("</t>\r\n</r>", "</t>\r\n  <n></n>\r\n</r>");
    // The tree holds a bare line feed, as XML readers turn CR LF into one. The new text takes the
    // line ends of the document, and reads back as the same "a\nb".
    QTest::newRow("ISO-8859-1, CR LF: a text with a line end")
        << latin1 << QStringList{QStringLiteral("text|t|a\nb")}
        << QByteArray(latin1).replace("caf\xE9", "a\r\nb");

    // Another name of UTF-8 may be read through a table that stops at U+FFFF (found by
    // fuzz_preserve with a long declaration).
    QTest::newRow("utf8: a character beyond U+FFFF")
        << QByteArray("<?xml version='1.0' encoding='utf8'?><r>x</r>")
        << QStringList{QStringLiteral("text|r|\u00e9\U0001F600")}
        << QByteArray("<?xml version='1.0' encoding='utf8'?><r>\xC3\xA9&#x1F600;</r>");

    // UTF-16 with a document type declaration.
    const QString wide = QStringLiteral("<?xml version='1.0' encoding='UTF-16'?>\n"
                                        "<!DOCTYPE r [<!ENTITY e 'x'>]>\n"
                                        "<r>\n  <t k='v'>&e;</t>\n</r>\n");
    // UTF-16 can hold both characters, so neither becomes a reference, unlike in the ISO-8859-1
    // and utf8 rows above.
    QTest::newRow("UTF-16: a value")
        << utf16(wide, false) << QStringList{QStringLiteral("text|t|\u20AC\U0001F600")}
        << utf16(QString(wide).replace(QLatin1String("&e;"), QStringLiteral("\u20AC\U0001F600")),
                 false);
    // With t removed there is no element before n to take an indentation from, so none is added:
    // the two texts that stood around t are followed directly by n.
    QTest::newRow("UTF-16: an insert and a removal")
        << utf16(wide, false)
        << QStringList{QStringLiteral("append|r|n"), QStringLiteral("remove|t")}
        << utf16(QString(wide).replace(QLatin1String("<t k='v'>&e;</t>\n</r>"),
                                       QLatin1String("\n<n></n></r>")),
                 false);
    // Without a byte-order mark, and white space first (found by fuzz_preserve): UTF-16 all
    // the same, as Expat reads it.
    const QString spaced = QStringLiteral("\n<r a='1'>\n  <t>x</t>\n</r>\n");
    // utf16() puts a mark in front, so mid(2) cuts its two bytes from the input and from the
    // wanted bytes alike.
    QTest::newRow("UTF-16LE, no mark, space first: a value and an insert")
        << utf16(spaced, false).mid(2)
        << QStringList{QStringLiteral("text|t|\u20AC"), QStringLiteral("append|r|n")}
        << utf16(QString(spaced)
                     .replace(QLatin1String(">x<"), QStringLiteral(">\u20AC<"))
                     .replace(QLatin1String("</t>\n"), QLatin1String("</t>\n  <n></n>\n")),
                 false)
               .mid(2);
    QTest::newRow("UTF-16BE, no mark, space first: an attribute")
        << utf16(spaced, true).mid(2) << QStringList{QStringLiteral("set|r|a|2")}
        << utf16(QString(spaced).replace(QLatin1String("a='1'"), QLatin1String("a='2'")), true)
               .mid(2);
    // The edits run in order, so the attribute is set while the element is still called t. The new
    // name has to reach the end tag as well.
    QTest::newRow("UTF-16BE: an attribute and a rename")
        << utf16(wide, true)
        << QStringList{QStringLiteral("set|t|k|w"), QStringLiteral("rename|t|u")}
        << utf16(QString(wide)
                     .replace(QLatin1String("<t k='v'>"), QLatin1String("<u k='w'>"))
                     .replace(QLatin1String("</t>"), QLatin1String("</u>")),
                 true);
}

void TestPreserve::edits()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, edits);
    QFETCH(QByteArray, expected);
    TOrnXmlDocument document;
    QVERIFY2(loadBytes(document, xml), qPrintable(document.errorString()));
    for (const QString& edit : edits)
        QVERIFY2(applyEdit(document, edit), qPrintable(edit));
    QString error;
    const QByteArray saved = document.toByteArray(&error);
    QVERIFY2(error.isNull(), qPrintable(error));
    QCOMPARE(saved, expected);
    // What the loss-free save wrote reads back as the same tree as the plain write, but
    // for the white space that indents a new element.
    TOrnXmlDocument again;
    QVERIFY(loadBytes(again, saved));
    // A new element brings white space into the saved bytes that the tree in memory does not have,
    // so the trees may differ there. The row's name decides: a row that adds an indented element
    // needs "insert" in it.
    if (!QByteArray(QTest::currentDataTag()).contains("insert"))
        QCOMPARE(plainBytes(again), plainBytes(document));
}

// New elements among nodes that were read take the indentation of the element before them;
// new nodes that come with their own layout (a clone's texts) keep it.
void TestPreserve::newElements_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("edits");
    // The elements that gain white space beside a new element.
    QTest::addColumn<QStringList>("indented");
    QTest::addColumn<QByteArray>("expected");

    // Indexes in the "insert" edits count the white space too. The children of r are 0 a text, 1
    // a, 2 a text, 3 d, 4 a text.
    const QByteArray nested("<r>\n  <a>\n    <b/>\n    <c/>\n  </a>\n  <d/>\n</r>\n");
    const auto edited = [&nested](const char* from, const char* to) {
        QByteArray bytes = nested;
        bytes.replace(from, to);
        return bytes;
    };
    const QStringList r{QStringLiteral("r")};
    // The clone's inner texts carry the old indentation and are written as they are; white space
    // is added just around the clone itself. Its b and c were not read from the source in this
    // place and get two tags.
    QTest::newRow("a clone after the last element")
        << nested << QStringList{QStringLiteral("clone|a|r")} << r
        << edited("<d/>\n", "<d/>\n  <a>\n    <b></b>\n    <c></c>\n  </a>\n");
    QTest::newRow("a clone into <e/>")
        << nested << QStringList{QStringLiteral("clone|a|d")} << QStringList{QStringLiteral("d")}
        << edited("<d/>", "<d><a>\n    <b></b>\n    <c></c>\n  </a></d>");
    QTest::newRow("a clone into another element")
        << nested << QStringList{QStringLiteral("clone|b|a")} << QStringList{QStringLiteral("a")}
        << edited("<c/>\n", "<c/>\n    <b></b>\n");
    QTest::newRow("two new elements")
        << nested << QStringList{QStringLiteral("append|r|n"), QStringLiteral("append|r|m")} << r
        << edited("<d/>\n", "<d/>\n  <n></n>\n  <m></m>\n");
    QTest::newRow("three new elements")
        << nested
        << QStringList{QStringLiteral("append|r|n"), QStringLiteral("append|r|m"),
                       QStringLiteral("append|r|o")}
        << r << edited("<d/>\n", "<d/>\n  <n></n>\n  <m></m>\n  <o></o>\n");
    QTest::newRow("a new element and a clone")
        << nested << QStringList{QStringLiteral("append|r|n"), QStringLiteral("clone|b|r")} << r
        << edited("<d/>\n", "<d/>\n  <n></n>\n  <b></b>\n");
    // Nothing stands before the new element whose indentation it could take, so it follows the
    // start tag directly.
    QTest::newRow("a new element at the front")
        << nested << QStringList{QStringLiteral("insert|r|0|n")} << r
        << edited("<r>", "<r><n></n>");
    QTest::newRow("a new element right after an element")
        << nested << QStringList{QStringLiteral("insert|r|2|n")} << r
        << edited("</a>\n", "</a>\n  <n></n>\n");
    // Index 3 is behind the white space, index 2 in the row above is before it; both have to give
    // the same bytes.
    QTest::newRow("a new element before an element")
        << nested << QStringList{QStringLiteral("insert|r|3|n")} << r
        << edited("</a>\n", "</a>\n  <n></n>\n");
    // The second index is 4 because n, put in at 3, has already pushed d one place on.
    QTest::newRow("two new elements in the middle")
        << nested << QStringList{QStringLiteral("insert|r|3|n"), QStringLiteral("insert|r|4|m")}
        << r << edited("</a>\n", "</a>\n  <n></n>\n  <m></m>\n");
    // The indentation and line end around the freed d remain, then n comes on a line of its own,
    // indented like a. Had it been taken for d, the bytes <d/> would appear again.
    QTest::newRow("a freed element's address taken by a new one")
        << nested << QStringList{QStringLiteral("reuse|d|n")} << r
        << edited("<d/>\n", "\n  <n></n>\n");
    // The white space before the new element stays before it: after it, it would join the
    // text that follows.
    QTest::newRow("a new element before a text")
        << QByteArray("<r>\n  <a/>\n  </r>")
        << QStringList{QStringLiteral("append|r|n"), QStringLiteral("appendText|r|tail")} << r
        << QByteArray("<r>\n  <a/>\n  <n></n>tail</r>");
    QTest::newRow("CR LF: a clone and a new element")
        << QByteArray("<r>\r\n  <a>\r\n    <b/>\r\n  </a>\r\n</r>\r\n")
        << QStringList{QStringLiteral("clone|a|r"), QStringLiteral("append|r|n")} << r
        << QByteArray("<r>\r\n  <a>\r\n    <b/>\r\n  </a>\r\n  <a>\r\n    <b></b>\r\n  "
                      "</a>\r\n  <n></n>\r\n</r>\r\n");
}

void TestPreserve::newElements()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, indented);
    QFETCH(QByteArray, expected);
    TOrnXmlDocument document;
    QVERIFY2(loadBytes(document, xml), qPrintable(document.errorString()));
    bool reused = false;
    for (const QString& edit : edits)
        QVERIFY2(applyEdit(document, edit, &reused), qPrintable(edit));
    QString error;
    const QByteArray saved = document.toByteArray(&error);
    QVERIFY2(error.isNull(), qPrintable(error));
    QCOMPARE(saved, expected);
    TOrnXmlDocument again;
    QVERIFY(loadBytes(again, saved));
    // The saved file has white space in the elements named in indented that the tree in memory
    // lacks, so shape() leaves blank texts out there and compares the rest strictly.
    QCOMPARE(shape(&again, indented), shape(&document, indented));
    // Comes after the comparisons on purpose: the bytes are checked at either address, and the
    // skip just records that the reuse was not met.
    if (edits.first().startsWith(QLatin1String("reuse|")) && !reused)
        return ORNXML_SKIP("checked with a new address: the allocator did not reuse the old one");
}

// A node freed and another made in its place must not take up the old one's bytes.
void TestPreserve::freedNodeAtTheSameAddress()
{
    TOrnXmlDocument document;
    QVERIFY(loadBytes(document, "<r><a>old</a></r>"));
    TOrnXmlElement* a = element(document, QStringLiteral("a"));
    TOrnXmlNode* text = a->childNodes().first();
    const void* was = text;
    a->removeChild(text);
    delete text;
    // Same type as the freed node and made right after it, which gives the allocator the best
    // chance to hand out the same block.
    auto* fresh = new TOrnXmlData(nullptr, QStringLiteral("new"));
    // Without the same address the test would prove nothing. The new node has no parent yet, so it
    // has to be deleted here.
    if (static_cast<const void*>(fresh) != was) {
        delete fresh;
        return ORNXML_SKIP("the allocator gave the new node another address");
    }
    a->appendChild(fresh);
    QCOMPARE(document.toByteArray(), QByteArray("<r><a>new</a></r>"));
}

// One made under another parent takes none of the bytes around the old one either.
void TestPreserve::freedNodeAtTheSameAddressElsewhere()
{
    TOrnXmlDocument document;
    QVERIFY(loadBytes(document, "<r>\n  <a>old</a>\n</r>"));
    TOrnXmlElement* a = element(document, QStringLiteral("a"));
    TOrnXmlNode* text = a->childNodes().first();
    const void* was = text;
    a->removeChild(text);
    delete text;
    auto* fresh = new TOrnXmlData(nullptr, QStringLiteral("new"));
    if (static_cast<const void*>(fresh) != was) {
        delete fresh;
        return ORNXML_SKIP("the allocator gave the new node another address");
    }
    document.documentElement()->appendChild(fresh);
    // The element a, now without its text, keeps its two tags, and the new text stands at the end
    // of r without the old text's place or any indentation.
    QCOMPARE(document.toByteArray(), QByteArray("<r>\n  <a></a>\nnew</r>"));
}

// Markup from an entity's replacement text is written out, as the same tree; the rest of
// the document keeps its bytes.
void TestPreserve::entityMarkup()
{
    const QByteArray xml(
        "<!DOCTYPE r [<!ENTITY e 'a<b k=\"1\">t</b>u'>]>\n<r  z='1'>x&e;y<c/></r>\n");
    TOrnXmlDocument document;
    QVERIFY(loadBytes(document, xml));
    // The b in the tree came from the entity, so &e; is replaced by its text: x, then a<b
    // k="1">t</b>u, then y. The double space and single quotes in the tag of r stay.
    QCOMPARE(document.toByteArray(), QByteArray("<!DOCTYPE r [<!ENTITY e 'a<b k=\"1\">t</b>u'>]>\n"
                                                "<r  z='1'>xa<b k=\"1\">t</b>uy<c/></r>\n"));
    QVERIFY(applyEdit(document, QStringLiteral("set|c|n|2")));
    TOrnXmlDocument again;
    QVERIFY(loadBytes(again, document.toByteArray()));
    QCOMPARE(writeToBytes(again), writeToBytes(document));
    // After the edit the tail is compared as a tree above; the part before it still has to match
    // byte for byte.
    QVERIFY(document.toByteArray().startsWith(
        "<!DOCTYPE r [<!ENTITY e 'a<b k=\"1\">t</b>u'>]>\n<r  z='1'>"));
}

void TestPreserve::nameTheEncodingCannotHold()
{
    TOrnXmlDocument document;
    QVERIFY(loadBytes(document, "<?xml version='1.0' encoding='ISO-8859-1'?><r><t/></r>"));
    // In a text the euro sign could become a character reference, but XML allows no references in
    // names, so this name cannot be written in ISO-8859-1 and the save has to fail.
    element(document, QStringLiteral("t"))->setName(QStringLiteral("t\u20AC"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xml"));
    QVERIFY(!document.save(path));
    QVERIFY2(document.errorString().contains(QLatin1String("ISO-8859-1")),
             qPrintable(document.errorString()));
    // The folder is new, so a file at this path could only come from the failed save.
    QVERIFY(!QFile::exists(path));
}

void TestPreserve::positions()
{
    TOrnXmlDocument document;
    QVERIFY(loadBytes(document,
                      "<?xml version='1.0'?>\r\n<r>\r\n  <a x='1'>t\xC3\xA9</a><b/>\r\n</r>"));
    TOrnXmlElement* r = element(document, QStringLiteral("r"));
    TOrnXmlElement* a = element(document, QStringLiteral("a"));
    TOrnXmlElement* b = element(document, QStringLiteral("b"));
    QCOMPARE(document.lineNumber(r), 2);
    QCOMPARE(document.columnNumber(r), 1);
    QCOMPARE(document.lineNumber(a), 3);
    QCOMPARE(document.columnNumber(a), 3);
    QCOMPARE(document.lineNumber(b), 3);
    // Columns count characters, not bytes. After two spaces the tag of a takes columns 3 to 11, t
    // is 12, the accented letter 13, </a> 14 to 17, so b starts at 18; counted in bytes it would
    // be 19.
    QCOMPARE(document.columnNumber(b), 18);
    QCOMPARE(document.lineNumber(a->childNodes().first()), 3);
    QCOMPARE(document.columnNumber(a->childNodes().first()), 12);
    // Nodes not read, changed, or none.
    TOrnXmlElement made(nullptr, QStringLiteral("a"));
    // It has the name of an element that was read, but the position belongs to the node, not to
    // the name.
    QCOMPARE(document.lineNumber(&made), 0);
    QCOMPARE(document.lineNumber(nullptr), 0);
    QCOMPARE(document.lineNumber(&document), 0);
    a->setAttribute(QStringLiteral("x"), QStringLiteral("2"));
    // A position is given just while the node is as it was read; setting the attribute is enough
    // to lose it.
    QCOMPARE(document.lineNumber(a), 0);
    QCOMPARE(document.columnNumber(a), 0);
}

void TestPreserve::withoutTheOption()
{
    TOrnXmlDocument document;
    QVERIFY(loadBytes(document, "<r  a='1'/>", TOrnXmlNode::DefaultRead));
    QVERIFY(!document.preservesFormatting());
    QCOMPARE(document.lineNumber(document.documentElement()), 0);
    // Without a kept source toByteArray() falls back to what the plain writer gives.
    QCOMPARE(document.toByteArray(), writeToBytes(document));
    // A failed load keeps nothing.
    QVERIFY(!loadBytes(document, "<r><a></r>"));
    QVERIFY(!document.preservesFormatting());
    // The option implies comments, instructions and declared encodings.
    QVERIFY(
        loadBytes(document, "<?xml version='1.0' encoding='ISO-8859-1'?><r><!--c--><?p?>\xE9</r>"));
    const QList<TOrnXmlNode*> children = document.documentElement()->childNodes();
    QCOMPARE(children.size(), 3);
    QCOMPARE(children.at(0)->type(), int(TOrnXmlNode::CommentNode));
    QCOMPARE(children.at(1)->type(), int(TOrnXmlNode::ProcessingInstructionNode));
    // The byte E9 has come in as one character, so the declared encoding was used.
    QCOMPARE(children.at(2)->data(), QStringLiteral("\u00E9"));
    // check() reads as load() would, and keeps nothing.
    QBuffer closed;
    // The buffer was not opened, so there is nothing to read from and the check has to fail.
    QVERIFY(!document.check(closed, kPreserve));
    QByteArray latin1("<?xml version='1.0' encoding='ISO-8859-1'?><r>\xE9</r>");
    QBuffer buffer(&latin1);
    buffer.open(QIODevice::ReadOnly);
    // Read as UTF-8, the byte E9 before "<" would be malformed; passing shows that the declared
    // encoding counts here too.
    QVERIFY(document.check(buffer, kPreserve));
    QVERIFY(!document.preservesFormatting());
}

void TestPreserve::savesThroughTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.xml"));
    {
        // The inner block closes the file before the document loads it, so the written bytes are
        // sure to have left the buffer.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kConfig);
    }
    TOrnXmlDocument document;
    QVERIFY(document.load(path, kPreserve));
    QVERIFY(applyEdit(document, QStringLiteral("set|size|value|11")));
    // Written over the file it was read from.
    QVERIFY2(document.save(path), qPrintable(document.errorString()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(kConfig).replace("\"10\"", "\"11\""));
    // An indent asks for the layout of the plain indented write.
    QVERIFY(document.save(path, 2));
    QFile indented(path);
    QVERIFY(indented.open(QIODevice::ReadOnly));
    // The declaration is made anew, without the double quotes and the standalone of kConfig, which
    // shows that the kept source was not used.
    QVERIFY(indented.readAll().startsWith("<?xml version='1.0' encoding='utf-8' ?>\n"));
}

// Provides main() with a QCoreApplication, so no display is needed. The test defined below it is
// run as well, since the class declares it as a slot.
QTEST_GUILESS_MAIN(TestPreserve)
// A plain node keeps no source: the option reads as comments, instructions and the declared
// encoding, through a device or a stream alike.
void TestPreserve::plainReadTakesTheThreeOptions()
{
    QByteArray bytes = "<?xml version='1.0' encoding='ISO-8859-1'?><a><!--c--><?p d?>\xe9</a>";
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    DocumentNode node;
    QVERIFY(node.read(buffer, kPreserve));
    TOrnXmlNode* a = node.findChild(QStringLiteral("a"), TOrnDomFilter::null());
    QCOMPARE(a->childCount(), 3);
    QCOMPARE(a->data(), QStringLiteral("\u00e9"));

    // A stream on a string is decoded already: comments and instructions, as UTF-8.
    QString text = QStringLiteral("<a><!--c--><?p d?>\u00e9</a>");
    // The stream reads through the pointer, so text has to outlive it.
    QTextStream stream(&text);
    DocumentNode fromString;
    QVERIFY(fromString.read(stream, kPreserve));
    QCOMPARE(fromString.findChild(QStringLiteral("a"), TOrnDomFilter::null())->childCount(), 3);
}

#include "tst_preserve.moc"
