#include "io/writer_p.h"

#include <QIODevice>
#include <QTextStream>

#include <cstring>
#include <typeinfo>
#include <vector>

#include "compat_p.h"
#include "tornxmldata.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tree/treeaccess_p.h"

namespace {

constexpr std::size_t kFlushSize = 64 * 1024;
constexpr char kDeclaration[] = "<?xml version='1.0' encoding='utf-8' ?>\n";

enum class Kind { Plain, Element, Data, Foreign };

// Only the library's own classes are written by the walk: a subclass may override
// output(), and it is called through the virtual call.
Kind kindOf(TOrnXmlNode* node)
{
    const std::type_info& type = typeid(*node);
    if (type == typeid(TOrnXmlElement))
        return Kind::Element;
    if (type == typeid(TOrnXmlData))
        return Kind::Data;
    if (type == typeid(TOrnXmlNode))
        return Kind::Plain;
    return Kind::Foreign;
}

} // namespace

OrnXmlWriter::OrnXmlWriter(QTextStream& stream) : mStream(&stream) {}

OrnXmlWriter::OrnXmlWriter(QIODevice& device) : mDevice(&device) {}

OrnXmlWriter::~OrnXmlWriter()
{
    flush();
}

bool OrnXmlWriter::flush()
{
    if (mSize > 0) {
        if (mStream) {
            *mStream << QLatin1String(mBuffer.get(), OrnXmlLatin1Size(mSize));
        } else if (mDevice->write(mBuffer.get(), qint64(mSize)) != qint64(mSize)) {
            mOk = false;
        }
        mSize = 0;
    }
    return mOk;
}

char* OrnXmlWriter::reserve(std::size_t bytes)
{
    if (mSize + bytes > mCapacity) {
        flush();
        if (bytes > mCapacity) {
            mCapacity = bytes > kFlushSize ? bytes : kFlushSize;
            mBuffer.reset(new char[mCapacity]);
        }
    }
    return mBuffer.get() + mSize;
}

void OrnXmlWriter::appendAscii(const char* text, std::size_t length)
{
    std::memcpy(reserve(length), text, length);
    mSize += length;
}

namespace {

struct EscapeTable
{
    const char* replacement[0x80] = {};
};

// Beyond the predefined entities, characters that a parser would not give back as
// they were are written as character references: a line feed, carriage return or tab
// in an attribute value is normalised to a space when read, and a carriage return in
// text to a line feed. Without these a tree written and read again loses them.
constexpr EscapeTable makeTable(bool attribute)
{
    EscapeTable table{};
    table.replacement[int('&')] = "&amp;";
    table.replacement[int('<')] = "&lt;";
    table.replacement[int('\r')] = "&#13;";
    if (attribute) {
        table.replacement[int('"')] = "&quot;";
        table.replacement[int('\n')] = "&#10;";
        table.replacement[int('\t')] = "&#9;";
    } else {
        table.replacement[int('>')] = "&gt;";
    }
    return table;
}

// Built at compile time: the library does no work of its own when it is loaded.
constexpr EscapeTable kNoEscapes{};
constexpr EscapeTable kTextEscapes = makeTable(false);
constexpr EscapeTable kAttributeEscapes = makeTable(true);

} // namespace

void OrnXmlWriter::append(const QString& text, Escape escape)
{
    // Worst case per UTF-16 unit: "&quot;" (6 bytes); a surrogate pair gives 4 bytes
    // for two units, a lone surrogate at most 3.
    const qsizetype length = text.size();
    if (length == 0)
        return;
    const EscapeTable& table = escape == Escape::Text        ? kTextEscapes
                               : escape == Escape::Attribute ? kAttributeEscapes
                                                             : kNoEscapes;
    char* out = reserve(std::size_t(length) * 6);
    char* const start = out;
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = p + length;
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            if (const char* replacement = table.replacement[c]) {
                const std::size_t n = std::strlen(replacement);
                std::memcpy(out, replacement, n);
                out += n;
            } else {
                *out++ = char(c);
            }
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            const char32_t u = QChar::surrogateToUcs4(c, *p++);
            *out++ = char(0xF0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3F));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate has no UTF-8 form; write what QString::toUtf8 writes.
            const QByteArray replacement = QString(QChar(c)).toUtf8();
            std::memcpy(out, replacement.constData(), std::size_t(replacement.size()));
            out += replacement.size();
        } else {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    mSize += std::size_t(out - start);
}

