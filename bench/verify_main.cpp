// SPDX-License-Identifier: MIT
// Fingerprints of what the reader builds and the writer writes, for the benchmark
// documents and a few awkward inputs, read whole and in small pieces. A change made for
// speed must leave every line of this output as it was:
//
//   ornxml_bench_verify > before.txt   (change, rebuild)   ornxml_bench_verify | diff before.txt -
//
// Each line: case, read's result and error position, the SHA-1 of the bytes
// write(QIODevice&) gives, whether write(QTextStream&) gave the same bytes, and the SHA-1
// of a walk through the public interface (children by position, parents, the index by
// name).

#include <QCryptographicHash>

#include <cstdio>
#include <string>
#include <vector>

#include "docgen.h"
#include "peers.h"
#include "testdevices.h"
#include "testutil.h"

namespace {

// The protected fields, reached legally through pointers to members.
struct Fields : TOrnXmlElement
{
    static auto children() { return &Fields::mChildren; }
    static auto index() { return &Fields::mChildIndex; }
};

// Every node's children in order with their parents, and every element's index, which
// must be the one that adding those children one by one builds.
bool walk(TOrnXmlNode* root, QByteArray& out)
{
    bool ok = true;
    std::vector<TOrnXmlNode*> pending{root};
    while (!pending.empty()) {
        TOrnXmlNode* node = pending.back();
        pending.pop_back();
        const QList<TOrnXmlNode*>& children = node->*Fields::children();
        out += QByteArray::number(node->type()) + ' ' + node->name().toUtf8() + ' '
               + QByteArray::number(children.size()) + '\n';
        QMap<QString, QList<long>> expected;
        for (qsizetype i = 0; i < children.size(); ++i) {
            if (children.at(i)->parent() != node)
                ok = false;
            expected[children.at(i)->name()].append(long(i));
        }
        if (node->type() == 2) {
            const auto& index = static_cast<TOrnXmlElement*>(node)->*Fields::index();
            if (index != expected)
                ok = false;
            for (auto it = index.cbegin(); it != index.cend(); ++it) {
                out += "  " + it.key().toUtf8();
                for (long position : it.value())
                    out += ' ' + QByteArray::number(qlonglong(position));
                out += '\n';
            }
        }
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            pending.push_back(*it);
    }
    return ok;
}

QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16);
}

void verify(const char* name, const QByteArray& xml, qint64 chunk)
{
    DocumentNode doc;
    ChunkedDevice device(xml, chunk);
    device.open(QIODevice::ReadOnly);
    QString message;
    int line = 0;
    int column = 0;
    const bool ok = doc.read(device, &message, &line, &column);

    const QByteArray viaDevice = writeToBytes(doc);
    const QByteArray viaStream = writeToLatin1Stream(doc);
    QByteArray shape;
    const bool consistent = walk(&doc, shape);
    std::printf("%-14s chunk %-5lld read %d %d:%d %-40s out %s %s %8lld walk %s %s\n", name,
                (long long)chunk, ok, line, column, message.toUtf8().left(40).constData(),
                sha1(viaDevice).constData(), viaDevice == viaStream ? "same" : "DIFFERENT",
                (long long)viaDevice.size(), sha1(shape).constData(),
                consistent ? "consistent" : "INCONSISTENT");
}

} // namespace

int main()
{
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"decl-only", "<?xml version='1.0'?><!-- c -->"},
        {"simple", "<a x='1' y='2'>hi</a>"},
        {"mixed", "<a>x<b>y</b>z<b/>w<c><b>q</b></c></a>"},
        {"comment", "<a>x<!-- note -->y</a>"},
        {"cdata", "<a>x<![CDATA[<b>]]>z</a>"},
        {"refs", "<a>&lt;&#65;&amp;&#x20AC;</a>"},
        {"bom-text", "\xEF\xBB\xBF<a v='\xEF\xBB\xBFx'>\xEF\xBB\xBF\xEF\xBB\xBFt</a>"},
        {"empty-attr", "<a v='' w=' '/>"},
        {"same-shape", "<r><e k='1'>a</e><e k='1'>a</e><e k='2'><f/>b</e><e>a</e></r>"},
        {"data-name", "<r><__data__/>t<__data__>u</__data__>v<__node__/></r>"},
        {"mismatch", "<a><b>t</a><c/>"},
        {"truncated", "<a><b x='1'>text<c>more"},
        {"bad-later", "<r><e>1</e><e>2</e>\n  <e>3</e><e>&bad;</e></r>"},
        {"namespaces", "<p:a xmlns:p='u'><p:b p:c='d'/></p:a>"},
        {"non-ascii", "<größe wert='ü €'>日本語 é</größe>"},
        {"long-attr", "<a v='0123456789abcdefghij' w='0123456789abcde' x='0123456789abcdef'/>"},
        {"whitespace", "<a>\n  <b/>\n  <b/>\n\t<b/> \r\n</a>"},
    };
    for (const auto& c : cases)
        for (qint64 chunk : {0, 1, 3, 7})
            verify(c.first, c.second, chunk);
    for (const BenchDocument& doc :
         {makeConfigDocument(), makeTextDocument(), makeSmallDocument(), makeDeepDocument(),
          makeDocBookDocument(), makeOsmDocument()}) {
        verify(doc.name, doc.bytes, 0);
        verify(doc.name, doc.bytes, 1000);
    }
    verify("siblings", makeSiblingsDocument(10000), 0);
    return 0;
}
