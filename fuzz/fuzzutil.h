// SPDX-License-Identifier: MIT
#ifndef ORNXML_FUZZ_FUZZUTIL_H
#define ORNXML_FUZZ_FUZZUTIL_H

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>

#include <ornxml.h>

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

// A read-only device whose reads return the sizes in `sizes` in turn (cycled), so
// that the parser sees the document cut at places the input chooses.
class SplittingDevice : public QIODevice
{
public:
    SplittingDevice(const QByteArray& bytes, const QByteArray& sizes, bool sequential)
        : mBytes(bytes), mSizes(sizes), mSequential(sequential)
    {}

    bool isSequential() const override { return mSequential; }
    bool atEnd() const override { return mOffset >= mBytes.size(); }
    qint64 bytesAvailable() const override
    {
        return qint64(mBytes.size()) - mOffset + QIODevice::bytesAvailable();
    }
    qint64 size() const override { return mSequential ? 0 : qint64(mBytes.size()); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 chunk = 8192;
        if (!mSizes.isEmpty()) {
            const auto size = static_cast<unsigned char>(mSizes.at(mNext++ % mSizes.size()));
            // 0 stands for "as much as asked", the others for short reads of 1 to 255.
            if (size != 0)
                chunk = size;
        }
        const qint64 n = std::min({maxSize, chunk, qint64(mBytes.size()) - mOffset});
        std::copy_n(mBytes.constData() + mOffset, n, data);
        mOffset += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray mBytes;
    QByteArray mSizes;
    bool mSequential;
    qint64 mOffset = 0;
    qsizetype mNext = 0;
};

#endif // ORNXML_FUZZ_FUZZUTIL_H
