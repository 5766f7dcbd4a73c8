// SPDX-License-Identifier: MIT
#ifndef ORNXML_TESTS_SMALLSTACK_H
#define ORNXML_TESTS_SMALLSTACK_H

#include <QTest>
#include <QThread>

#include <memory>
#include <utility>

// Runs \a work on a thread with a small stack, so that any recursion over a deep tree
// overflows instead of passing on the main thread's large stack.
template <class Work> void runOnSmallStack(Work work)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->setStackSize(512 * 1024);
    thread->start();
    QVERIFY(thread->wait(600000));
}

#endif // ORNXML_TESTS_SMALLSTACK_H
