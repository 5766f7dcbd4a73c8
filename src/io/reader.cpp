// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTextStream>

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "io/encoding_p.h"
#include "io/readcache_p.h"
#include "io/reader_p.h"
#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tornxmlprocessinginstruction.h"
#include "tree/treeaccess_p.h"

namespace {

constexpr int kBlockSize = 8192;

using OrnXmlRead::textFromUtf8;

// The bytes of a text run as Expat hands them over: mostly a line end or a few
// characters at a time, so the common append is a few inline stores. Grown with
// realloc, which moves a large block by remapping it and leaves the room not yet
// written untouched: a text of gigabytes costs its size, not twice its size.
class PendingText
{
public:
    PendingText() = default;
    PendingText(const PendingText&) = delete;
    PendingText& operator=(const PendingText&) = delete;
    ~PendingText() { std::free(mBytes); }

    const char* data() const { return mBytes; }
    std::size_t size() const { return mSize; }
    bool isEmpty() const { return mSize == 0; }
    void clear() { mSize = 0; }
    void append(const char* bytes, std::size_t count)
    {
        if (mSize + count > mCapacity)
            grow(mSize + count);
        char* end = mBytes + mSize;
        if (count == 1)
            *end = *bytes;
        else
            std::memcpy(end, bytes, count);
        mSize += count;
    }

private:
    void grow(std::size_t needed)
    {
        const std::size_t capacity = std::max({std::size_t(256), 2 * mCapacity, needed});
        void* bytes = std::realloc(mBytes, capacity);
        if (!bytes)
            throw std::bad_alloc();
        mBytes = static_cast<char*>(bytes);
        mCapacity = capacity;
    }

    char* mBytes = nullptr;
    std::size_t mCapacity = 0;
    std::size_t mSize = 0;
};

struct ReadContext
{
    XML_Parser parser = nullptr;
    TOrnXmlNode* current = nullptr;
    TOrnXmlData* currentData = nullptr;

    // What a handler threw (out of memory, a text too long for a QString, or a caller's
    // addChild): it may not pass through Expat's C frames, so the handler stops the
    // parser and read() takes it up once XML_Parse has returned.
    std::exception_ptr failure;

    // Expat hands a run of text over in pieces (at every line end, reference and
    // block boundary). The pieces are gathered as bytes and converted once when the
    // run ends; the data node is created at that moment, which gives its parent the
    // same child order as creating it at the first piece would.
    PendingText pendingText;

    OrnXmlRead::ReadCaches caches;

    // The node read() was called on receives its document element through its own
    // (virtual) addChild. Below it, the children of each open element are gathered
    // here and handed over when the element ends: one allocation of the exact size
    // for the child list, and an index built once, from names already known.
    TOrnXmlNode* root = nullptr;
    // Where an element started, for the message of a tag that does not close it. Expat
    // counts lines and columns at the end of each block anyway: asking at a start tag
    // counts earlier what would be counted then.
    struct Start
    {
        XML_Size line;
        XML_Size column;
    };
    struct Open
    {
        TOrnXmlElement* element;
        std::size_t firstChild;
        Start start;
    };
    std::vector<Open> open;
    std::vector<TOrnXmlNode*> children;
    std::vector<const QString*> childNames;

    // Set only by the reads that keep comments or instructions, and then entered in
    // the name table, as the name of data nodes is, so that an element of the same name shares its
    // characters.
    QString commentName;
    QString instructionName;
    // The encoding the declaration names, for the message of a read that fails; and
    // the one given to the unknown-encoding handler, for the message when it is refused.
    QByteArray declaredEncoding;
    QByteArray handledEncoding;
    // What the first bytes show the document to be when Expat cannot read it (UTF-32,
    // EBCDIC), for the message of a read that decodes it as UTF-8.
    const char* unreadableEncoding = nullptr;

    // Whether the tree is built: a check runs the parser alone, and keeps only the names
    // of the open elements, for the message of a mismatched tag.
    bool build = true;
    struct Checked
    {
        QByteArray name;
        Start start;
    };
    std::vector<Checked> checked;
    // Expat's own ISO-8859-1 decoder takes three characters as name characters that no
    // other encoding may use in a name (U+00AA, U+00B5, U+00BA): set when it decodes the
    // document, so that the names are checked as the other decoders check them.
    bool decodesDeclared = false;
    // Whether the read reports why it failed: only then are positions asked for.
    bool reports = false;
    // While a worker's events are replayed, the parser is the worker's: the position of the
    // event in hand stands in for the parser's, and where a replayed event failed, for the
    // position the parser would have stopped at.
    bool replaying = false;
    Start replayedAt{0, 0};
    std::optional<Start> failedAt;
    bool latin1Names = false;
    // Why a handler stopped the parser, when Expat's error would not say it.
    QString refusal;
    // The entities that were referenced but never declared, as Expat skips them when the
    // document has a definition that is never loaded.
    QStringList skippedEntities;
    QSet<QString> skippedSeen;
    // The general entities declared so far, to tell which reference an error is about.
    QSet<QByteArray> declaredEntities;
    // Whether references to undeclared entities are left out rather than refused.
    bool mayLeaveOut = false;

