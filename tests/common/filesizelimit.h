// SPDX-License-Identifier: MIT
#ifndef ORNXML_TESTS_FILESIZELIMIT_H
#define ORNXML_TESTS_FILESIZELIMIT_H

#include <csignal>
#include <sys/resource.h>

// A file size limit for the process, as a full disk would stop a write part way; the
// signal the limit raises is ignored, so that the write fails with EFBIG instead. Set
// while the object lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &mSaved);
        mHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = mSaved;
        limit.rlim_cur = bytes;
        mActive = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &mSaved);
        std::signal(SIGXFSZ, mHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // False when the limit could not be set.
    bool active() const { return mActive; }

private:
    rlimit mSaved{};
    void (*mHandler)(int) = nullptr;
    bool mActive = false;
};

#endif // ORNXML_TESTS_FILESIZELIMIT_H
