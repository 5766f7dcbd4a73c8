#include <QBuffer>
#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QTextStream>

#include <expat.h>

#include <cstring>
#include <string>

#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tree/treeaccess_p.h"

namespace {

constexpr int kBlockSize = 8192;

struct ReadContext
{
    XML_Parser parser = nullptr;
    TOrnXmlNode* current = nullptr;
    TOrnXmlData* currentData = nullptr;

    // Expat hands a run of text over in pieces (at every line end, reference and
    // block boundary). The pieces are gathered as bytes and converted once when the
    // run ends; the data node is created at that moment, which gives its parent the
    // same child order as creating it at the first piece would.
    std::string pendingText;
    bool textPending = false;

    // Names repeat heavily in a document; one shared QString per distinct name costs
    // one conversion and lets every element and attribute of that name share it.
    QHash<QByteArray, QString> names;
};

// QString::fromUtf8 drops a leading byte-order mark, but inside a document U+FEFF
// is a character like any other: a text or value that starts with it keeps it.
QString textFromUtf8(const char* utf8, qsizetype size)
{
    QString text;
    while (size >= 3 && std::memcmp(utf8, "\xEF\xBB\xBF", 3) == 0) {
        text.append(QChar(0xFEFF));
        utf8 += 3;
        size -= 3;
    }
    return text + QString::fromUtf8(utf8, int(size));
}

QString sharedName(ReadContext* context, const char* utf8)
{
    const QByteArray key = QByteArray::fromRawData(utf8, int(qstrlen(utf8)));
    auto it = context->names.constFind(key);
    if (it != context->names.constEnd())
        return it.value();
    const QString name = QString::fromUtf8(key.constData(), key.size());
    context->names.insert(QByteArray(key.constData(), key.size()), name);
    return name;
}

void flushText(ReadContext* context)
{
    if (!context->textPending)
        return;
    const QString text =
        textFromUtf8(context->pendingText.data(), qsizetype(context->pendingText.size()));
    if (context->currentData)
        context->currentData->append(text);
    else
        context->currentData = new TOrnXmlData(context->current, text);
    context->pendingText.clear();
    context->textPending = false;
}

void XMLCALL readStartElement(void* userData, const XML_Char* name, const XML_Char** atts)
{
    auto* context = static_cast<ReadContext*>(userData);
    flushText(context);
    auto* element = new TOrnXmlElement(context->current, sharedName(context, name));
    for (const XML_Char** att = atts; att[0]; att += 2)
        element->setAttribute(sharedName(context, att[0]),
                              textFromUtf8(att[1], qsizetype(qstrlen(att[1]))));
    context->current = element;
    context->currentData = nullptr;
}

void XMLCALL readEndElement(void* userData, const XML_Char*)
{
    auto* context = static_cast<ReadContext*>(userData);
    flushText(context);
    context->current = context->current->parent();
    context->currentData = nullptr;
}

void XMLCALL readCharacterData(void* userData, const XML_Char* s, int len)
{
    auto* context = static_cast<ReadContext*>(userData);
    context->pendingText.append(s, size_t(len));
    context->textPending = true;
}

struct ParseError
{
    QString message;
    int line = 0;
    int column = 0;
};

bool readDocument(TOrnXmlNode* node, QIODevice& device, ParseError* error)
{
    ReadContext context;
    context.parser = XML_ParserCreate("utf-8");
    if (!context.parser) {
        if (error)
            error->message = QStringLiteral("out of memory");
        return false;
    }
    context.current = node;
    XML_SetUserData(context.parser, &context);
    XML_SetElementHandler(context.parser, readStartElement, readEndElement);
    XML_SetCharacterDataHandler(context.parser, readCharacterData);

    bool wellFormed = true;
    bool deviceFailed = !device.isReadable();
    char buffer[kBlockSize];
    // Qt warns that a device producing data only in answer to read() (a pipe on
    // standard input, say) may claim atEnd() before anything was read; on a sequential
    // device the end is therefore the read that yields nothing.
    const bool sequential = device.isSequential();
    while (!deviceFailed) {
        const bool claimsEnd = device.atEnd();
        if (claimsEnd && !sequential)
            break;
        const qint64 count = device.read(buffer, kBlockSize);
        if (claimsEnd && count <= 0)
            break; // reading past the end of a closed socket or process gives -1 too
        if (count < 0) {
            // A failing read ends the input; its count never reaches the parser.
            deviceFailed = true;
            break;
        }
        // Reading on to the end of the device is what callers of a sequential device
        // expect, but the parser gets nothing after an error: a further XML_Parse
        // moves its buffer and loses the position of the error.
        if (wellFormed
            && XML_Parse(context.parser, buffer, int(count), XML_FALSE) == XML_STATUS_ERROR)
            wellFormed = false;
    }
    if (wellFormed && XML_Parse(context.parser, buffer, 0, XML_TRUE) == XML_STATUS_ERROR)
        wellFormed = false;
    flushText(&context);

    if (error && (deviceFailed || !wellFormed)) {
        // A failed device is the cause of whatever the parser then says about the
        // truncated input, so it is what the caller is told.
        if (!device.isReadable())
            error->message = QStringLiteral("device not open for reading");
        else if (deviceFailed)
            error->message = device.errorString().isEmpty() ? QStringLiteral("read error")
                                                            : device.errorString();
        else
            error->message = QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(context.parser)));
        error->line = int(XML_GetCurrentLineNumber(context.parser));
        error->column = int(XML_GetCurrentColumnNumber(context.parser));
    }
    XML_ParserFree(context.parser);
    return wellFormed && !deviceFailed;
}

} // namespace

bool TOrnXmlNode::read(QIODevice& device)
{
    return readDocument(this, device, nullptr);
}

bool TOrnXmlNode::read(QIODevice& device, QString* errorMessage, int* errorLine, int* errorColumn)
{
    ParseError error;
    const bool ok = readDocument(this, device, &error);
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
    if (QIODevice* device = stream.device())
        return read(*device);
    if (stream.string()) {
        QByteArray bytes = stream.readAll().toUtf8();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return read(buffer);
    }
    return false;
}