    explicit ReadContext(TOrnXmlNode* node) : current(node), root(node) {}
};

// U+00AA, U+00B5 and U+00BA in UTF-8: characters that the ISO-8859-1 decoder alone lets
// into names.
const char* latin1OnlyNameCharacter(const char* name)
{
    for (const char* c = std::strchr(name, '\xC2'); c; c = std::strchr(c + 1, '\xC2')) {
        if (c[1] == '\xAA' || c[1] == '\xB5' || c[1] == '\xBA')
            return c;
    }
    return nullptr;
}

void checkLatin1Name(const XML_Char* name)
{
    if (const char* c = latin1OnlyNameCharacter(name)) {
        const QString code = QStringLiteral("%1").arg(int(static_cast<unsigned char>(c[1])), 4, 16,
                                                      QLatin1Char('0'));
        throw OrnXmlRead::Refusal{
            QStringLiteral("not well-formed (invalid token): U+%1 cannot be part of "
                           "a name ('%2')")
                .arg(code.toUpper(), QString::fromUtf8(name))};
    }
}

void checkLatin1Names(const XML_Char* name, const XML_Char** atts)
{
    checkLatin1Name(name);
    for (const XML_Char** att = atts; *att; att += 2)
        checkLatin1Name(*att);
}

const QString& sharedName(ReadContext* context, const char* utf8)
{
    return context->caches.names.name(utf8, std::strlen(utf8));
}

// Called before a child is created, so that recording it cannot throw and leave a
// node that no list holds.
void makeRoomForChild(ReadContext* context)
{
    if (context->children.size() == context->children.capacity())
        context->children.reserve(2 * context->children.size() + 16);
    if (context->childNames.size() == context->childNames.capacity())
        context->childNames.reserve(2 * context->childNames.size() + 16);
}

void addChild(ReadContext* context, TOrnXmlNode* child, const QString* name)
{
    child->setParent(context->current);
    context->children.push_back(child);
    context->childNames.push_back(name);
}

void flushText(ReadContext* context)
{
    if (context->pendingText.isEmpty())
        return;
    const char* bytes = context->pendingText.data();
    const std::size_t size = context->pendingText.size();
    QString text = context->caches.text(bytes, size);
    if (context->currentData) {
        context->currentData->append(text);
    } else if (context->open.empty()) {
        context->currentData = new TOrnXmlData(context->root, text);
    } else {
        // Nothing sees the node before it is handed to its parent: the text is moved in
        // rather than copied.
        makeRoomForChild(context);
        context->currentData = new TOrnXmlData(nullptr, QString());
        OrnXmlTreeAccess::text(context->currentData) = std::move(text);
        addChild(context, context->currentData, context->caches.names.dataName());
    }
    context->pendingText.clear();
}

void closeElement(ReadContext* context)
{
    const ReadContext::Open open = context->open.back();
    const std::size_t count = context->children.size() - open.firstChild;
    if (count > 0) {
        // Out of memory leaves the element open, without children or index, and its
        // children still gathered here: never a child list out of step with its index.
        TOrnXmlNode* const* first = context->children.data() + open.firstChild;
        QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(open.element);
        children = OrnXmlRead::listOf(first, first + count);
        try {
            context->caches.setIndex(open.element, context->childNames.data() + open.firstChild,
                                     count);
        } catch (...) {
            children = QList<TOrnXmlNode*>();
            throw;
        }
        context->children.resize(open.firstChild);
        context->childNames.resize(open.firstChild);
    }
    context->open.pop_back();
    context->current = context->open.empty() ? context->root : context->open.back().element;
}

// Runs a handler's work on the read's context, Expat's user data. Expat may call a
// handler again after the parser was stopped (the end of an empty element), so one that
// failed stays silent from then on.
template <class Work> void guarded(void* userData, Work work)
{
    auto* context = static_cast<ReadContext*>(userData);
    if (context->failure)
        return;
    try {
        work(context);
    } catch (...) {
        context->failure = std::current_exception();
        XML_StopParser(context->parser, XML_FALSE);
    }
}

// Calls found(name) for each reference at the parser's position that names no entity the
// document declared: the one reference there in content, or those in the values of the tag
// that starts there (for a value, Expat's position is the start of its tag). Names that
// are not UTF-8 (in a document in UTF-16, say) are passed over.
template <class Found> void forEachUndeclaredReference(const ReadContext& context, Found found)
{
    int offset = 0;
    int size = 0;
    const char* buffer = XML_GetInputContext(context.parser, &offset, &size);
    if (!buffer || offset < 0 || offset >= size)
        return;
    const char* end = buffer + size;
    const char* p = buffer + offset;
    const bool inTag = *p == '<';
    char quote = 0;
    for (; p < end; ++p) {
        if (inTag) {
            if (quote && *p == quote)
                quote = 0;
            else if (!quote && (*p == '\'' || *p == '"'))
                quote = *p;
            else if (!quote && *p == '>')
                return;
            if (!quote)
                continue;
        }
        if (*p != '&')
            continue;
        const char* name = p + 1;
        const char* q = name;
        while (q < end && !std::strchr(" \t\r\n<>&'\";", *q))
            ++q;
        if (q < end && *q == ';' && q > name && *name != '#') {
            const QByteArray bytes(name, int(q - name));
            static const char* const kPredefined[] = {"amp", "lt", "gt", "quot", "apos"};
            const bool known =
                context.declaredEntities.contains(bytes)
                || std::any_of(std::begin(kPredefined), std::end(kPredefined),
                               [&bytes](const char* predefined) { return bytes == predefined; });
            const QString text = QString::fromUtf8(bytes);
            if (!known && text.toUtf8() == bytes && !found(text))
                return;
        }
        if (!inTag)
            return;
    }
}

void recordSkipped(ReadContext* context, const QString& entity)
{
    if (!context->skippedSeen.contains(entity)) {
        context->skippedSeen.insert(entity);
        context->skippedEntities.append(entity);
    }
}

// Expat leaves out a reference in an attribute value to an entity never declared without
// telling, where it would report one in content as skipped: the tag is read for them.
void recordSkippedInValues(ReadContext* context)
{
    forEachUndeclaredReference(*context, [context](const QString& name) {
        recordSkipped(context, name);
        return true;
    });
}

// A reference to an external entity that the document declares: the library never loads
// one, and Expat then leaves it out, as it does an entity it was never told of. Its name
// is the reference at the parser's position.
QString externalEntityHere(XML_Parser parser)
{
    int offset = 0;
    int size = 0;
    const char* buffer = XML_GetInputContext(parser, &offset, &size);
    if (!buffer || offset < 0 || offset >= size || buffer[offset] != '&')
        return QString();
    const char* name = buffer + offset + 1;
    const char* end =
        static_cast<const char*>(std::memchr(name, ';', std::size_t(size - offset - 1)));
    if (!end || end == name)
        return QString();
    const QByteArray bytes(name, int(end - name));
    const QString text = QString::fromUtf8(bytes);
    return text.toUtf8() == bytes ? text : QString();
}

int XMLCALL recordExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*,
                                 const XML_Char*, const XML_Char*)
{
    auto* context = static_cast<ReadContext*>(XML_GetUserData(parser));
    guarded(context, [parser](ReadContext* readContext) {
        const QString name = externalEntityHere(parser);
        if (!name.isNull())
            recordSkipped(readContext, name);
    });
    return XML_STATUS_OK;
}

// Called when the document has a definition that is not read (an external subset or a
// parameter entity reference): from then on, references to entities that were never
// declared are skipped instead of refused.
int XMLCALL noteNotStandalone(void* userData)
{
    static_cast<ReadContext*>(userData)->mayLeaveOut = true;
    return XML_STATUS_OK;
}

ReadContext::Start startHere(ReadContext* context)
{
    if (!context->reports)
        return {0, 0};
    if (context->replaying)
        return context->replayedAt;
    return {XML_GetCurrentLineNumber(context->parser), XML_GetCurrentColumnNumber(context->parser)};
}

void startElement(ReadContext* context, const XML_Char* name, const XML_Char** atts)
{
    // A worker checks the names and looks at the tag itself, where the parser stands.
    if (!context->replaying) {
        if (context->latin1Names)
            checkLatin1Names(name, atts);
        if (context->mayLeaveOut && atts[0])
            recordSkippedInValues(context);
    }
    flushText(context);
    const ReadContext::Start start = startHere(context);
    const QString& shared = sharedName(context, name);
    if (atts[0])
        context->caches.lookUpAttributes(atts);
    TOrnXmlElement* element;
    if (context->open.empty()) {
        element = new TOrnXmlElement(context->root, shared);
    } else {
        makeRoomForChild(context);
        element = new TOrnXmlElement(nullptr, shared);
        addChild(context, element, &OrnXmlTreeAccess::elementName(element));
    }
    if (atts[0])
        context->caches.setAttributes(element, atts);
    context->open.push_back({element, context->children.size(), start});
    context->caches.elementStarted();
    context->current = element;
    context->currentData = nullptr;
}

