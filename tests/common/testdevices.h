// SPDX-License-Identifier: MIT
#ifndef ORNXML_TESTS_TESTDEVICES_H
#define ORNXML_TESTS_TESTDEVICES_H

#include <QByteArray>
#include <QIODevice>

#include <QList>

#include <algorithm>
#include <limits>
#include <utility>

// A read-only device over fixed bytes that hands out at most `chunk` bytes a read
// (0: no limit), or the sizes of `chunks` in turn, cycled (0 among them: as much as asked);
// optionally sequential, and optionally failing with -1 once `failAfter` bytes have been
// delivered (-1: never fails). Open it unbuffered, so that the reader's requests reach it.
class ChunkedDevice : public QIODevice
{
public:
    explicit ChunkedDevice(const QByteArray& bytes, qint64 chunk = 0, bool sequential = false,
                           qint64 failAfter = -1)
        : ChunkedDevice(bytes, QList<qint64>{chunk}, sequential, failAfter)
    {}
    ChunkedDevice(const QByteArray& bytes, QList<qint64> chunks, bool sequential,
                  qint64 failAfter = -1)
        : mBytes(bytes), mChunks(std::move(chunks)), mSequential(sequential), mFailAfter(failAfter)
    {
        if (mChunks.isEmpty())
            mChunks.append(0);
    }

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
        const qint64 chunk = mChunks.at(mNextChunk);
        mNextChunk = (mNextChunk + 1) % mChunks.size();
        if (chunk > 0)
            n = std::min(n, chunk);
        if (mFailAfter >= 0)
            n = std::min(n, mFailAfter - mOffset);
        std::copy_n(mBytes.constData() + mOffset, n, data);
        mOffset += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray mBytes;
    QList<qint64> mChunks;
    qsizetype mNextChunk = 0;
    bool mSequential;
    qint64 mFailAfter;
    qint64 mOffset = 0;
    bool mFailed = false;
    int mReadCalls = 0;
};

// A read-only device whose bytes are pieces, each repeated a number of times, the last
// possibly for ever (count -1). Only the pieces are held, so it stands for gigabytes
// of input, or endless input, in a few bytes of memory. Random access unless made
// sequential; an endless random-access device claims the largest size. Open it
// unbuffered so that readData() sees the reader's own requests.
class PatternDevice : public QIODevice
{
public:
    struct Piece
    {
        QByteArray bytes;
        qint64 count;
    };

    explicit PatternDevice(QList<Piece> pieces, bool sequential = false)
        : mPieces(std::move(pieces)), mSequential(sequential)
    {
        for (const Piece& piece : mPieces)
            mTotal = piece.count < 0 ? -1 : mTotal + qint64(piece.bytes.size()) * piece.count;
    }

    bool isSequential() const override { return mSequential; }
    bool atEnd() const override { return !isOpen() || (mTotal >= 0 && mOffset >= mTotal); }
    qint64 size() const override
    {
        if (mSequential)
            return 0;
        return mTotal >= 0 ? mTotal : std::numeric_limits<qint64>::max();
    }
    qint64 bytesAvailable() const override
    {
        return mTotal >= 0 ? mTotal - mOffset : std::numeric_limits<qint64>::max();
    }
    bool seek(qint64 pos) override
    {
        if (mSequential || !QIODevice::seek(pos))
            return false;
        mOffset = pos;
        return true;
    }
    // The bytes read so far, and the most that one read asked for.
    qint64 bytesRead() const { return mOffset; }
    qint64 largestRequest() const { return mLargestRequest; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        mLargestRequest = std::max(mLargestRequest, maxSize);
        qint64 done = 0;
        qint64 start = 0; // where the current piece begins
        for (const Piece& piece : mPieces) {
            const qint64 size = piece.bytes.size();
            const qint64 end =
                piece.count < 0 ? std::numeric_limits<qint64>::max() : start + size * piece.count;
            while (done < maxSize && mOffset < end) {
                const qint64 at = (mOffset - start) % size;
                const qint64 n = std::min({size - at, maxSize - done, end - mOffset});
                std::copy_n(piece.bytes.constData() + at, n, data + done);
                done += n;
                mOffset += n;
            }
            if (done == maxSize || piece.count < 0)
                break;
            start = end;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QList<Piece> mPieces;
    bool mSequential;
    qint64 mTotal = 0; // -1: endless
    qint64 mOffset = 0;
    qint64 mLargestRequest = 0;
};

#endif // ORNXML_TESTS_TESTDEVICES_H
