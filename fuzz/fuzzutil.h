// SPDX-License-Identifier: MIT
#ifndef ORNXML_FUZZ_FUZZUTIL_H
#define ORNXML_FUZZ_FUZZUTIL_H

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>

#include <ornxml.h>

#include "testdevices.h"
#include "testutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// A violated property: say which, then stop so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

struct ReadResult
{
    bool ok = false;
    QString message;
    int line = -1;
    int column = -1;
};

inline ReadResult readFrom(TOrnXmlNode& node, QIODevice& device)
{
    ReadResult result;
    result.ok = node.read(device, &result.message, &result.line, &result.column);
    return result;
}

inline QByteArray writeBytes(TOrnXmlNode& node)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    FUZZ_CHECK(node.write(buffer));
    return buffer.data();
}

// The read sizes that the input's bytes stand for, in turn: 0 for as much as asked, else 1 to
// 255 bytes, so that the parser sees the document cut at places the input chooses.
inline QList<qint64> readSizes(const QByteArray& sizes)
{
    QList<qint64> chunks;
    for (const char size : sizes)
        chunks.append(qint64(static_cast<unsigned char>(size)));
    return chunks;
}

#endif // ORNXML_FUZZ_FUZZUTIL_H