void XMLCALL readStartElement(void* userData, const XML_Char* name, const XML_Char** atts)
{
    guarded(userData, [&](ReadContext* context) { startElement(context, name, atts); });
}

void XMLCALL readEndElement(void* userData, const XML_Char*)
{
    guarded(userData, [&](ReadContext* context) {
        flushText(context);
        closeElement(context);
        context->currentData = nullptr;
    });
}

void XMLCALL readCharacterData(void* userData, const XML_Char* s, int len)
{
    guarded(userData,
            [&](ReadContext* context) { context->pendingText.append(s, std::size_t(len)); });
}

// A comment or an instruction ends the run of text before it, as a tag does, and takes
// its place among the children gathered like an element.
template <class Make> void addMarkupNode(ReadContext* context, const QString* name, Make make)
{
    flushText(context);
    if (context->open.empty()) {
        make(context->root);
    } else {
        makeRoomForChild(context);
        addChild(context, make(nullptr), name);
    }
    context->currentData = nullptr;
}

void XMLCALL readComment(void* userData, const XML_Char* data)
{
    guarded(userData, [&](ReadContext* context) {
        const QString text = textFromUtf8(data, std::strlen(data));
        addMarkupNode(context, &context->commentName,
                      [&](TOrnXmlNode* parent) { return new TOrnXmlComment(parent, text); });
    });
}

void XMLCALL readProcessingInstruction(void* userData, const XML_Char* target, const XML_Char* data)
{
    guarded(userData, [&](ReadContext* context) {
        if (context->latin1Names)
            checkLatin1Name(target);
        const QString name = textFromUtf8(target, std::strlen(target));
        const QString instruction = textFromUtf8(data, std::strlen(data));
        addMarkupNode(context, &context->instructionName, [&](TOrnXmlNode* parent) {
            return new TOrnXmlProcessingInstruction(parent, name, instruction);
        });
    });
}

// A check, and a read that keeps no instructions, still refuse an instruction whose target
// only the ISO-8859-1 decoder takes.
void XMLCALL checkProcessingInstruction(void* userData, const XML_Char* target, const XML_Char*)
{
    guarded(userData, [&](ReadContext*) { checkLatin1Name(target); });
}

void XMLCALL readXmlDeclaration(void* userData, const XML_Char*, const XML_Char* encoding, int)
{
    guarded(userData, [&](ReadContext* context) {
        if (!encoding)
            return;
        context->declaredEncoding = QByteArray(encoding);
        // Expat names its own decoders without regard to case.
        if (context->decodesDeclared
            && context->declaredEncoding.compare("ISO-8859-1", Qt::CaseInsensitive) == 0)
            context->latin1Names = true;
    });
}

void XMLCALL checkStartElement(void* userData, const XML_Char* name, const XML_Char** atts)
{
    guarded(userData, [&](ReadContext* context) {
        if (context->latin1Names)
            checkLatin1Names(name, atts);
        if (context->mayLeaveOut && atts[0])
            recordSkippedInValues(context);
        context->checked.push_back({QByteArray(name), startHere(context)});
    });
}

void XMLCALL checkEndElement(void* userData, const XML_Char*)
{
    guarded(userData, [&](ReadContext* context) { context->checked.pop_back(); });
}

void XMLCALL recordEntityDeclaration(void* userData, const XML_Char* name, int isParameterEntity,
                                     const XML_Char*, int, const XML_Char*, const XML_Char*,
                                     const XML_Char*, const XML_Char*)
{
    guarded(userData, [&](ReadContext* context) {
        if (!isParameterEntity)
            context->declaredEntities.insert(QByteArray(name));
    });
}

// Expat skips a reference to an entity that was never declared, without an error, when
// the document has a definition it does not read (an external subset, a parameter entity).
void XMLCALL recordSkippedEntity(void* userData, const XML_Char* name, int isParameterEntity)
{
    guarded(userData, [&](ReadContext* context) {
        recordSkipped(context, (isParameterEntity ? QStringLiteral("%") : QString())
                                   + QString::fromUtf8(name));
    });
}

// Called from Expat's C frames: nothing may be thrown through them.
int XMLCALL describeEncoding(void* userData, const XML_Char* name, XML_Encoding* info)
{
    auto* context = static_cast<ReadContext*>(userData);
    try {
        context->handledEncoding = QByteArray(name);
    } catch (...) {
        return XML_STATUS_ERROR;
    }
    return OrnXmlDescribeEncoding(name, info) ? XML_STATUS_OK : XML_STATUS_ERROR;
}

// Hands every open element its children. Out of memory may strike here too: the
// close is tried once more (the allocation that failed is often the one large one), and
// failing again, the nodes still gathered are freed rather than left to leak.
void closeOpenElements(ReadContext* context)
{
    for (int attempt = 0; attempt < 2 && !context->open.empty(); ++attempt) {
        try {
            while (!context->open.empty())
                closeElement(context);
        } catch (...) {
            if (!context->failure)
                context->failure = std::current_exception();
        }
    }
    if (context->open.empty())
        return;
    // Later nodes first: an open element goes after the children gathered for it.
    for (auto it = context->children.crbegin(); it != context->children.crend(); ++it) {
        try {
            (*it)->destroyChildren();
        } catch (...) {
            // What destroyChildren() could not free stays allocated to the end.
        }
        delete *it;
    }
    context->children.clear();
    context->open.clear();
}

