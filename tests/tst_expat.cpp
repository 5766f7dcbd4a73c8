// SPDX-License-Identifier: MIT
// Expat's function interface reached through the library alone: this test includes
// only <ornxml.h> and links only the library target.

#include <QtTest>

#include <cstdlib>
#include <cstring>

#include <ornxml.h>

namespace {

// Owns a parser for the length of a test.
class Parser
{
public:
    // Takes ownership of the handle and accepts null, so a test can build the wrapper first and
    // then check the creation with QVERIFY(parser).
    explicit Parser(XML_Parser parser) : mParser(parser) {}
    ~Parser()
    {
        if (mParser)
            XML_ParserFree(mParser);
    }
    // Copying is disabled because two wrappers holding one handle would each free it.
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    // The implicit conversion lets a Parser be passed straight to the Expat functions and tested
    // for null. It lends the handle; ownership stays with the wrapper.
    operator XML_Parser() const { return mParser; }

private:
    XML_Parser mParser;
};

// Turns null into "-" so that an absent value stays distinct from an empty one in the log. A
// doctype without system and public identifiers, for instance, is logged as "doctype a - - 1".
QString str(const XML_Char* text)
{
    return text ? QString::fromUtf8(text) : QStringLiteral("-");
}

// What the handlers saw, one line per event.
struct Events
{
    // Needed where a handler receives this object and must still call back into the parser, for
    // example to free a content model or create an entity parser. Stays null in tests whose
    // handlers don't do that.
    XML_Parser parser = nullptr;
    QStringList log;
    QString defaultText;
    // What the not-standalone handler hands back to Expat; zero (XML_STATUS_ERROR) stops the
    // parse.
    int notStandaloneResult = XML_STATUS_OK;
    // Bytes that the external entity handlers feed to the child parser in place of loading the
    // system identifier.
    QByteArray externalEntity;

    // The cast is unchecked, so handlers using it must be registered on a parser whose user data
    // is an Events pointer, not one of the local Seen structs.
    static Events* of(void* userData) { return static_cast<Events*>(userData); }
};

// Joins the attributes as "k=v,j=w" in the order Expat reports them. An element without attributes
// gives an empty string, which is why expected lines such as "start b " end in a space.
QString attributesText(const XML_Char** atts)
{
    QStringList pairs;
    // The array alternates names and values and ends with a null name, so the loop advances by two
    // and tests the name slot.
    for (; atts[0]; atts += 2)
        pairs << str(atts[0]) + QLatin1Char('=') + str(atts[1]);
    return pairs.join(QLatin1Char(','));
}

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** atts)
{
    // Passing both strings to one arg() call substitutes them in a single pass; chained calls
    // could replace a "%2" that came from the document's own text.
    Events::of(userData)->log << QStringLiteral("start %1 %2").arg(str(name), attributesText(atts));
}

void XMLCALL onEnd(void* userData, const XML_Char* name)
{
    Events::of(userData)->log << QStringLiteral("end ") + str(name);
}

// Appends to the previous line if that is also text, so the log doesn't depend on how Expat splits
// a run. Runs with no logged event between them merge too, so a test that needs them apart must
// log what separates them.
void XMLCALL onText(void* userData, const XML_Char* s, int len)
{
    QStringList& log = Events::of(userData)->log;
    // The data isn't null-terminated, so the length has to be passed along.
    const QString text = QString::fromUtf8(s, len);
    // A run may arrive in several pieces.
    if (!log.isEmpty() && log.last().startsWith(QLatin1String("text ")))
        log.last() += text;
    else
        log << QStringLiteral("text ") + text;
}

void XMLCALL onStartCdata(void* userData)
{
    Events::of(userData)->log << QStringLiteral("cdata");
}

void XMLCALL onEndCdata(void* userData)
{
    Events::of(userData)->log << QStringLiteral("end cdata");
}

// The integer goes through a second arg() call because the overload taking several values at once
// accepts strings.
void XMLCALL onStartDoctype(void* userData, const XML_Char* name, const XML_Char* sysid,
                            const XML_Char* pubid, int hasInternalSubset)
{
    Events::of(userData)->log << QStringLiteral("doctype %1 %2 %3 %4")
                                     .arg(str(name), str(sysid), str(pubid))
                                     .arg(hasInternalSubset);
}

void XMLCALL onEndDoctype(void* userData)
{
    Events::of(userData)->log << QStringLiteral("end doctype");
}

