// SPDX-License-Identifier: MIT
#ifndef ORNXML_TESTS_SKIP_H
#define ORNXML_TESTS_SKIP_H

#include <QtTest>

// QSKIP with only a message gives a variadic macro no variadic argument, which clang's
// -Wpedantic refuses. The same skip, written `return ORNXML_SKIP("why");`.
#define ORNXML_SKIP(message) QTest::qSkip(message, __FILE__, __LINE__)

#endif // ORNXML_TESTS_SKIP_H