struct ParserFree
{
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// Expat's buffer grows by doubling an int: it holds at most this much.
constexpr qint64 kMaxHeld = qint64(1) << 30;

// The bytes Expat holds of a token it has not finished: once XML_Parse has returned,
// its current position is the start of what it could not parse yet.
qint64 openTokenBytes(XML_Parser parser, qint64 fed)
{
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    return at >= 0 && at <= fed ? fed - qint64(at) : 0;
}

// How many bytes to hand Expat in one go. An Expat without the fix for CVE-2023-52425
// parses a token that stays open again from its start at every call: fed one 8192-byte
// block at a time, a token of n bytes costs n * n / 8192. Gathering at least as many new
// bytes as are open makes each pass at least double the input, so the passes add up to a
// few times n. Only a token open across a whole block gathers; other input goes block by
// block, as it always did.
int runSize(qint64 open)
{
    if (open <= kBlockSize)
        return kBlockSize;
    return int(std::max<qint64>(kBlockSize, std::min(open, kMaxHeld - open - 4 * kBlockSize)));
}

int clampedPosition(XML_Size position)
{
    return int(std::min<XML_Size>(position, XML_Size(INT_MAX)));
}

// The parser for one read, its handlers set as the options and the work ask.
XML_Parser createParser(ReadContext& context, TOrnXmlNode::ReadOptions options)
{
    // Without an encoding of its own the parser takes the one the document declares.
    XML_Parser parser = XML_ParserCreate(context.decodesDeclared ? nullptr : "utf-8");
    if (!parser)
        throw std::bad_alloc();
    context.parser = parser;
    XML_SetUserData(parser, &context);
    XML_SetSkippedEntityHandler(parser, recordSkippedEntity);
    if (context.reports) {
        XML_SetEntityDeclHandler(parser, recordEntityDeclaration);
        XML_SetNotStandaloneHandler(parser, noteNotStandalone);
        XML_SetExternalEntityRefHandler(parser, recordExternalEntity);
    }
    if (context.decodesDeclared)
        XML_SetUnknownEncodingHandler(parser, describeEncoding, &context);
    // The declaration names the encoding for the messages, and the decoder in use.
    XML_SetXmlDeclHandler(parser, readXmlDeclaration);
    if (!context.build) {
        XML_SetElementHandler(parser, checkStartElement, checkEndElement);
        if (context.decodesDeclared)
            XML_SetProcessingInstructionHandler(parser, checkProcessingInstruction);
        return parser;
    }
    XML_SetElementHandler(parser, readStartElement, readEndElement);
    XML_SetCharacterDataHandler(parser, readCharacterData);
    if (options.testFlag(TOrnXmlNode::KeepComments)) {
        context.commentName = QStringLiteral("__comment__");
        context.caches.names.enter("__comment__", &context.commentName);
        XML_SetCommentHandler(parser, readComment);
    }
    if (options.testFlag(TOrnXmlNode::KeepProcessingInstructions)) {
        context.instructionName = QStringLiteral("__pi__");
        context.caches.names.enter("__pi__", &context.instructionName);
        XML_SetProcessingInstructionHandler(parser, readProcessingInstruction);
    } else if (context.decodesDeclared) {
        XML_SetProcessingInstructionHandler(parser, checkProcessingInstruction);
    }
    return parser;
}

// How feeding the parser ended.
struct Feed
{
    bool wellFormed = true;
    bool deviceFailed = false;
};

// Fills buffer with up to want bytes of the device, block by block; false when nothing
// more will come. A device that claims its end is asked once more all the same: a file
// whose size shows as 0 (those under /proc and /sys) holds what a read gives, and
// reading past the end of a closed socket or process gives -1, which is its end too.
bool readRun(QIODevice& device, char* buffer, int want, int* got, Feed* feed)
{
    *got = 0;
    do {
        const bool claimsEnd = device.atEnd();
        const qint64 count = device.read(buffer + *got, std::min(kBlockSize, want - *got));
        if (count <= 0 && claimsEnd)
            return false;
        if (count < 0) {
            // A failing read ends the input; its count never reaches the parser.
            feed->deviceFailed = true;
            return false;
        }
        if (count == 0 && !device.isSequential())
            return false; // a file cut short while it was read
        *got += int(count);
    } while (want > kBlockSize && *got < want);
    return true;
}

// The first bytes settle how the document is decoded, before Expat sees them: one of
// Expat's own encodings that the declaration names otherwise ("utf8", "UCS-2") is set on
// the parser, and one that Expat cannot read at all is refused at once, as an encoding no
// decoder is found for, or named in the message when the document is read as UTF-8.
void chooseEncoding(ReadContext& context, const char* bytes, int size)
{
    const OrnXmlFirstBytes first = OrnXmlReadFirstBytes(bytes, size);
    context.unreadableEncoding = first.unreadableEncoding;
    if (!context.decodesDeclared)
        return;
    const char* name = first.unreadableEncoding ? first.unreadableEncoding : first.expatEncoding;
    if (!name)
        return;
    XML_SetEncoding(context.parser, name);
    // Expat's ISO-8859-1 decoder under another name lets into names what it does under its own.
    if (std::strcmp(name, "ISO-8859-1") == 0)
        context.latin1Names = true;
}

// However the device cuts the document, its first bytes are gathered until they show its
// byte-order mark and the encoding its declaration names, so that the choice never
// depends on the cut.
bool readFirstBytes(ReadContext& context, QIODevice& device, char* buffer, int want, int* got,
                    Feed* feed, bool more)
{
    while (more && *got < want && !OrnXmlFirstBytesComplete(buffer, *got)) {
        int added = 0;
        more = readRun(device, buffer + *got, want - *got, &added, feed);
        *got += added;
    }
    chooseEncoding(context, buffer, *got);
    return more;
}

// --- Parsing on a second core --------------------------------------------------------------
//
// Past a threshold of input, a read that builds a tree hands Expat to a worker thread: the worker
// parses and writes each event, with the bytes its handler would have been given, into a batch; the
// calling thread goes on reading the device and replays the batches through the same functions that
// build the tree on one thread, so every node is created where it always was, in the same order,
// and the worker holds no node. For a read that reports, the worker also asks the parser what only
// it can tell while the event is in hand: where each event starts, and the entities a tag or a
// reference leaves out. Once the worker has finished, the parser is the calling thread's again for
// the error's message and position.

// How many blocks the calling thread reads ahead of the parser: after the first error, at
// most this many blocks past the one that holds it have been taken from the device.
constexpr int kBlocksAhead = 4;

// Where the worker starts paying for itself, in bytes read and, where the device knows it,
// bytes still to come. Measured on the configuration-like document: handing over at once
// made a 16 KB read 1.5 times as slow (the thread's start and the first hand-overs), a
// 64 KB one 0.89 times, and from 128 KB on 0.7 to 0.75 times.
constexpr qint64 kDefaultThreadThreshold = 64 * 1024;

enum class EventKind : char { Start, End, Text, Comment, Instruction, Skipped };

std::atomic<int> gReaderThreads{-1}; // -1: not yet read from the environment

bool readerThreadsWanted()
{
    int state = gReaderThreads.load(std::memory_order_relaxed);
    if (state < 0) {
        const char* value = std::getenv("ORNXML_READER_THREADS");
        state = value && std::strcmp(value, "0") == 0 ? 0 : 1;
        gReaderThreads.store(state, std::memory_order_relaxed);
    }
    return state == 1;
}

// The tests' way to run small documents through the worker (and to have it fail to start):
// ORNXML_READER_THREAD_TEST=<threshold in bytes>[,nostart]. Read at every read, so that one
// test process can run both paths.
struct ThreadSettings
{
    qint64 threshold = kDefaultThreadThreshold;
    bool failStart = false;
};

ThreadSettings threadSettings()
{
    ThreadSettings settings;
    if (const char* value = std::getenv("ORNXML_READER_THREAD_TEST")) {
        char* end = nullptr;
        const long long threshold = std::strtoll(value, &end, 10);
        if (end != value && threshold >= 0)
            settings.threshold = threshold;
        settings.failStart = std::strstr(value, "nostart") != nullptr;
    }
    return settings;
}

struct Block
{
    std::unique_ptr<char[]> bytes;
    int size = 0;
};

struct Batch
{
    std::vector<char> events;
    std::exception_ptr failure; // what the worker's own handlers threw (out of memory)
};

// Nothing is allocated under the lock: the lists below hold their room from the start, so
// that running out of memory can only strike where it is caught.
constexpr std::size_t kBatchesAhead = 16;

struct Worker
{
    XML_Parser parser = nullptr;
    qint64 fed = 0;
    // For a read that reports: each event starts with its position, and the tags are looked
    // at for entities left out. What the worker reads of the context (the parser, the
    // entities declared) was settled before the document element and is not written again.
    const ReadContext* context = nullptr;
    bool reports = false;