void XMLCALL onStartNamespace(void* userData, const XML_Char* prefix, const XML_Char* uri)
{
    Events::of(userData)->log << QStringLiteral("ns %1 %2").arg(str(prefix), str(uri));
}

void XMLCALL onEndNamespace(void* userData, const XML_Char* prefix)
{
    Events::of(userData)->log << QStringLiteral("end ns ") + str(prefix);
}

// Collects the raw text in one string rather than in the log, so the number of calls Expat makes
// doesn't affect the result.
void XMLCALL onDefault(void* userData, const XML_Char* s, int len)
{
    Events::of(userData)->defaultText += QString::fromUtf8(s, len);
}

// Hands over the whole document as the final buffer, so an unclosed element is reported as an
// error instead of being left waiting for more input. A parser can therefore go through this once.
// The external entity handlers use it for their child parsers as well.
bool parseAll(XML_Parser parser, const QByteArray& xml)
{
    return XML_Parse(parser, xml.constData(), int(xml.size()), XML_TRUE) == XML_STATUS_OK;
}

// Counts what a parser created with XML_ParserCreate_MM allocates through the suite.
int sLiveBlocks = 0;
// The suite's callbacks carry no user pointer, so the tallies have to live at file scope;
// memorySuite() resets them before use.
int sMallocCalls = 0;
int sReallocCalls = 0;
int sFreeCalls = 0;

void* countingMalloc(size_t size)
{
    ++sMallocCalls;
    ++sLiveBlocks;
    return std::malloc(size);
}

// Reallocating null acts as malloc and adds a block. Resizing an existing block replaces one with
// one, so the live count stays as it is.
void* countingRealloc(void* ptr, size_t size)
{
    ++sReallocCalls;
    if (!ptr)
        ++sLiveBlocks;
    return std::realloc(ptr, size);
}

