// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QTextStream>

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "io/encoding_p.h"
#include "io/readcache_p.h"
#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tornxmlprocessinginstruction.h"
#include "tree/treeaccess_p.h"

namespace {

constexpr int kBlockSize = 8192;

using OrnXmlRead::textFromUtf8;
using OrnXmlRead::TextTooLong;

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
    struct Open
    {
        TOrnXmlElement* element;
        std::size_t firstChild;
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

    explicit ReadContext(TOrnXmlNode* node) : current(node), root(node) {}
};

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
        const auto first = context->children.cbegin() + std::ptrdiff_t(open.firstChild);
        QList<TOrnXmlNode*>& children = OrnXmlTreeAccess::children(open.element);
        children = QList<TOrnXmlNode*>(first, context->children.cend());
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

void startElement(ReadContext* context, const XML_Char* name, const XML_Char** atts)
{
    flushText(context);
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
    context->open.push_back({element, context->children.size()});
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
        const QString name = textFromUtf8(target, std::strlen(target));
        const QString instruction = textFromUtf8(data, std::strlen(data));
        addMarkupNode(context, &context->instructionName, [&](TOrnXmlNode* parent) {
            return new TOrnXmlProcessingInstruction(parent, name, instruction);
        });
    });
}

void XMLCALL readXmlDeclaration(void* userData, const XML_Char*, const XML_Char* encoding, int)
{
    guarded(userData, [&](ReadContext* context) {
        if (encoding)
            context->declaredEncoding = QByteArray(encoding);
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

struct ParseError
{
    QString message;
    int line = 0;
    int column = 0;
};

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

bool parseDevice(TOrnXmlNode* node, QIODevice& device, ParseError* error,
                 TOrnXmlNode::ReadOptions options)
{
    ReadContext context(node);
    // Without an encoding of its own the parser takes the one the document declares.
    const bool declared = options.testFlag(TOrnXmlNode::DecodeDeclaredEncoding);
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(
        XML_ParserCreate(declared ? nullptr : "utf-8"));
    if (!parser)
        throw std::bad_alloc();
    context.parser = parser.get();
    XML_SetUserData(context.parser, &context);
    XML_SetElementHandler(context.parser, readStartElement, readEndElement);
    XML_SetCharacterDataHandler(context.parser, readCharacterData);
    if (declared)
        XML_SetUnknownEncodingHandler(context.parser, describeEncoding, &context);
    else if (error)
        XML_SetXmlDeclHandler(context.parser, readXmlDeclaration);
    if (options.testFlag(TOrnXmlNode::KeepComments)) {
        context.commentName = QStringLiteral("__comment__");
        context.caches.names.enter("__comment__", &context.commentName);
        XML_SetCommentHandler(context.parser, readComment);
    }
    if (options.testFlag(TOrnXmlNode::KeepProcessingInstructions)) {
        context.instructionName = QStringLiteral("__pi__");
        context.caches.names.enter("__pi__", &context.instructionName);
        XML_SetProcessingInstructionHandler(context.parser, readProcessingInstruction);
    }

    bool wellFormed = true;
    bool deviceFailed = !device.isReadable();
    bool atEnd = false;
    qint64 fed = 0;
    // Qt warns that a device producing data only in answer to read() (a pipe on
    // standard input, say) may claim atEnd() before anything was read; on a sequential
    // device the end is therefore the read that yields nothing.
    const bool sequential = device.isSequential();
    // Nothing is read after the first error: the rest of an endless device (/dev/zero,
    // a pipe from yes) would otherwise be read for ever. Expat's own buffer takes the
    // reads, so no block is copied on the way.
    while (wellFormed && !deviceFailed && !atEnd) {
        const int want = runSize(openTokenBytes(context.parser, fed));
        auto* buffer = static_cast<char*>(XML_GetBuffer(context.parser, want));
        if (!buffer) {
            wellFormed = false; // Expat's error code says out of memory
            break;
        }
        int got = 0;
        do {
            const bool claimsEnd = device.atEnd();
            if (claimsEnd && !sequential) {
                atEnd = true;
                break;
            }
            const qint64 count = device.read(buffer + got, std::min(kBlockSize, want - got));
            if (claimsEnd && count <= 0) {
                atEnd = true; // reading past the end of a closed socket or process gives -1
                break;
            }
            if (count < 0) {
                // A failing read ends the input; its count never reaches the parser.
                deviceFailed = true;
                break;
            }
            got += int(count);
        } while (want > kBlockSize && got < want);
        if (got > 0 && XML_ParseBuffer(context.parser, got, XML_FALSE) == XML_STATUS_ERROR)
            wellFormed = false;
        fed += got;
    }
    if (wellFormed && !deviceFailed
        && XML_Parse(context.parser, nullptr, 0, XML_TRUE) == XML_STATUS_ERROR)
        wellFormed = false;
    // Elements left open by an error keep what they were given up to it.
    try {
        if (!context.failure)
            flushText(&context);
    } catch (...) {
        context.failure = std::current_exception();
    }
    closeOpenElements(&context);

    if (error && (deviceFailed || !wellFormed || context.failure)) {
        // A failed device is the cause of whatever the parser then says about the
        // truncated input, so it is what the caller is told.
        if (!device.isReadable())
            error->message = QStringLiteral("device not open for reading");
        else if (deviceFailed)
            error->message = device.errorString().isEmpty() ? QStringLiteral("read error")
                                                            : device.errorString();
        else if (XML_GetErrorCode(context.parser) == XML_ERROR_UNKNOWN_ENCODING
                 && !context.handledEncoding.isNull())
            error->message = QStringLiteral("unsupported encoding '%1'")
                                 .arg(QString::fromUtf8(context.handledEncoding));
        else
            error->message = QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(context.parser)));
        // The commonest cause of a document that is not UTF-8, the read cannot see.
        if (!deviceFailed && !declared && !context.declaredEncoding.isNull()
            && context.declaredEncoding.compare("UTF-8", Qt::CaseInsensitive) != 0)
            error->message += QStringLiteral(" (the document declares encoding '%1'; it was read "
                                             "as UTF-8)")
                                  .arg(QString::fromUtf8(context.declaredEncoding));
        error->line = clampedPosition(XML_GetCurrentLineNumber(context.parser));
        error->column = clampedPosition(XML_GetCurrentColumnNumber(context.parser));
    }
    if (context.failure)
        std::rethrow_exception(context.failure);
    return wellFormed && !deviceFailed;
}

// Out of memory, or a text that a QString cannot hold, ends the read with the tree as
// built so far. Anything else a caller's addChild threw goes on to the caller once the
// parser is freed.
bool readDocument(TOrnXmlNode* node, QIODevice& device, ParseError* error,
                  TOrnXmlNode::ReadOptions options = TOrnXmlNode::DefaultRead)
{
    try {
        return parseDevice(node, device, error, options);
    } catch (const std::bad_alloc&) {
        if (error)
            error->message = QStringLiteral("out of memory");
    } catch (const TextTooLong&) {
        if (error)
            error->message = QStringLiteral("text or value too long for a QString");
    }
    return false;
}

} // namespace