    std::mutex mutex;
    std::condition_variable toWorker;
    std::condition_variable toReader;
    // Guarded by mutex:
    std::vector<Block> input;                        // at most kBlocksAhead
    std::vector<std::unique_ptr<char[]>> freeBlocks; // at most kBlocksAhead
    bool inputEnds = false;
    bool deviceFailed = false;
    bool stop = false;
    std::vector<Batch> output; // at most kBatchesAhead
    // The event lists the calling thread is done with, for the worker's next batches: each
    // is freed on the thread that allocated it, and grows only until it fits a block.
    std::vector<std::vector<char>> spentEvents; // at most kBatchesAhead
    bool finished = false;
    bool wellFormed = true;
    std::exception_ptr failure;

    // The worker's own, between two hand-overs. lastTextSize is where the size of the text
    // event that ends the batch stands, while lastTextEnd is the batch's size.
    Batch batch;
    std::size_t lastTextSize = 0;
    std::size_t lastTextEnd = SIZE_MAX;

    void put(EventKind kind)
    {
        batch.events.push_back(char(kind));
        if (reports) {
            const ReadContext::Start at{XML_GetCurrentLineNumber(parser),
                                        XML_GetCurrentColumnNumber(parser)};
            const char* bytes = reinterpret_cast<const char*>(&at);
            batch.events.insert(batch.events.end(), bytes, bytes + sizeof at);
        }
    }
    void putString(const char* text)
    {
        batch.events.insert(batch.events.end(), text, text + std::strlen(text) + 1);
    }
    void putSize(std::uint32_t size)
    {
        const char* bytes = reinterpret_cast<const char*>(&size);
        batch.events.insert(batch.events.end(), bytes, bytes + sizeof size);
    }
};

// The worker's handlers may not throw through Expat either: what they throw stops the
// parser and goes to the calling thread after the events before it.
template <class Work> void recording(void* userData, Work work)
{
    auto* worker = static_cast<Worker*>(userData);
    if (worker->batch.failure)
        return;
    try {
        work(worker);
    } catch (...) {
        worker->batch.failure = std::current_exception();
        XML_StopParser(worker->parser, XML_FALSE);
    }
}

void putSkipped(Worker* worker, const QString& name)
{
    worker->put(EventKind::Skipped);
    worker->putString(name.toUtf8().constData());
}

void XMLCALL recordStart(void* userData, const XML_Char* name, const XML_Char** atts)
{
    recording(userData, [&](Worker* worker) {
        // Refused here, the parser stops where it stops on one thread, for the position.
        if (worker->context->latin1Names)
            checkLatin1Names(name, atts);
        if (worker->reports && worker->context->mayLeaveOut && atts[0])
            forEachUndeclaredReference(*worker->context, [worker](const QString& entity) {
                putSkipped(worker, entity);
                return true;
            });
        std::uint32_t count = 0;
        while (atts[count])
            ++count;
        worker->put(EventKind::Start);
        worker->putSize(count);
        worker->putString(name);
        for (std::uint32_t i = 0; i < count; ++i)
            worker->putString(atts[i]);
    });
}

void XMLCALL recordEnd(void* userData, const XML_Char*)
{
    recording(userData, [](Worker* worker) { worker->put(EventKind::End); });
}

// Expat hands text over in pieces; those in a row become one event, as the calling thread
// only gathers them.
void XMLCALL recordText(void* userData, const XML_Char* s, int len)
{
    recording(userData, [&](Worker* worker) {
        std::vector<char>& events = worker->batch.events;
        std::uint32_t size = 0;
        if (worker->lastTextEnd == events.size())
            std::memcpy(&size, events.data() + worker->lastTextSize, sizeof size);
        if (worker->lastTextEnd != events.size()
            || std::uint64_t(size) + std::uint64_t(len) > UINT32_MAX) {
            worker->put(EventKind::Text);
            worker->lastTextSize = events.size();
            worker->putSize(0);
            size = 0;
        }
        events.insert(events.end(), s, s + len);
        size += std::uint32_t(len);
        std::memcpy(events.data() + worker->lastTextSize, &size, sizeof size);
        worker->lastTextEnd = events.size();
    });
}

void XMLCALL recordComment(void* userData, const XML_Char* data)
{
    recording(userData, [&](Worker* worker) {
        worker->put(EventKind::Comment);
        worker->putString(data);
    });
}

void XMLCALL recordInstruction(void* userData, const XML_Char* target, const XML_Char* data)
{
    recording(userData, [&](Worker* worker) {
        if (worker->context->latin1Names)
            checkLatin1Name(target);
        worker->put(EventKind::Instruction);
        worker->putString(target);
        worker->putString(data);
    });
}

// The worker's forms of the handlers that note what a read that reports leaves out.
void XMLCALL recordSkippedOnWorker(void* userData, const XML_Char* name, int isParameterEntity)
{
    recording(userData, [&](Worker* worker) {
        putSkipped(worker,
                   (isParameterEntity ? QStringLiteral("%") : QString()) + QString::fromUtf8(name));
    });
}

int XMLCALL recordExternalOnWorker(XML_Parser parser, const XML_Char*, const XML_Char*,
                                   const XML_Char*, const XML_Char*)
{
    recording(XML_GetUserData(parser), [parser](Worker* worker) {
        const QString name = externalEntityHere(parser);
        if (!name.isNull())
            putSkipped(worker, name);
    });
    return XML_STATUS_OK;
}

// The worker: takes blocks as the calling thread reads them, and gives a batch back for each
// call of the parser. Its calls are those of one thread: a block at a time, or, for a token
// left open across a block, a run of runSize() bytes gathered before the call.
void parseBlocks(Worker* worker)
{
    bool ends = false;
    while (!ends) {
        const int want = runSize(openTokenBytes(worker->parser, worker->fed));
        // Room for one block more than is wanted: blocks come whole.
        auto* buffer = static_cast<char*>(XML_GetBuffer(worker->parser, want + kBlockSize));
        if (!buffer) {
            worker->wellFormed = false; // Expat's error code says out of memory
            return;
        }
        int got = 0;
        bool deviceFailed = false;
        {
            std::unique_lock<std::mutex> lock(worker->mutex);
            while (got < want) {
                worker->toWorker.wait(lock, [worker] {
                    return worker->stop || !worker->input.empty() || worker->inputEnds;
                });
                if (worker->stop) {
                    worker->wellFormed = false;
                    return;
                }
                if (worker->input.empty()) {
                    ends = true;
                    deviceFailed = worker->deviceFailed;
                    break;
                }
                Block& block = worker->input.front();
                std::memcpy(buffer + got, block.bytes.get(), std::size_t(block.size));
                got += block.size;
                worker->freeBlocks.push_back(std::move(block.bytes));
                worker->input.erase(worker->input.begin());
                worker->toReader.notify_one();
                if (want == kBlockSize)
                    break; // one device read, one call
            }
        }
        bool wellFormed =
            got == 0 || XML_ParseBuffer(worker->parser, got, XML_FALSE) != XML_STATUS_ERROR;
        worker->fed += got;
        if (wellFormed && ends && !deviceFailed)
            wellFormed = XML_Parse(worker->parser, nullptr, 0, XML_TRUE) != XML_STATUS_ERROR;
        {
            std::unique_lock<std::mutex> lock(worker->mutex);
            // A batch a block: gathering blocks into batches of 64 KiB of events left the
            // calling thread waiting for each (1.89 times the floor against 1.25, measured
            // side by side on the config-like document).
            worker->toReader.wait(
                lock, [worker] { return worker->stop || worker->output.size() < kBatchesAhead; });
            if (worker->stop) {
                worker->wellFormed = false;
                return;
            }
            Batch done;
            std::swap(done, worker->batch);
            worker->lastTextEnd = SIZE_MAX;
            worker->output.push_back(std::move(done));
            if (!worker->spentEvents.empty()) {
                std::swap(worker->batch.events, worker->spentEvents.back());
                worker->spentEvents.pop_back();
            }
        }
        worker->toReader.notify_one();
        if (!wellFormed) {
            worker->wellFormed = false;
            return;
        }
    }
}

void parseOnWorker(Worker* worker)
{
    std::exception_ptr failure;
    try {
        parseBlocks(worker);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(worker->mutex);
        if (failure) {
            worker->wellFormed = false;
            worker->failure = failure;
        }
        worker->finished = true;
    }
    worker->toReader.notify_all();
}

std::uint32_t sizeAt(const char*& p)
{
    std::uint32_t size;
    std::memcpy(&size, p, sizeof size);
    p += sizeof size;
    return size;
}

const char* stringAt(const char*& p)
{
    const char* text = p;
    p += std::strlen(p) + 1;
    return text;
}

// The batch's events, built as the handlers of a read on one thread build them.
void replay(ReadContext* context, const std::vector<char>& events,
            std::vector<const XML_Char*>& atts)
{
    const char* p = events.data();
    const char* const end = p + events.size();
    while (p < end) {
        const auto kind = EventKind(*p++);
        if (context->reports) {
            std::memcpy(&context->replayedAt, p, sizeof context->replayedAt);
            p += sizeof context->replayedAt;
        }
        switch (kind) {
        case EventKind::Start: {
            const std::uint32_t count = sizeAt(p);
            const char* name = stringAt(p);
            atts.clear();
            for (std::uint32_t i = 0; i < count; ++i)
                atts.push_back(stringAt(p));
            atts.push_back(nullptr);
            startElement(context, name, atts.data());
            break;
        }
        case EventKind::End:
            flushText(context);
            closeElement(context);
            context->currentData = nullptr;
            break;
        case EventKind::Text: {
            const std::uint32_t size = sizeAt(p);
            context->pendingText.append(p, size);
            p += size;
            break;
        }
        case EventKind::Comment: {
            const char* data = stringAt(p);
            const QString text = textFromUtf8(data, std::strlen(data));
            addMarkupNode(context, &context->commentName,
                          [&](TOrnXmlNode* parent) { return new TOrnXmlComment(parent, text); });
            break;
        }
        case EventKind::Instruction: {
            const char* target = stringAt(p);
            const char* data = stringAt(p);
            if (context->instructionName.isNull())
                break; // the worker checked the target
            const QString name = textFromUtf8(target, std::strlen(target));
            const QString instruction = textFromUtf8(data, std::strlen(data));
            addMarkupNode(context, &context->instructionName, [&](TOrnXmlNode* parent) {
                return new TOrnXmlProcessingInstruction(parent, name, instruction);
            });
            break;
        }
        case EventKind::Skipped: {
            const char* name = stringAt(p);
            recordSkipped(context, QString::fromUtf8(name));
            break;
        }
        }
    }
}

// Whether the rest of this read may go to a worker: a read that builds a tree, past the
// threshold, once the document element has started (the declaration, the document type and
// with them the decoder and the entities declared are settled by then).
bool mayHandOver(const ReadContext& context, QIODevice& device, qint64 fed, qint64 threshold)
{
    return context.build && !context.failure && !context.open.empty() && fed >= threshold
           && (device.isSequential() || device.bytesAvailable() >= threshold)
           && readerThreadsWanted();
}

// The rest of feedParser() with the parser on a worker. False when no thread could be
// started: the read then goes on as it was.
bool feedThreaded(ReadContext& context, QIODevice& device, qint64 fed, bool failStart, Feed* feed)
{
    Worker worker;
    worker.parser = context.parser;
    worker.fed = fed;
    worker.context = &context;
    worker.reports = context.reports;
    std::vector<Batch> taken;
    std::thread thread;
    try {
        worker.input.reserve(kBlocksAhead);
        worker.freeBlocks.reserve(kBlocksAhead);
        worker.output.reserve(kBatchesAhead);
        worker.spentEvents.reserve(kBatchesAhead);
        taken.reserve(kBatchesAhead);
        if (failStart)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        thread = std::thread(parseOnWorker, &worker);
    } catch (...) {
        return false; // out of memory, or no thread to be had
    }
    // The thread waits for its first block, which the lock hands over with these.
    XML_SetUserData(context.parser, &worker);
    XML_SetElementHandler(context.parser, recordStart, recordEnd);
    XML_SetCharacterDataHandler(context.parser, recordText);
    XML_SetSkippedEntityHandler(context.parser, context.reports ? recordSkippedOnWorker : nullptr);
    if (context.reports)
        XML_SetExternalEntityRefHandler(context.parser, recordExternalOnWorker);
    // Called from the prolog only, but they would take the worker for the context.
    XML_SetEntityDeclHandler(context.parser, nullptr);
    XML_SetNotStandaloneHandler(context.parser, nullptr);
    XML_SetXmlDeclHandler(context.parser, nullptr);
    if (!context.commentName.isNull())
        XML_SetCommentHandler(context.parser, recordComment);
    if (!context.instructionName.isNull() || context.decodesDeclared)
        XML_SetProcessingInstructionHandler(context.parser, recordInstruction);

    std::vector<const XML_Char*> atts;
    std::exception_ptr deviceThrew;
    bool more = true;

    std::unique_lock<std::mutex> lock(worker.mutex);
    const auto stopWorker = [&worker] {
        worker.stop = true;
        worker.toWorker.notify_one();
        worker.toReader.notify_all();
    };
    try {
        while (true) {

            if (more && !worker.stop && int(worker.input.size()) < kBlocksAhead) {
                std::unique_ptr<char[]> bytes;
                if (!worker.freeBlocks.empty()) {
                    bytes = std::move(worker.freeBlocks.back());
                    worker.freeBlocks.pop_back();
                }
                lock.unlock();
                if (!bytes)
                    bytes.reset(new char[kBlockSize]);
                int got = 0;
                try {
                    more = readRun(device, bytes.get(), kBlockSize, &got, feed);
                } catch (...) {
                    // Not the parser's: it leaves the read as it does on one thread, once
                    // the worker has stopped.
                    deviceThrew = std::current_exception();
                    more = false;
                }
                lock.lock();
                if (deviceThrew) {
                    stopWorker();
                } else {
                    if (got > 0)
                        worker.input.push_back({std::move(bytes), got});
                    else
                        worker.freeBlocks.push_back(std::move(bytes));
                    if (!more) {
                        worker.inputEnds = true;
                        worker.deviceFailed = feed->deviceFailed;
                    }
                    worker.toWorker.notify_one();
                }
                if (worker.output.empty() && !worker.finished)
                    continue; // read on while the parser is busy
            }
            worker.toReader.wait(lock, [&] {
                return !worker.output.empty() || worker.finished
                       || (more && !worker.stop && int(worker.input.size()) < kBlocksAhead);
            });
            if (worker.output.empty()) {
                if (worker.finished)
                    break;
                continue;
            }
            std::swap(taken, worker.output);
            worker.toReader.notify_all(); // room for the worker's next batches
            lock.unlock();
            context.replaying = true;
            for (Batch& batch : taken) {
                if (context.failure)
                    break;
                try {
                    replay(&context, batch.events, atts);
                } catch (...) {
                    // Where the event starts: the parser stopped at its end on one thread.
                    // Only running out of memory and a caller's addChild fail here.
                    context.failure = std::current_exception();
                    context.failedAt = context.replayedAt;
                }
                if (!context.failure && batch.failure)
                    context.failure = batch.failure;
            }
            context.replaying = false;
            lock.lock();
            for (Batch& batch : taken) {
                if (worker.spentEvents.size() == kBatchesAhead)
                    break;
                batch.events.clear();
                worker.spentEvents.push_back(std::move(batch.events));
            }
            taken.clear();
            // Stopped as a handler's failure stops the parser on one thread.
            if (context.failure && !worker.stop)
                stopWorker();
        }
    } catch (...) {
        // Out of memory on this side, between two batches.
        if (!context.failure)
            context.failure = std::current_exception();
        if (!lock.owns_lock())
            lock.lock();
        stopWorker();
    }
    if (!worker.finished)
        worker.toReader.wait(lock, [&worker] { return worker.finished; });
    if (!context.failure && worker.failure)
        context.failure = worker.failure;
    if (!worker.wellFormed || context.failure)
        feed->wellFormed = false;
    lock.unlock();
    thread.join();
    XML_SetUserData(context.parser, &context);
    if (deviceThrew)
        std::rethrow_exception(deviceThrew);
    return true;
}

// Hands the device to the parser as it arrives. Nothing is read after the first error: the
// rest of an endless device (/dev/zero, a pipe from yes) would otherwise be read for
// ever. Expat's own buffer takes the reads, so no block is copied on the way.
Feed feedParser(ReadContext& context, QIODevice& device)
{
    Feed feed;
    feed.deviceFailed = !device.isReadable();
    qint64 fed = 0;
    bool more = !feed.deviceFailed;
    const ThreadSettings threads = threadSettings();
    bool handOver = true;
    while (more) {
        const int want = runSize(openTokenBytes(context.parser, fed));
        auto* buffer = static_cast<char*>(XML_GetBuffer(context.parser, want));
        if (!buffer) {
            feed.wellFormed = false; // Expat's error code says out of memory
            return feed;
        }
        int got = 0;
        more = readRun(device, buffer, want, &got, &feed);
        if (fed == 0)
            more = readFirstBytes(context, device, buffer, want, &got, &feed, more);
        if (got > 0 && XML_ParseBuffer(context.parser, got, XML_FALSE) == XML_STATUS_ERROR) {
            feed.wellFormed = false;
            return feed;
        }
        fed += got;
        if (more && handOver && mayHandOver(context, device, fed, threads.threshold)) {
            // Tried once: a thread that could not be started leaves the read on this one.
            handOver = false;
            if (feedThreaded(context, device, fed, threads.failStart, &feed))
                return feed;
        }
    }
    if (!feed.deviceFailed && XML_Parse(context.parser, nullptr, 0, XML_TRUE) == XML_STATUS_ERROR)
        feed.wellFormed = false;
    return feed;
}

// The bytes at the parser's error position, up to the first that ends a name, as UTF-8;
// null when they are not (a document in UTF-16, say) or when nothing ends them.
QString nameAtError(XML_Parser parser, const char* ends)
{
    int offset = 0;
    int size = 0;
    const char* buffer = XML_GetInputContext(parser, &offset, &size);
    if (!buffer || offset < 0 || offset >= size)
        return QString();
    const char* name = buffer + offset;
    const int available = std::min(size - offset, 1024);
    int length = 0;
    while (length < available && !std::strchr(ends, name[length]))
        ++length;
    if (length == 0 || length == available || name[length] == '\0')
        return QString();
    const QByteArray bytes(name, length);
    const QString text = QString::fromUtf8(bytes);
    return text.toUtf8() == bytes ? text : QString();
}

QString positionText(const ReadContext::Start& start)
{
    return QStringLiteral("line %1, column %2")
        .arg(clampedPosition(start.line))
        .arg(clampedPosition(start.column) + 1);
}

// Expat's message, with what it leaves out where a reader of it would look next: which tag
// is open, which entity is missing. Asked before the open elements are closed.
QString parseErrorMessage(const ReadContext& context)
{
    const XML_Error code = XML_GetErrorCode(context.parser);
    if (code == XML_ERROR_UNKNOWN_ENCODING && !context.handledEncoding.isNull())
        return QStringLiteral("unsupported encoding '%1'")
            .arg(QString::fromUtf8(context.handledEncoding));
    QString message = QString::fromUtf8(XML_ErrorString(code));
    if (code == XML_ERROR_TAG_MISMATCH) {
        QString name;
        ReadContext::Start start{0, 0};
        if (!context.open.empty()) {
            name = OrnXmlTreeAccess::elementName(context.open.back().element);
            start = context.open.back().start;
        } else if (!context.checked.empty()) {
            name = QString::fromUtf8(context.checked.back().name);
            start = context.checked.back().start;
        }
        if (!name.isNull()) {
            message +=
                QStringLiteral(": expected </%1> (opened at %2)").arg(name, positionText(start));
            const QString found = nameAtError(context.parser, " \t\r\n>");
            if (!found.isNull())
                message += QStringLiteral(", found </%1>").arg(found);
        }
    } else if (code == XML_ERROR_UNDEFINED_ENTITY) {
        forEachUndeclaredReference(context, [&message](const QString& name) {
            message += QStringLiteral(": &%1;").arg(name);
            return false;
        });
    }
    return message;
}

// Why the read failed, in the order of cause: a device that failed is the cause of
// whatever the parser then says about the truncated input.
QString failureMessage(const ReadContext& context, QIODevice& device, const Feed& feed,
                       const QString& parseError)
{
    if (!device.isReadable())
        return QStringLiteral("device not open for reading");
    if (feed.deviceFailed)
        return device.errorString().isEmpty() ? QStringLiteral("read error") : device.errorString();
    QString message = parseError;
    // The commonest cause of a document that is not UTF-8, the read cannot see.
    if (!context.decodesDeclared && !context.declaredEncoding.isNull()
        && context.declaredEncoding.compare("UTF-8", Qt::CaseInsensitive) != 0)
        message += QStringLiteral(" (the document declares encoding '%1'; it was read as UTF-8)")
                       .arg(QString::fromUtf8(context.declaredEncoding));
    if (!context.decodesDeclared && context.unreadableEncoding)
        message += QStringLiteral(" (the document is in %1, an unsupported encoding)")
                       .arg(QLatin1String(context.unreadableEncoding));
    return message;
}

bool parseDevice(TOrnXmlNode* node, QIODevice& device, TOrnXmlNode::ReadOptions options,
                 OrnXmlRead::Work work, OrnXmlRead::Report* report)
{
    ReadContext context(node);
    context.build = work == OrnXmlRead::Work::Build;
    context.reports = report != nullptr;
    context.decodesDeclared = options.testFlag(TOrnXmlNode::DecodeDeclaredEncoding);
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(createParser(context, options));

    const Feed feed = feedParser(context, device);
    const bool failed = feed.deviceFailed || !feed.wellFormed;
    const QString parseError =
        report && failed && !context.failure ? parseErrorMessage(context) : QString();

    // Elements left open by an error keep what they were given up to it.
    try {
        if (!context.failure)
            flushText(&context);
    } catch (...) {
        context.failure = std::current_exception();
    }
    closeOpenElements(&context);

    if (!report) {
        if (context.failure)
            std::rethrow_exception(context.failure);
        return !failed;
    }
    report->skippedEntities = context.skippedEntities;
    if (failed || context.failure) {
        report->message = failureMessage(context, device, feed, parseError);
        const ReadContext::Start at = context.failedAt.value_or(ReadContext::Start{
            XML_GetCurrentLineNumber(context.parser), XML_GetCurrentColumnNumber(context.parser)});
        report->line = clampedPosition(at.line);
        report->column = clampedPosition(at.column) + 1;
    }
    if (context.failure)
        std::rethrow_exception(context.failure);
    return !failed;
}

} // namespace