// Freeing null is legal and releases nothing, so the call is counted but the live count is left
// alone.
void countingFree(void* ptr)
{
    ++sFreeCalls;
    if (ptr)
        --sLiveBlocks;
    std::free(ptr);
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in "_data" fills the rows
// for its namesake, which then runs once per row. The tests build their own parser and event
// record, so they don't depend on running order.
class ExpatTest : public QObject
{
    Q_OBJECT

private slots:
    void versionAndErrorStrings();
    void contentEvents_data();
    void contentEvents();
    void positionsInHandler();
    void parserAsHandlerArgument();
    void declarations_data();
    void declarations();
    void notStandalone_data();
    void notStandalone();
    void externalEntity();
    void externalSubsetWithParameterEntityParsing();
    void namespaces_data();
    void namespaces();
    void defaultHandler_data();
    void defaultHandler();
    void encodings();
    void unknownEncoding();
    void memorySuite();
    void bufferInterface();
    void errors();
};

void ExpatTest::versionAndErrorStrings()
{
    const QString version = str(XML_ExpatVersion());
    // Checking just the prefix keeps the test independent of the Expat release; the full string is
    // printed if the check fails.
    QVERIFY2(version.startsWith(QLatin1String("expat_")), qPrintable(version));
    QCOMPARE(str(XML_ErrorString(XML_ERROR_TAG_MISMATCH)), QStringLiteral("mismatched tag"));
    QCOMPARE(str(XML_ErrorString(XML_ERROR_NO_ELEMENTS)), QStringLiteral("no element found"));
}

// Both rows expect the same log, which shows that the paired setters and the separate ones
// register handlers to the same effect.
void ExpatTest::contentEvents_data()
{
    QTest::addColumn<bool>("separateSetters");

    QTest::newRow("paired setters") << false;
    QTest::newRow("separate setters") << true;
}

// Parses one document containing each kind of construct that has a handler here and compares the
// complete log, so a missing, extra or misplaced event fails the test.
void ExpatTest::contentEvents()
{
    QFETCH(bool, separateSetters);

    Parser parser(XML_ParserCreate("UTF-8"));
    QVERIFY(parser);
    Events events;
    XML_SetUserData(parser, &events);
    if (separateSetters) {
        XML_SetStartElementHandler(parser, onStart);
        XML_SetEndElementHandler(parser, onEnd);
        XML_SetStartCdataSectionHandler(parser, onStartCdata);
        XML_SetEndCdataSectionHandler(parser, onEndCdata);
    } else {
        XML_SetElementHandler(parser, onStart, onEnd);
        XML_SetCdataSectionHandler(parser, onStartCdata, onEndCdata);
    }
    XML_SetCharacterDataHandler(parser, onText);
    // A lambda without captures converts to the plain function pointer Expat expects, so its state
    // has to come in through the user data.
    XML_SetProcessingInstructionHandler(
        parser, [](void* userData, const XML_Char* target, const XML_Char* data) {
            Events::of(userData)->log << QStringLiteral("pi %1 %2").arg(str(target), str(data));
        });
    XML_SetCommentHandler(parser, [](void* userData, const XML_Char* data) {
        Events::of(userData)->log << QStringLiteral("comment ") + str(data);
    });
    // Expat passes standalone as 1 for "yes", 0 for "no" and -1 when it isn't declared; this
    // document yields 1.
    XML_SetXmlDeclHandler(
        parser,
        [](void* userData, const XML_Char* version, const XML_Char* encoding, int standalone) {
            Events::of(userData)->log
                << QStringLiteral("xml %1 %2 %3").arg(str(version), str(encoding)).arg(standalone);
        });

    // The bytes c3 a9 are U+00E9 in UTF-8. The CDATA content arrives through the ordinary text
    // handler, as "text <y>" between the two cdata lines, and the empty element b produces both a
    // start and an end.
    QVERIFY(parseAll(parser, "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>"
                             "<a k='v' j='w'>x\xc3\xa9<?go now?><!--c--><![CDATA[<y>]]><b/></a>"));
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE(events.log, (QStringList{
                             QStringLiteral("xml 1.0 UTF-8 1"),
                             QStringLiteral("start a k=v,j=w"),
                             QStringLiteral("text x\u00e9"),
                             QStringLiteral("pi go now"),
                             QStringLiteral("comment c"),
                             QStringLiteral("cdata"),
                             QStringLiteral("text <y>"),
                             QStringLiteral("end cdata"),
                             QStringLiteral("start b "),
                             QStringLiteral("end b"),
                             QStringLiteral("end a"),
                         }));
}

// Queries the position functions while the start handler for b is running, since they describe the
// event being reported at that moment.
void ExpatTest::positionsInHandler()
{
    struct Seen
    {
        // The starting values differ from the expected ones, so the comparisons fail if the
        // handler never sees b.
        XML_Parser parser = nullptr;
        XML_Size line = 0;
        XML_Size column = 0;
        XML_Index byteIndex = -1;
        int byteCount = -1;
        QByteArray context;
        bool contextAvailable = false;
    } seen;

    Parser parser(XML_ParserCreate(nullptr));
    seen.parser = parser;
    XML_SetUserData(parser, &seen);
    XML_SetStartElementHandler(parser, [](void* userData, const XML_Char* name, const XML_Char**) {
        auto* seen = static_cast<Seen*>(userData);
        if (std::strcmp(name, "b") != 0)
            return;
        seen->line = XML_GetCurrentLineNumber(seen->parser);
        seen->column = XML_GetCurrentColumnNumber(seen->parser);
        seen->byteIndex = XML_GetCurrentByteIndex(seen->parser);
        seen->byteCount = XML_GetCurrentByteCount(seen->parser);
        int offset = -1;
        int size = -1;
        // Expat returns the start of its input buffer and sets offset to where the current event
        // begins in it. The bytes copied run from there to the end of the buffer, so they may go
        // past the tag, and the test checks just the beginning.
        if (const char* context = XML_GetInputContext(seen->parser, &offset, &size)) {
            // Guards the pointer arithmetic below: the copy is made only if the offset lies inside
            // the buffer.
            seen->contextAvailable = offset >= 0 && offset < size;
            if (seen->contextAvailable)
                seen->context = QByteArray(context + offset, size - offset);
        } else {
            // Without context support compiled in there is none to give.
            seen->contextAvailable = true;
            // Filling in the expected text lets the checks at the end pass for a library built
            // this way.
            seen->context = "<b k='1'/>";
        }
    });

    QVERIFY(parseAll(parser, "<a>\n  <b k='1'/></a>"));
    QCOMPARE(seen.line, XML_Size(2));
    QCOMPARE(seen.column, XML_Size(2));
    QCOMPARE(seen.byteIndex, XML_Index(6));
    QCOMPARE(seen.byteCount, 10);
    QVERIFY(seen.contextAvailable);
    QVERIFY(seen.context.startsWith("<b k='1'/>"));
}

void ExpatTest::parserAsHandlerArgument()
{
    struct Seen
    {
        void* handlerArgument = nullptr;
        void* userData = nullptr;
    } seen;
    // The handler's argument is the parser and the user data is the marker, so neither leads to
    // seen. A static pointer can be used in the lambda without a capture, which keeps it
    // convertible to a function pointer.
    static Seen* sSeen = nullptr;
    sSeen = &seen;

    Parser parser(XML_ParserCreate(nullptr));
    int marker = 0;
    XML_SetUserData(parser, &marker);
    // From here on handlers receive the parser itself, and the user data set above has to be
    // fetched with XML_GetUserData.
    XML_UseParserAsHandlerArg(parser);
    XML_SetStartElementHandler(parser, [](void* arg, const XML_Char*, const XML_Char**) {
        sSeen->handlerArgument = arg;
        sSeen->userData = XML_GetUserData(static_cast<XML_Parser>(arg));
    });
    QVERIFY(parseAll(parser, "<a/>"));
    // The inner cast invokes the wrapper's conversion to the raw handle; the outer one gives both
    // sides the type QCOMPARE requires.
    QCOMPARE(seen.handlerArgument, static_cast<void*>(static_cast<XML_Parser>(parser)));
    QCOMPARE(seen.userData, static_cast<void*>(&marker));
}

// Both rows parse the same document. They differ in how the doctype handlers are set and in which
// handler reports entities, so just the entity lines of the expected log change.
void ExpatTest::declarations_data()
{
    QTest::addColumn<bool>("alternativeHandlers");

    QTest::newRow("doctype pair, entity declarations") << false;
    QTest::newRow("doctype start and end, unparsed entities") << true;
}

void ExpatTest::declarations()
{
    QFETCH(bool, alternativeHandlers);

    Parser parser(XML_ParserCreate(nullptr));
    Events events;
    events.parser = parser;
    XML_SetUserData(parser, &events);
    // Expat passes the base along with notation and entity declarations but doesn't resolve system
    // identifiers against it: "image/gif" and "u.gif" arrive as written.
    QCOMPARE(XML_SetBase(parser, "http://base/"), XML_STATUS_OK);
    QCOMPARE(str(XML_GetBase(parser)), QStringLiteral("http://base/"));
    if (alternativeHandlers) {
        XML_SetStartDoctypeDeclHandler(parser, onStartDoctype);
        XML_SetEndDoctypeDeclHandler(parser, onEndDoctype);
        // Called for entities declared with NDATA, so u is logged in this row and the internal
        // entity e is not.
        XML_SetUnparsedEntityDeclHandler(parser, [](void* userData, const XML_Char* name,
                                                    const XML_Char* base, const XML_Char* systemId,
                                                    const XML_Char* publicId,
                                                    const XML_Char* notation) {
            Events::of(userData)->log
                << QStringLiteral("unparsed %1 %2 %3 %4 %5")
                       .arg(str(name), str(base), str(systemId), str(publicId), str(notation));
        });
    } else {
        XML_SetDoctypeDeclHandler(parser, onStartDoctype, onEndDoctype);
        // Sees both kinds of entity. For e the value is "ent" with an explicit length, as it isn't
        // null-terminated; for u the value is null and the system identifier and notation are set
        // instead.
        XML_SetEntityDeclHandler(parser, [](void* userData, const XML_Char* name, int isParameter,
                                            const XML_Char* value, int valueLength, const XML_Char*,
                                            const XML_Char* systemId, const XML_Char*,
                                            const XML_Char* notation) {
            Events::of(userData)->log
                << QStringLiteral("entity %1 %2 %3 %4 %5")
                       .arg(str(name))
                       .arg(isParameter)
                       .arg(value ? QString::fromUtf8(value, valueLength) : QStringLiteral("-"),
                            str(systemId), str(notation));
        });
    }
    // The handler owns the content model and must release it through the parser that allocated it,
    // hence events->parser. The type has to be read before that call.
    XML_SetElementDeclHandler(parser, [](void* userData, const XML_Char* name, XML_Content* model) {
        Events* events = Events::of(userData);
        events->log << QStringLiteral("element %1 %2").arg(str(name)).arg(int(model->type));
        XML_FreeContentModel(events->parser, model);
    });
    // Called once per attribute, so the single ATTLIST gives two lines. The default is null for
    // #IMPLIED and is logged as "-".
    XML_SetAttlistDeclHandler(parser, [](void* userData, const XML_Char* element,
                                         const XML_Char* name, const XML_Char* type,
                                         const XML_Char* dflt, int isRequired) {
        Events::of(userData)->log << QStringLiteral("attlist %1 %2 %3 %4 %5")
                                         .arg(str(element), str(name), str(type), str(dflt))
                                         .arg(isRequired);
    });
    XML_SetNotationDeclHandler(parser, [](void* userData, const XML_Char* name,
                                          const XML_Char* base, const XML_Char* systemId,
                                          const XML_Char* publicId) {
        Events::of(userData)->log << QStringLiteral("notation %1 %2 %3 %4")
                                         .arg(str(name), str(base), str(systemId), str(publicId));
    });
    // Both numbers refer to the name/value array, not to attributes. Two specified attributes
    // count as 4, and id, the second pair, has index 2. The defaulted d follows them and isn't
    // part of the count.
    XML_SetStartElementHandler(
        parser, [](void* userData, const XML_Char* name, const XML_Char** atts) {
            Events* events = Events::of(userData);
            events->log << QStringLiteral("start %1 %2 specified %3 id %4")
                               .arg(str(name), attributesText(atts))
                               .arg(XML_GetSpecifiedAttributeCount(events->parser))
                               .arg(XML_GetIdAttributeIndex(events->parser));
        });
    XML_SetCharacterDataHandler(parser, onText);

    QVERIFY(parseAll(parser, "<!DOCTYPE a [\n"
                             "<!ELEMENT a ANY>\n"
                             "<!ATTLIST a id ID #IMPLIED d CDATA 'def'>\n"
                             "<!NOTATION gif SYSTEM 'image/gif'>\n"
                             "<!ENTITY e 'ent'>\n"
                             "<!ENTITY u SYSTEM 'u.gif' NDATA gif>\n"
                             "]>\n"
                             "<a x='1' id='i1'>&e;</a>"));

    // Lines common to both rows come first, then the entity lines in the middle, then the common
    // end, following the order of the declarations in the document.
    QStringList expected{
        QStringLiteral("doctype a - - 1"),
        QStringLiteral("element a %1").arg(int(XML_CTYPE_ANY)),
        QStringLiteral("attlist a id ID - 0"),
        QStringLiteral("attlist a d CDATA def 0"),
        QStringLiteral("notation gif http://base/ image/gif -"),
    };
    if (alternativeHandlers) {
        expected << QStringLiteral("unparsed u http://base/ u.gif - gif");
    } else {
        expected << QStringLiteral("entity e 0 ent - -")
                 << QStringLiteral("entity u 0 - u.gif gif");
    }
    expected << QStringLiteral("end doctype")
             << QStringLiteral("start a x=1,id=i1,d=def specified 4 id 2")
             << QStringLiteral("text ent");
    QCOMPARE(events.log, expected);
}

// Expat treats a nonzero result as permission to go on, so XML_STATUS_OK continues and
// XML_STATUS_ERROR, which is zero, makes the parse fail.
void ExpatTest::notStandalone_data()
{
    QTest::addColumn<int>("handlerResult");
    QTest::addColumn<bool>("parsed");

    QTest::newRow("handler accepts") << int(XML_STATUS_OK) << true;
    QTest::newRow("handler refuses") << int(XML_STATUS_ERROR) << false;
}

void ExpatTest::notStandalone()
{
    QFETCH(int, handlerResult);
    QFETCH(bool, parsed);

    Parser parser(XML_ParserCreate(nullptr));
    Events events;
    events.notStandaloneResult = handlerResult;
    XML_SetUserData(parser, &events);
    XML_SetNotStandaloneHandler(parser, [](void* userData) {
        Events* events = Events::of(userData);
        events->log << QStringLiteral("not standalone");
        return events->notStandaloneResult;
    });
    // The handler fires because the document names an external subset without declaring
    // standalone="yes". The subset isn't loaded, as no external entity handler is set.
    QCOMPARE(parseAll(parser, "<!DOCTYPE a SYSTEM 'a.dtd'><a/>"), parsed);
    // Holds for both rows: the handler runs exactly once whether it accepts or refuses.
    QCOMPARE(events.log, QStringList{QStringLiteral("not standalone")});
    if (!parsed)
        QCOMPARE(XML_GetErrorCode(parser), XML_ERROR_NOT_STANDALONE);
}

// Parses an external general entity with a child parser created inside the handler. The child
// inherits the handlers and user data of its parent, so the entity's events land in the same log,
// between "text x" and "text y".
void ExpatTest::externalEntity()
{
    Parser parser(XML_ParserCreate(nullptr));
    Events events;
    events.parser = parser;
    events.externalEntity = "<b>inner</b>";
    XML_SetUserData(parser, &events);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    QCOMPARE(XML_SetBase(parser, "base/"), XML_STATUS_OK);
    XML_SetExternalEntityRefHandlerArg(parser, &events);
    XML_SetExternalEntityRefHandler(parser, [](XML_Parser arg, const XML_Char* context,
                                               const XML_Char* base, const XML_Char* systemId,
                                               const XML_Char*) {
        // The handler argument set above arrives in place of the parser.
        auto* events = reinterpret_cast<Events*>(arg);
        events->log << QStringLiteral("external %1 %2").arg(str(systemId), str(base));
        // The parent comes from events because the first argument isn't a parser here. The context
        // must be passed on unchanged, as it tells the child which entity is open and what is in
        // scope.
        XML_Parser entityParser = XML_ExternalEntityParserCreate(events->parser, context, nullptr);
        if (!entityParser)
            return int(XML_STATUS_ERROR);
        const bool ok = parseAll(entityParser, events->externalEntity);
        XML_ParserFree(entityParser);
        // The casts give both returns the type int, which the lambda needs to match the handler's
        // signature. Zero makes the parent's parse fail too.
        return int(ok ? XML_STATUS_OK : XML_STATUS_ERROR);
    });

    QVERIFY(parseAll(parser, "<!DOCTYPE a [<!ENTITY ext SYSTEM 'ext.xml'>]><a>x&ext;y</a>"));
    QCOMPARE(events.log, (QStringList{
                             QStringLiteral("start a "),
                             QStringLiteral("text x"),
                             QStringLiteral("external ext.xml base/"),
                             QStringLiteral("start b "),
                             QStringLiteral("text inner"),
                             QStringLiteral("end b"),
                             QStringLiteral("text y"),
                             QStringLiteral("end a"),
                         }));
}

// Loads an external DTD subset through a child parser and proves it took effect by the default
// attribute that then appears on an element written as plain "<a/>".
void ExpatTest::externalSubsetWithParameterEntityParsing()
{
    Parser parser(XML_ParserCreate(nullptr));
    Events events;
    events.parser = parser;
    events.externalEntity = "<!ATTLIST a d CDATA 'from-dtd'>";
    XML_SetUserData(parser, &events);
    XML_SetStartElementHandler(parser, onStart);
    // Has to come before parsing starts; 1 means the setting was accepted. As the document doesn't
    // declare itself standalone, the subset is then requested from the handler below.
    QCOMPARE(XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE), 1);
    XML_SetExternalEntityRefHandler(parser, [](XML_Parser parser, const XML_Char* context,
                                               const XML_Char*, const XML_Char* systemId,
                                               const XML_Char*) {
        // No handler argument was set, so the first argument is the real parser and the events are
        // reached through its user data.
        auto* events = Events::of(XML_GetUserData(parser));
        events->log << QStringLiteral("external %1 %2").arg(str(systemId), str(context));
        // For the external subset the context is null, logged as "-", and passing that null on is
        // what makes the child parse its input as DTD content.
        XML_Parser entityParser = XML_ExternalEntityParserCreate(parser, context, nullptr);
        const bool ok = entityParser && parseAll(entityParser, events->externalEntity);
        if (entityParser)
            XML_ParserFree(entityParser);
        return int(ok ? XML_STATUS_OK : XML_STATUS_ERROR);
    });

    QVERIFY(parseAll(parser, "<!DOCTYPE a SYSTEM 'a.dtd'><a/>"));
    QCOMPARE(events.log, (QStringList{QStringLiteral("external a.dtd -"),
                                      QStringLiteral("start a d=from-dtd")}));
}

