// SPDX-License-Identifier: MIT
#include "io/writer_p.h"

#include <QFileDevice>
#include <QIODevice>
#include <QTextStream>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "compat_p.h"
#include "tree/treeaccess_p.h"
#include "xmlchars_p.h"

// Writing, for every class of the library: the walk, escaping, the buffer, and each
// class's output() and write(). Where indented writing breaks lines is layout.cpp's.

namespace {

constexpr std::size_t kStreamPiece = 64 * 1024 * 1024;
constexpr char kDeclaration[] = "<?xml version='1.0' encoding='utf-8' ?>\n";

} // namespace

OrnXmlWriter::OrnXmlWriter(QTextStream& stream, int indent)
    : mStream(&stream), mIndent(indent > 0 ? indent : 0)
{}

OrnXmlWriter::OrnXmlWriter(QIODevice& device, int indent)
    : mDevice(&device), mIndent(indent > 0 ? indent : 0)
{}

OrnXmlWriter::~OrnXmlWriter()
{
    flush();
}

bool OrnXmlWriter::flush()
{
    if (mSize > 0) {
        if (mStream) {
            // One escaped text can fill more than Qt 5's QLatin1String (an int size) and
            // its stream's QString buffer can hold.
            for (std::size_t sent = 0; sent < mSize; sent += kStreamPiece) {
                const std::size_t piece = std::min(mSize - sent, kStreamPiece);
                *mStream << QLatin1String(mBuffer.get() + sent, OrnXmlLatin1Size(piece));
            }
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

// The longest replacement, and so the most bytes one UTF-16 unit turns into: append()
// reserves this many per unit, and copies every replacement as a block of this size.
constexpr std::size_t kMaxEscape = 6;

// For each ASCII character, what the writer puts in its place.
struct EscapeTable
{
    struct Entry
    {
        // 0: the character as it is; kRejected: the character as it is, but XML cannot
        // carry it there, so the output is no longer valid; else the size of text.
        std::uint8_t size = 0;
        char text[kMaxEscape] = {};
    };
    Entry entry[0x80] = {};

    constexpr void replace(char c, const char* replacement)
    {
        Entry& e = entry[int(c)];
        e.size = 0;
        while (replacement[e.size]) {
            e.text[e.size] = replacement[e.size];
            ++e.size;
        }
    }
};

constexpr std::uint8_t kRejected = 0xFF;

// Beyond the predefined entities, characters that a parser would not give back as
// they were are written as character references: a line feed, carriage return or tab
// in an attribute value is normalised to a space when read, and a carriage return in
// text to a line feed. Without these a tree written and read again loses them.
constexpr EscapeTable makeTable(bool attribute)
{
    EscapeTable table{};
    for (int c = 0; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r')
            table.entry[c].size = kRejected;
    table.replace('&', "&amp;");
    table.replace('<', "&lt;");
    table.replace('\r', "&#13;");
    if (attribute) {
        table.replace('"', "&quot;");
        table.replace('\n', "&#10;");
        table.replace('\t', "&#9;");
    } else {
        table.replace('>', "&gt;");
    }
    return table;
}

// Names are written unchanged. The reader keeps namespace prefixes as part of the name
// (its parser is not namespace-aware), so a colon may stand anywhere.
constexpr EscapeTable makeNameTable()
{
    EscapeTable table{};
    for (int c = 0; c < 0x80; ++c)
        if (!OrnXmlIsAsciiNameChar(char32_t(c)))
            table.entry[c].size = kRejected;
    return table;
}

// A comment or an instruction has no references: its text goes out as it is. A
// carriage return in it is read back as a line feed, so it cannot be carried either.
constexpr EscapeTable makeMarkupTable()
{
    EscapeTable table{};
    for (int c = 0; c < 0x20; ++c)
        if (c != '\t' && c != '\n')
            table.entry[c].size = kRejected;
    return table;
}

// Built at compile time: the library does no work of its own when it is loaded.
constexpr EscapeTable kNameTable = makeNameTable();
constexpr EscapeTable kTextEscapes = makeTable(false);
constexpr EscapeTable kAttributeEscapes = makeTable(true);
constexpr EscapeTable kMarkupTable = makeMarkupTable();

} // namespace

template <OrnXmlWriter::Escape kind> void OrnXmlWriter::append(const QString& text)
{
    constexpr const EscapeTable& table = kind == Escape::Name        ? kNameTable
                                         : kind == Escape::Text      ? kTextEscapes
                                         : kind == Escape::Attribute ? kAttributeEscapes
                                                                     : kMarkupTable;
    const qsizetype length = text.size();
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    if (kind == Escape::Name) {
        // The loop checks every character of a name; the first one has a narrower
        // class (a surrogate pair is a start character if it is a name character at
        // all).
        if (length == 0) {
            mValid = false;
            return;
        }
        const char16_t first = p[0];
        if (first < 0x80 ? !OrnXmlIsAsciiNameStartChar(first)
                         : !QChar::isSurrogate(first) && !OrnXmlIsNameStartCharBeyondAscii(first))
            mValid = false;
    } else if (length == 0) {
        return;
    }
    // Worst case per UTF-16 unit: a replacement (kMaxEscape bytes); a surrogate pair
    // gives 4 bytes for two units, a lone surrogate at most 3.
    char* out = reserve(std::size_t(length) * kMaxEscape);
    char* const start = out;
    const char16_t* const end = p + length;
    // Validity is gathered on the way, so that the common all-ASCII text costs no pass
    // of its own: the table lookup that finds escapes finds the characters XML lacks.
    bool bad = false;
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            const EscapeTable::Entry& entry = table.entry[c];
            if (entry.size == 0) {
                *out++ = char(c);
            } else if (entry.size == kRejected) {
                bad = true;
                *out++ = char(c);
            } else {
                // Within the reserved room: each unit before this one took at most
                // kMaxEscape bytes, and this one has kMaxEscape of its own.
                std::memcpy(out, entry.text, kMaxEscape);
                out += entry.size;
            }
        } else if (c < 0x800) {
            if (kind == Escape::Name)
                bad |= !OrnXmlIsNameCharBeyondAscii(c);
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            const char32_t u = QChar::surrogateToUcs4(c, *p++);
            if (kind == Escape::Name)
                bad |= !OrnXmlIsNameCharBeyondAscii(u);
            *out++ = char(0xF0 | (u >> 18));
            *out++ = char(0x80 | ((u >> 12) & 0x3F));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate has no UTF-8 form; write what QString::toUtf8 writes.
            bad = true;
            const QByteArray replacement = QString(QChar(c)).toUtf8();
            std::memcpy(out, replacement.constData(), std::size_t(replacement.size()));
            out += replacement.size();
        } else {
            if (kind == Escape::Name)
                bad |= !OrnXmlIsNameCharBeyondAscii(c);
            else
                bad |= c >= 0xFFFE;
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    if (bad)
        mValid = false;
    mSize += std::size_t(out - start);
}

void OrnXmlWriter::writeDeclaration()
{
    appendAscii(kDeclaration, sizeof kDeclaration - 1);
}

void OrnXmlWriter::openTag(const TOrnXmlElement* element, const QString& name)
{
    appendAscii("<", 1);
    append<Escape::Name>(name);
    const QMap<QString, QString>& attributes = OrnXmlTreeAccess::attributes(element);
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        appendAscii(" ", 1);
        append<Escape::Name>(it.key());
        appendAscii("=\"", 2);
        append<Escape::Attribute>(it.value());
        appendAscii("\"", 1);
    }
    appendAscii(">", 1);
}

void OrnXmlWriter::closeTag(const QString& name)
{
    appendAscii("</", 2);
    append<Escape::Name>(name);
    appendAscii(">", 1);
}

bool OrnXmlWriter::writeForeign(TOrnXmlNode* node, int level)
{
    flush();
    if (!mStream && !mDeviceStream) {
        mDeviceStream.reset(new QTextStream(mDevice));
        OrnXmlSetLatin1(*mDeviceStream);
    }
    QTextStream& stream = mStream ? *mStream : *mDeviceStream;
    OrnXmlIndentContext context{&stream, mIndent, level, true};
    bool result = false;
    {
        // Inside content that is not laid out, no output() reached from here may lay out.
        OrnXmlIndentContext::Scope scope(level >= 0 ? &context : nullptr);
        result = node->output(stream);
    }
    // A subclass that keeps a library output() for its node (or calls it) reports
    // invalid content through the result, which is why it counts here.
    if (!result)
        mValid = false;
    if (!mStream) {
        mDeviceStream->flush();
        // The subclass's bytes went through the stream, so the device's refusal shows
        // there.
        if (mDeviceStream->status() != QTextStream::Ok)
            mOk = false;
    }
    return context.laidOut;
}

void OrnXmlWriter::walk(TOrnXmlNode* root, const QString* closeName)
{
    // One frame per open node; the frame of an element closes its tag when its children
    // are done. A frame is only looked at before the next push, which may move it.
    const std::size_t base = mFrames.size();
    mFrames.push_back({&OrnXmlTreeAccess::children(root), 0, closeName, 0});
    while (mFrames.size() > base) {
        Frame& frame = mFrames.back();
        if (frame.next == frame.children->size()) {
            if (frame.closeName)
                closeTag(*frame.closeName);
            mFrames.pop_back();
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
            mFrames.push_back({&OrnXmlTreeAccess::children(element), 0, &name, 0});
            break;
        }
        case Kind::Data:
            writeData(static_cast<TOrnXmlData*>(child));
            break;
        case Kind::Comment:
            writeComment(static_cast<TOrnXmlComment*>(child));
            break;
        case Kind::Instruction:
            writeInstruction(static_cast<TOrnXmlProcessingInstruction*>(child));
            break;
        case Kind::Plain:
            mFrames.push_back({&OrnXmlTreeAccess::children(child), 0, nullptr, 0});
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
    append<Escape::Text>(OrnXmlTreeAccess::text(data));
}

void OrnXmlWriter::writeComment(const TOrnXmlComment* comment)
{
    const QString text = comment->text();
    appendAscii("<!--", 4);
    append<Escape::Markup>(text);
    appendAscii("-->", 3);
    // "--" would end the comment early, and a last "-" makes "--->" of its end.
    if (text.contains(QLatin1String("--")) || text.endsWith(QLatin1Char('-')))
        mValid = false;
}

void OrnXmlWriter::writeInstruction(const TOrnXmlProcessingInstruction* instruction)
{
    const QString target = instruction->target();
    const QString data = instruction->instruction();
    appendAscii("<?", 2);
    append<Escape::Name>(target);
    if (!data.isEmpty()) {
        appendAscii(" ", 1);
        append<Escape::Markup>(data);
    }
    appendAscii("?>", 2);
    // Expat refuses every letter case of "xml" as a target, not only the declaration's,
    // and takes all the white space after the target for the separator, so white space
    // that starts the data is not read back.
    if (target.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0
        || data.contains(QLatin1String("?>")) || (!data.isEmpty() && OrnXmlIsSpace(data.at(0))))
        mValid = false;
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
    case Kind::Comment:
        writeComment(static_cast<TOrnXmlComment*>(node));
        break;
    case Kind::Instruction:
        writeInstruction(static_cast<TOrnXmlProcessingInstruction*>(node));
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

namespace {

// A file device keeps what fits in its buffer until it is flushed, and its close() reports
// no error: without this flush, a disk that refuses the last block does so unseen.
bool flushFileDevice(QIODevice& device)
{
    auto* file = qobject_cast<QFileDevice*>(&device);
    return !file || !file->isWritable() || file->flush();
}

} // namespace

bool TOrnXmlNode::write(QIODevice& device)
{
    OrnXmlWriter writer(device);
    writer.writeDeclaration();
    writer.writeNode(this);
    const bool sent = writer.flush();
    const bool flushed = flushFileDevice(device);
    return sent && flushed && writer.valid();
}

bool TOrnXmlNode::write(QTextStream& stream, int indent)
{
    if (indent <= 0)
        return write(stream);
    OrnXmlWriter writer(stream, indent);
    writer.writeDeclaration();
    writer.writeIndented(this);
    return writer.valid();
}

bool TOrnXmlNode::write(QIODevice& device, int indent)
{
    if (indent <= 0)
        return write(device);
    OrnXmlWriter writer(device, indent);
    writer.writeDeclaration();
    writer.writeIndented(this);
    const bool sent = writer.flush();
    const bool flushed = flushFileDevice(device);
    return sent && flushed && writer.valid();
}

bool TOrnXmlNode::output(QTextStream& stream)
{
    if (OrnXmlIndentContext* context = OrnXmlIndentContext::of(stream)) {
        OrnXmlWriter writer(stream, context->indent);
        context->laidOut = writer.writeItems(this, context->level);
        return writer.valid();
    }
    OrnXmlWriter writer(stream);
    writer.writeChildren(this);
    return writer.valid();
}

bool TOrnXmlElement::output(QTextStream& stream)
{
    if (OrnXmlIndentContext* context = OrnXmlIndentContext::of(stream)) {
        OrnXmlWriter writer(stream, context->indent);
        writer.writeElementItem(this, context->level);
        context->laidOut = true;
        return writer.valid();
    }
    OrnXmlWriter writer(stream);
    writer.writeElement(this);
    return writer.valid();
}

bool TOrnXmlData::output(QTextStream& stream)
{
    // Not writeNode(): a subclass that keeps this output() would be dispatched back here.
    OrnXmlWriter writer(stream);
    writer.writeData(this);
    return writer.valid();
}

bool TOrnXmlComment::output(QTextStream& stream)
{
    // The writer's walk writes a comment of this class itself: what it writes and what
    // it refuses stay the same for a subclass that keeps this output().
    OrnXmlWriter writer(stream);
    writer.writeComment(this);
    return writer.valid();
}

bool TOrnXmlProcessingInstruction::output(QTextStream& stream)
{
    // As for comments: the walk writes an instruction of this class itself.
    OrnXmlWriter writer(stream);
    writer.writeInstruction(this);
    return writer.valid();
}