namespace OrnXmlRead {

// Out of memory, a text that a QString cannot hold, or a refused name ends the read with the
// tree as built so far. Anything else a caller's addChild threw goes on to the caller once
// the parser is freed.
bool readDevice(TOrnXmlNode* node, QIODevice& device, TOrnXmlNode::ReadOptions options, Work work,
                Report* report)
{
    // Whatever else a loss-free load keeps, the reader itself keeps what the three do.
    if (options.testFlag(TOrnXmlNode::PreserveFormatting))
        options |= TOrnXmlNode::KeepComments | TOrnXmlNode::KeepProcessingInstructions
                   | TOrnXmlNode::DecodeDeclaredEncoding;
    try {
        return parseDevice(node, device, options, work, report);
    } catch (const std::bad_alloc&) {
        if (report)
            report->message = QStringLiteral("out of memory");
    } catch (const TextTooLong&) {
        if (report)
            report->message = QStringLiteral("text or value too long for a QString");
    } catch (const Refusal& refused) {
        if (report)
            report->message = refused.message;
    }
    return false;
}

} // namespace OrnXmlRead

namespace {

// A read that reports nothing asks the parser for no message and no position.
bool readQuietly(TOrnXmlNode* node, QIODevice& device,
                 TOrnXmlNode::ReadOptions options = TOrnXmlNode::DefaultRead)
{
    return OrnXmlRead::readDevice(node, device, options, OrnXmlRead::Work::Build, nullptr);
}

} // namespace