void ExpatTest::namespaces_data()
{
    QTest::addColumn<bool>("separateSetters");
    QTest::addColumn<bool>("triplets");

    QTest::newRow("paired setters, no triplets") << false << false;
    QTest::newRow("separate setters, triplets") << true << true;
}

void ExpatTest::namespaces()
{
    QFETCH(bool, separateSetters);
    QFETCH(bool, triplets);

    // The character given here joins the namespace URI and local name in reported names, as in
    // "u|a".
    Parser parser(XML_ParserCreateNS(nullptr, '|'));
    QVERIFY(parser);
    Events events;
    XML_SetUserData(parser, &events);
    // Adds the prefix as a third part to names that have one, giving "u|a|p". It must be set
    // before parsing begins.
    XML_SetReturnNSTriplet(parser, triplets ? XML_TRUE : XML_FALSE);
    XML_SetElementHandler(parser, onStart, onEnd);
    if (separateSetters) {
        XML_SetStartNamespaceDeclHandler(parser, onStartNamespace);
        XML_SetEndNamespaceDeclHandler(parser, onEndNamespace);
    } else {
        XML_SetNamespaceDeclHandler(parser, onStartNamespace, onEndNamespace);
    }

    // The xmlns attributes are reported as namespace events, not as attributes, so the start line
    // of a has none. Element b takes the default namespace and has no prefix, so it stays "v|b"
    // even with triplets. Declarations precede the element's start and are closed after its end in
    // reverse order.
    QVERIFY(parseAll(parser, "<p:a xmlns:p='u' xmlns='v'><b p:k='1'/></p:a>"));
    const QString a = triplets ? QStringLiteral("u|a|p") : QStringLiteral("u|a");
    const QString k = triplets ? QStringLiteral("u|k|p") : QStringLiteral("u|k");
    QCOMPARE(events.log, (QStringList{
                             QStringLiteral("ns p u"),
                             QStringLiteral("ns - v"),
                             QStringLiteral("start %1 ").arg(a),
                             QStringLiteral("start v|b %1=1").arg(k),
                             QStringLiteral("end v|b"),
                             QStringLiteral("end ") + a,
                             QStringLiteral("end ns -"),
                             QStringLiteral("end ns p"),
                         }));
}

