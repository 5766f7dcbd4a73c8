// SPDX-License-Identifier: MIT
#ifndef ORNXML_WRITER_P_H
#define ORNXML_WRITER_P_H

#include <QList>
#include <QString>

#include <cstddef>
#include <memory>

class QIODevice;
class QTextStream;
class TOrnXmlComment;
class TOrnXmlData;
class TOrnXmlElement;
class TOrnXmlNode;
class TOrnXmlProcessingInstruction;

// Turns nodes into escaped UTF-8 in one pass, into a buffer that goes to the sink in
// large chunks. The library's own node classes (comments and instructions too) are
// written by an explicit walk, so the depth of a tree never reaches the call stack; any
// other class (a caller's subclass) is written through its virtual output(), after the
// buffer has gone out, so that the bytes stay in document order.
class OrnXmlWriter
{
public:
    // An indent above 0 lays out what writeIndented() and the output() calls it leads to
    // write; the other writes are the same at any indent.
    explicit OrnXmlWriter(QTextStream& stream, int indent = 0);
    explicit OrnXmlWriter(QIODevice& device, int indent = 0);
    ~OrnXmlWriter();
    OrnXmlWriter(const OrnXmlWriter&) = delete;
    OrnXmlWriter& operator=(const OrnXmlWriter&) = delete;

    void writeDeclaration();
    // What output() of each library class writes: a plain node's children; an element
    // with its tags; a data node's text; a comment's and an instruction's markup; any
    // node, dispatched on its class.
    void writeChildren(TOrnXmlNode* node);
    void writeElement(TOrnXmlElement* element);
    void writeData(TOrnXmlData* data);
    void writeComment(const TOrnXmlComment* comment);
    void writeInstruction(const TOrnXmlProcessingInstruction* instruction);
    void writeNode(TOrnXmlNode* node);

    // Indented writing: \a node as the document's top level, each item on a line of its
    // own and a line feed after the last, indented by its level up to kMaxIndentLevel.
    // An element whose content is not only items (elements and nodes of other classes)
    // and white-space text, or that says xml:space="preserve", is written as by
    // writeElement(), whole.
    void writeIndented(TOrnXmlNode* node);
    // What output() of an element and of a plain node write when a writer laying out at
    // \a level calls them on its own stream (from a subclass's output()): the element as
    // an item at that level, the plain node's children as items at it. The line break
    // before the first item has been written. writeItems() returns false when nothing
    // was laid out; an element always is.
    void writeElementItem(TOrnXmlElement* element, int level);
    bool writeItems(TOrnXmlNode* node, int level);

    // Sends what is buffered; false once the device refused bytes (a stream's state
    // is never looked at).
    bool flush();
    // False once a name was not an XML name, a text or value held a character that XML
    // cannot carry, or a subclass's output() returned false: the bytes went out all the
    // same, but a parser would refuse them.
    bool valid() const { return mValid; }

private:
    void walk(TOrnXmlNode* root, const QString* closeName);
    void openTag(const TOrnXmlElement* element, const QString& name);
    void closeTag(const QString& name);
    // \a level: that of the item it is, which its output() may lay out; -1 where its
    // output is written as it is, inside content that is not laid out. Returns whether
    // that output() laid out anything of its own.
    bool writeForeign(TOrnXmlNode* node, int level = -1);

    static bool laysOut(const QList<TOrnXmlNode*>& children);
    static bool laysOut(TOrnXmlElement* element);
    void layOut(const QList<TOrnXmlNode*>& children, const QString* closeName, int level);
    void lineBreak(int level);

    char* reserve(std::size_t bytes);
    void appendAscii(const char* text, std::size_t length);
    // Markup: a comment's or an instruction's text, written unchanged.
    enum class Escape { Name, Text, Attribute, Markup };
    template <Escape kind> void append(const QString& text);

    QTextStream* mStream = nullptr;
    QIODevice* mDevice = nullptr;
    std::unique_ptr<QTextStream> mDeviceStream; // for subclasses met while writing a device
    std::unique_ptr<char[]> mBuffer;
    std::size_t mSize = 0;
    std::size_t mCapacity = 0;
    bool mOk = true;
    bool mValid = true;
    int mIndent = 0;
    // Set by each item: none goes on a new line before the first.
    bool mAtLineStart = false;
};

#endif // ORNXML_WRITER_P_H