void OrnXmlWriter::writeDeclaration()
{
    appendAscii(kDeclaration, sizeof kDeclaration - 1);
}

void OrnXmlWriter::openTag(const TOrnXmlElement* element, const QString& name)
{
    appendAscii("<", 1);
    append(name, Escape::None);
    const QMap<QString, QString>& attributes = OrnXmlTreeAccess::attributes(element);
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        appendAscii(" ", 1);
        append(it.key(), Escape::None);
        appendAscii("=\"", 2);
        append(it.value(), Escape::Attribute);
        appendAscii("\"", 1);
    }
    appendAscii(">", 1);
}

void OrnXmlWriter::closeTag(const QString& name)
{
    appendAscii("</", 2);
    append(name, Escape::None);
    appendAscii(">", 1);
}

void OrnXmlWriter::writeForeign(TOrnXmlNode* node)
{
    flush();
    if (mStream) {
        node->output(*mStream);
        return;
    }
    if (!mDeviceStream) {
        mDeviceStream.reset(new QTextStream(mDevice));
        OrnXmlSetLatin1(*mDeviceStream);
    }
    node->output(*mDeviceStream);
    mDeviceStream->flush();
    // The subclass's bytes went through the stream, so the device's refusal shows there.
    if (mDeviceStream->status() != QTextStream::Ok)
        mOk = false;
}

void OrnXmlWriter::walk(TOrnXmlNode* root, const QString* closeName)
{
    // One frame per open node: its children and how far they are written. The frame
    // of an element closes its tag when its children are done.
    struct Frame
    {
        const QList<TOrnXmlNode*>* children;
        qsizetype next;
        const QString* closeName;
    };
    std::vector<Frame> stack;
    stack.push_back({&OrnXmlTreeAccess::children(root), 0, closeName});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children->size()) {
            if (frame.closeName)
                closeTag(*frame.closeName);
            stack.pop_back();
            continue;
        }
        TOrnXmlNode* child = frame.children->at(frame.next++);
        if (!child)
            continue;
        switch (kindOf(child)) {
        case Kind::Element: {
            auto* element = static_cast<TOrnXmlElement*>(child);
            const QString& name = OrnXmlTreeAccess::elementName(element);
            openTag(element, name);
            stack.push_back({&OrnXmlTreeAccess::children(element), 0, &name});
            break;
        }
        case Kind::Data:
            writeData(static_cast<TOrnXmlData*>(child));
            break;
        case Kind::Plain:
            stack.push_back({&OrnXmlTreeAccess::children(child), 0, nullptr});
            break;
        case Kind::Foreign:
            writeForeign(child);
            break;
        }
    }
}

void OrnXmlWriter::writeChildren(TOrnXmlNode* node)
{
    walk(node, nullptr);
}

void OrnXmlWriter::writeElement(TOrnXmlElement* element)
{
    // Reached through output(), possibly of a subclass: its name() is what it is called.
    const QString name = element->name();
    openTag(element, name);
    walk(element, &name);
}

void OrnXmlWriter::writeData(TOrnXmlData* data)
{
    append(OrnXmlTreeAccess::text(data), Escape::Text);
}

void OrnXmlWriter::writeNode(TOrnXmlNode* node)
{
    switch (kindOf(node)) {
    case Kind::Element:
        writeElement(static_cast<TOrnXmlElement*>(node));
        break;
    case Kind::Data:
        writeData(static_cast<TOrnXmlData*>(node));
        break;
    case Kind::Plain:
        writeChildren(node);
        break;
    case Kind::Foreign:
        writeForeign(node);
        break;
    }
}

bool TOrnXmlNode::write(QTextStream& stream)
{
    {
        OrnXmlWriter writer(stream);
        writer.writeDeclaration();
    }
    return output(stream);
}

bool TOrnXmlNode::write(QIODevice& device)
{
    OrnXmlWriter writer(device);
    writer.writeDeclaration();
    writer.writeNode(this);
    return writer.flush();
}

bool TOrnXmlNode::output(QTextStream& stream)
{
    OrnXmlWriter(stream).writeChildren(this);
    return true;
}

bool TOrnXmlElement::output(QTextStream& stream)
{
    OrnXmlWriter(stream).writeElement(this);
    return true;
}

bool TOrnXmlData::output(QTextStream& stream)
{
    // Not writeNode(): a subclass that keeps this output() would be dispatched back here.
    OrnXmlWriter(stream).writeData(this);
    return true;
}