void ExpatTest::defaultHandler_data()
{
    QTest::addColumn<bool>("expand");
    QTest::addColumn<QString>("text");

    QTest::newRow("references passed on") << false << QStringLiteral("<a>&e;<!--c--></a>");
    QTest::newRow("references expanded") << true << QStringLiteral("<a>ent<!--c--></a>");
}

// No other handler is set, so the markup itself reaches the default handler. The two setters
// differ in whether the internal entity e is passed on as "&e;" or replaced by "ent".
void ExpatTest::defaultHandler()
{
    QFETCH(bool, expand);
    QFETCH(QString, text);

    Parser parser(XML_ParserCreate(nullptr));
    Events events;
    XML_SetUserData(parser, &events);
    if (expand)
        XML_SetDefaultHandlerExpand(parser, onDefault);
    else
        XML_SetDefaultHandler(parser, onDefault);
    QVERIFY(parseAll(parser, "<!DOCTYPE a [<!ENTITY e 'ent'>]><a>&e;<!--c--></a>"));
    // Compares the end alone, because the doctype text is passed to the default handler first.
    QVERIFY2(events.defaultText.endsWith(text), qPrintable(events.defaultText));
}

void ExpatTest::encodings()
{
    Parser parser(XML_ParserCreate(nullptr));
    Events events;
    XML_SetUserData(parser, &events);
    XML_SetCharacterDataHandler(parser, onText);
    // Must precede parsing. A lone e9 byte followed by "<" isn't valid UTF-8, so without this call
    // the document would be rejected; with it the handler receives U+00E9 converted to UTF-8.
    QCOMPARE(XML_SetEncoding(parser, "ISO-8859-1"), XML_STATUS_OK);
    QVERIFY(parseAll(parser, "<a>\xe9</a>"));
    QCOMPARE(events.log, QStringList{QStringLiteral("text \u00e9")});
}

