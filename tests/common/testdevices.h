#ifndef ORNXML_TESTS_TESTDEVICES_H
#define ORNXML_TESTS_TESTDEVICES_H

#include <QByteArray>
#include <QIODevice>

#include <algorithm>

// A read-only device over fixed bytes that hands out at most `chunk` bytes a read
// (0: no limit), optionally sequential, and optionally failing with -1 once
// `failAfter` bytes have been delivered (-1: never fails).
class ChunkedDevice : public QIODevice
{
public:
    explicit ChunkedDevice(const QByteArray& bytes, qint64 chunk = 0, bool sequential = false,
                           qint64 failAfter = -1)
        : mBytes(bytes), mChunk(chunk), mSequential(sequential), mFailAfter(failAfter)
    {}

    bool isSequential() const override { return mSequential; }
    bool atEnd() const override
    {
        return !isOpen() || mFailed
               || (mOffset >= mBytes.size() && QIODevice::bytesAvailable() == 0);
    }
    qint64 bytesAvailable() const override
    {
        return qint64(mBytes.size()) - mOffset + QIODevice::bytesAvailable();
    }
    qint64 size() const override { return mSequential ? 0 : qint64(mBytes.size()); }
    int readCalls() const { return mReadCalls; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        ++mReadCalls;
        if (mFailAfter >= 0 && mOffset >= mFailAfter) {
            mFailed = true;
            setErrorString(QStringLiteral("simulated read failure"));
            return -1;
        }
        qint64 n = std::min<qint64>(maxSize, qint64(mBytes.size()) - mOffset);
        if (mChunk > 0)
            n = std::min(n, mChunk);
        if (mFailAfter >= 0)
            n = std::min(n, mFailAfter - mOffset);
        std::copy_n(mBytes.constData() + mOffset, n, data);
        mOffset += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray mBytes;
    qint64 mChunk;
    bool mSequential;
    qint64 mFailAfter;
    qint64 mOffset = 0;
    bool mFailed = false;
    int mReadCalls = 0;
};

#endif // ORNXML_TESTS_TESTDEVICES_H