// The shared null node stands for "no node" in every tree of the process: nothing is
// read into it, and the device is left as it was.
bool TOrnXmlNode::read(QIODevice& device)
{
    if (this == &TOrnXmlNode::null)
        return false;
    return readDocument(this, device, nullptr);
}

bool TOrnXmlNode::read(QIODevice& device, QString* errorMessage, int* errorLine, int* errorColumn)
{
    return read(device, DefaultRead, errorMessage, errorLine, errorColumn);
}

bool TOrnXmlNode::read(QIODevice& device, ReadOptions options, QString* errorMessage,
                       int* errorLine, int* errorColumn)
{
    ParseError error;
    if (this == &TOrnXmlNode::null)
        error.message = QStringLiteral("cannot read into the null node");
    const bool ok = this != &TOrnXmlNode::null && readDocument(this, device, &error, options);
    if (!ok) {
        if (errorMessage)
            *errorMessage = error.message;
        if (errorLine)
            *errorLine = error.line;
        if (errorColumn)
            *errorColumn = error.column;
    }
    return ok;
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
        return readDocument(this, *device, nullptr, options);
    if (stream.string()) {
        // The string's characters are decoded already, and go to the parser as UTF-8.
        QByteArray bytes = stream.readAll().toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        options.setFlag(DecodeDeclaredEncoding, false);
        return readDocument(this, buffer, nullptr, options);
    }
    return false;
}