// The shared null node stands for "no node" in every tree of the process: nothing is
// read into it, and the device is left as it was.
bool TOrnXmlNode::read(QIODevice& device)
{
    if (this == &TOrnXmlNode::null)
        return false;
    return readQuietly(this, device);
}

bool TOrnXmlNode::read(QIODevice& device, QString* errorMessage, int* errorLine, int* errorColumn)
{
    return read(device, DefaultRead, errorMessage, errorLine, errorColumn);
}

bool TOrnXmlNode::read(QIODevice& device, ReadOptions options, QString* errorMessage,
                       int* errorLine, int* errorColumn)
{
    OrnXmlRead::Report report;
    if (this == &TOrnXmlNode::null)
        report.message = QStringLiteral("cannot read into the null node");
    const bool ok =
        this != &TOrnXmlNode::null
        && OrnXmlRead::readDevice(this, device, options, OrnXmlRead::Work::Build, &report);
    if (!ok) {
        if (errorMessage)
            *errorMessage = report.message;
        if (errorLine)
            *errorLine = report.line;
        if (errorColumn)
            *errorColumn = report.column;
    }
    return ok;
}

bool TOrnXmlNode::readerThreadsEnabled()
{
    return readerThreadsWanted();
}

void TOrnXmlNode::setReaderThreadsEnabled(bool enabled)
{
    gReaderThreads.store(enabled ? 1 : 0, std::memory_order_relaxed);
}

bool TOrnXmlNode::read(QTextStream& stream)
{
    return read(stream, DefaultRead);
}

bool TOrnXmlNode::read(QTextStream& stream, ReadOptions options)
{
    if (this == &TOrnXmlNode::null)
        return false;
    if (QIODevice* device = stream.device())
        return readQuietly(this, *device, options);
    if (stream.string()) {
        // The string's characters are decoded already, and go to the parser as UTF-8.
        QByteArray bytes = stream.readAll().toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        if (options.testFlag(PreserveFormatting))
            options |= KeepComments | KeepProcessingInstructions;
        options &= ~ReadOptions(DecodeDeclaredEncoding | PreserveFormatting);
        return readQuietly(this, buffer, options);
    }
    return false;
}