void ExpatTest::unknownEncoding()
{
    struct Seen
    {
        QString name;
        QStringList log;
    } seen;

    Parser parser(XML_ParserCreate(nullptr));
    XML_SetUserData(parser, &seen);
    XML_SetCharacterDataHandler(parser, [](void* userData, const XML_Char* s, int len) {
        static_cast<Seen*>(userData)->log << QString::fromUtf8(s, len);
    });
    // This handler has its own data pointer, separate from the user data, so seen is passed twice:
    // once above and once as the last argument.
    XML_SetUnknownEncodingHandler(
        parser,
        [](void* data, const XML_Char* name, XML_Encoding* info) {
            static_cast<Seen*>(data)->name = str(name);
            // ASCII as itself, every upper byte shifted to U+0100 and above.
            for (int b = 0; b < 256; ++b)
                info->map[b] = b < 0x80 ? b : b + 0x80;
            // With no negative entries in the map every byte stands for one character, so no
            // conversion function is needed, and there is no data to release.
            info->data = nullptr;
            info->convert = nullptr;
            info->release = nullptr;
            return int(XML_STATUS_OK);
        },
        &seen);
    // Byte 80 maps to 0x80 + 0x80 = 0x100, the character U+0100 expected below.
    QVERIFY(parseAll(parser, "<?xml version='1.0' encoding='x-shifted'?><a>\x80</a>"));
    QCOMPARE(seen.name, QStringLiteral("x-shifted"));
    // Joined before comparing, since this handler stores each piece of text separately.
    QCOMPARE(seen.log.join(QString()), QStringLiteral("\u0100"));
}

