#ifndef ORNXML_WRITER_P_H
#define ORNXML_WRITER_P_H

#include <QString>

#include <cstddef>
#include <memory>

class QIODevice;
class QTextStream;
class TOrnXmlData;
class TOrnXmlElement;
class TOrnXmlNode;

// Turns nodes into escaped UTF-8 in one pass, into a buffer that goes to the sink in
// large chunks. The library's own node classes are written by an explicit walk, so the
// depth of a tree never reaches the call stack; any other class (a caller's subclass)
// is written through its virtual output(), after the buffer has gone out, so that the
// bytes stay in document order.
class OrnXmlWriter
{
public:
    explicit OrnXmlWriter(QTextStream& stream);
    explicit OrnXmlWriter(QIODevice& device);
    ~OrnXmlWriter();
    OrnXmlWriter(const OrnXmlWriter&) = delete;
    OrnXmlWriter& operator=(const OrnXmlWriter&) = delete;

    void writeDeclaration();
    // What output() of each library class writes: a plain node's children; an element
    // with its tags; a data node's text; any node, dispatched on its class.
    void writeChildren(TOrnXmlNode* node);
    void writeElement(TOrnXmlElement* element);
    void writeData(TOrnXmlData* data);
    void writeNode(TOrnXmlNode* node);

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
    void writeForeign(TOrnXmlNode* node);

    char* reserve(std::size_t bytes);
    void appendAscii(const char* text, std::size_t length);
    enum class Escape { Name, Text, Attribute };
    template <Escape kind> void append(const QString& text);

    QTextStream* mStream = nullptr;
    QIODevice* mDevice = nullptr;
    std::unique_ptr<QTextStream> mDeviceStream; // for subclasses met while writing a device
    std::unique_ptr<char[]> mBuffer;
    std::size_t mSize = 0;
    std::size_t mCapacity = 0;
    bool mOk = true;
    bool mValid = true;
};

#endif // ORNXML_WRITER_P_H
