// SPDX-License-Identifier: MIT
#ifndef ORNXML_BENCH_PEERS_H
#define ORNXML_BENCH_PEERS_H

// Every reader the benchmarks compare, behind one shape: parse() builds whatever the
// reader builds into a Tree, release() frees it. The Qt readers and Expat read the same
// QBuffer, the stream readers in the same 8192-byte blocks as the library; pugixml and
// tinyxml2 can only parse a whole buffer in memory and get one.

#include <QBuffer>
#include <QByteArray>

#include <expat.h>

#include <memory>

#include <ornxml.h>

#ifdef ORNXML_BENCH_HAVE_QTXML
#include <QDomDocument>
#include <QXmlStreamReader>
#endif
#ifdef ORNXML_BENCH_HAVE_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef ORNXML_BENCH_HAVE_TINYXML2
#include <tinyxml2.h>
#endif
#ifdef ORNXML_BENCH_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

namespace bench {

constexpr int kBlockSize = 8192; // the library's block size

inline void openBuffer(QBuffer& buffer, const QByteArray& bytes)
{
    buffer.setData(bytes); // shares the bytes, copies nothing
    buffer.open(QIODevice::ReadOnly);
}

struct OrnXml
{
    static constexpr const char* name = "ornxml";
    struct Tree
    {
        std::unique_ptr<TOrnXmlNode> document;
    };
    static bool parse(const QByteArray& bytes, Tree& tree)
    {
        QBuffer buffer;
        openBuffer(buffer, bytes);
        tree.document.reset(new TOrnXmlNode);
        return tree.document->read(buffer);
    }
    static void release(Tree& tree)
    {
        if (tree.document)
            tree.document->destroyChildren();
        tree.document.reset();
    }
};

// A program's load of a file: the read that reports where a document is broken and what it
// left out, into a document that owns its tree.
struct OrnXmlLoad
{
    static constexpr const char* name = "ornxml-load";
    struct Tree
    {
        std::unique_ptr<TOrnXmlDocument> document;
    };
    static bool parse(const QByteArray& bytes, Tree& tree)
    {
        QBuffer buffer;
        openBuffer(buffer, bytes);
        tree.document.reset(new TOrnXmlDocument);
        return tree.document->load(buffer);
    }
    static void release(Tree& tree) { tree.document.reset(); }
};

// The floor: Expat itself, reporting every event to handlers that do nothing, over the
// same device and blocks as the library.
struct ExpatFloor
{
    static constexpr const char* name = "expat";
    struct Tree
    {};
    static void XMLCALL start(void*, const XML_Char*, const XML_Char**) {}
    static void XMLCALL end(void*, const XML_Char*) {}
    static void XMLCALL text(void*, const XML_Char*, int) {}
    static bool parse(const QByteArray& bytes, Tree&)
    {
        QBuffer buffer;
        openBuffer(buffer, bytes);
        XML_Parser parser = XML_ParserCreate("utf-8");
        XML_SetElementHandler(parser, start, end);
        XML_SetCharacterDataHandler(parser, text);
        bool ok = true;
        char block[kBlockSize];
        while (!buffer.atEnd()) {
            const qint64 count = buffer.read(block, kBlockSize);
            if (count < 0)
                break;
            if (XML_Parse(parser, block, int(count), XML_FALSE) == XML_STATUS_ERROR)
                ok = false;
        }
        if (XML_Parse(parser, block, 0, XML_TRUE) == XML_STATUS_ERROR)
            ok = false;
        XML_ParserFree(parser);
        return ok;
    }
    static void release(Tree&) {}
};

#ifdef ORNXML_BENCH_HAVE_QTXML
struct QtDom
{
    static constexpr const char* name = "qdom";
    struct Tree
    {
        std::unique_ptr<QDomDocument> document;
    };
    static bool parse(const QByteArray& bytes, Tree& tree)
    {
        QBuffer buffer;
        openBuffer(buffer, bytes);
        tree.document.reset(new QDomDocument);
        return tree.document->setContent(&buffer);
    }
    static void release(Tree& tree) { tree.document.reset(); }
};

struct QtStreamTokens
{
    static constexpr const char* name = "qxmlstreamreader";
    struct Tree
    {};
    static bool parse(const QByteArray& bytes, Tree&)
    {
        QBuffer buffer;
        openBuffer(buffer, bytes);
        QXmlStreamReader reader(&buffer);
        while (!reader.atEnd())
            reader.readNext();
        return !reader.hasError();
    }
    static void release(Tree&) {}
};
#endif

#ifdef ORNXML_BENCH_HAVE_PUGIXML
struct Pugi
{
    static constexpr const char* name = "pugixml";
    struct Tree
    {
        std::unique_ptr<pugi::xml_document> document;
    };
    static bool parse(const QByteArray& bytes, Tree& tree)
    {
        tree.document.reset(new pugi::xml_document);
        return bool(tree.document->load_buffer(bytes.constData(), std::size_t(bytes.size()),
                                               pugi::parse_default, pugi::encoding_utf8));
    }
    static void release(Tree& tree) { tree.document.reset(); }
};
#endif

#ifdef ORNXML_BENCH_HAVE_TINYXML2
struct TinyXml2
{
    static constexpr const char* name = "tinyxml2";
    struct Tree
    {
        std::unique_ptr<tinyxml2::XMLDocument> document;
    };
    static bool parse(const QByteArray& bytes, Tree& tree)
    {
        tree.document.reset(new tinyxml2::XMLDocument);
        return tree.document->Parse(bytes.constData(), std::size_t(bytes.size()))
               == tinyxml2::XML_SUCCESS;
    }
    static void release(Tree& tree) { tree.document.reset(); }
};
#endif

#ifdef ORNXML_BENCH_HAVE_LIBXML2
inline void quietLibXml2(void*, const char*, ...) {}

struct LibXml2
{
    // Once per process: libxml2's global set-up, and no messages for the documents it
    // rejects (the deep one exceeds its depth limit).
    static void initialize()
    {
        xmlInitParser();
        xmlSetGenericErrorFunc(nullptr, quietLibXml2);
    }
    static constexpr const char* name = "libxml2";
    struct Tree
    {
        xmlDocPtr document = nullptr;
    };
    static bool parse(const QByteArray& bytes, Tree& tree)
    {
        xmlSetGenericErrorFunc(nullptr, quietLibXml2); // per thread in libxml2
        QBuffer buffer;
        openBuffer(buffer, bytes);
        xmlParserCtxtPtr context = xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr);
        xmlCtxtUseOptions(context, XML_PARSE_NONET);
        char block[kBlockSize];
        while (!buffer.atEnd()) {
            const qint64 count = buffer.read(block, kBlockSize);
            if (count < 0)
                break;
            xmlParseChunk(context, block, int(count), 0);
        }
        xmlParseChunk(context, block, 0, 1);
        const bool ok = context->wellFormed != 0;
        tree.document = context->myDoc;
        xmlFreeParserCtxt(context);
        return ok;
    }
    static void release(Tree& tree)
    {
        if (tree.document)
            xmlFreeDoc(tree.document);
        tree.document = nullptr;
    }
};
#endif

} // namespace bench

#endif // ORNXML_BENCH_PEERS_H