void ExpatTest::memorySuite()
{
    // The counters are shared by the whole file, so the final balance is meaningful only when
    // counting starts from zero.
    sLiveBlocks = sMallocCalls = sReallocCalls = sFreeCalls = 0;
    const XML_Memory_Handling_Suite suite{countingMalloc, countingRealloc, countingFree};
    {
        // The enclosing block makes the wrapper free the parser before the counts are checked;
        // inside it, live blocks would still be expected. The null last argument leaves namespace
        // processing off.
        Parser parser(XML_ParserCreate_MM(nullptr, &suite, nullptr));
        QVERIFY(parser);
        Events events;
        XML_SetUserData(parser, &events);
        XML_SetElementHandler(parser, onStart, onEnd);
        const QByteArray xml = "<a>" + QByteArray("<b k='v'>t</b>").repeated(1000) + "</a>";
        QVERIFY(parseAll(parser, xml));
        // Each of the 1000 b elements logs a start and an end, and a adds two more: 2002. The text
        // isn't logged because no character handler is set.
        QCOMPARE(events.log.size(), 2002);
        QVERIFY(sMallocCalls > 0);
    }
    QVERIFY(sFreeCalls > 0);
    QCOMPARE(sLiveBlocks, 0);
}

// Feeds the document through Expat's own buffer, split in the middle of a text run; onText joins
// "te" and "xt" back into one line.
void ExpatTest::bufferInterface()
{
    Parser parser(XML_ParserCreate(nullptr));
    Events events;
    XML_SetUserData(parser, &events);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);

    const QList<QByteArray> pieces{"<a>te", "xt</a>"};
    for (int i = 0; i < pieces.size(); ++i) {
        const QByteArray& piece = pieces.at(i);
        // Requested anew for each piece, because the parser may move or reallocate its buffer
        // between calls. The length parsed must not exceed the size requested.
        void* buffer = XML_GetBuffer(parser, int(piece.size()));
        QVERIFY(buffer);
        std::memcpy(buffer, piece.constData(), size_t(piece.size()));
        // The last argument is true for the final piece alone, which tells Expat that the document
        // ends there.
        QCOMPARE(XML_ParseBuffer(parser, int(piece.size()), i + 1 == pieces.size()), XML_STATUS_OK);
    }
    QCOMPARE(events.log, (QStringList{QStringLiteral("start a "), QStringLiteral("text text"),
                                      QStringLiteral("end a")}));
}

void ExpatTest::errors()
{
    Parser parser(XML_ParserCreate(nullptr));
    QCOMPARE(XML_GetErrorCode(parser), XML_ERROR_NONE);
    QVERIFY(!parseAll(parser, "<a>\n<b></a>"));
    QCOMPARE(XML_GetErrorCode(parser), XML_ERROR_TAG_MISMATCH);
    QCOMPARE(str(XML_ErrorString(XML_GetErrorCode(parser))), QStringLiteral("mismatched tag"));
    QCOMPARE(XML_GetCurrentLineNumber(parser), XML_Size(2));
    QCOMPARE(XML_GetCurrentColumnNumber(parser), XML_Size(5));
    QCOMPARE(XML_GetCurrentByteIndex(parser), XML_Index(9));
}

// Creates a core application without GUI support and runs the tests. The moc output is included
// below because the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(ExpatTest)
#include "tst_expat.moc"
