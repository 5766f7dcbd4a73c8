// SPDX-License-Identifier: MIT
// A program that checks XML files and reports what is wrong with them the way a compiler
// does, so that an editor can jump to each place.
//
// report_errors FILE...: for each FILE prints "FILE:LINE:COLUMN: error: MESSAGE" when it is
// not a well-formed document ("FILE: error: MESSAGE" when it cannot be read at all),
// "FILE: warning: ..." for each entity whose text the library never loads, and "FILE: ok"
// otherwise. Ends with status 1 when any file had an error, else 0.

#include <QString>

#include <cstdio>

#include <ornxml.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: report_errors FILE...\n");
        return 2;
    }
    int status = 0;
    // check() runs the parser without building a tree, so a file of any size takes little
    // memory, and it reports what load() with the same options would. One document serves
    // every file: each check starts afresh.
    TOrnXmlDocument document;
    for (int i = 1; i < argc; ++i) {
        const char* file = argv[i];
        if (!document.check(QString::fromLocal8Bit(file), TOrnXmlNode::DecodeDeclaredEncoding)) {
            status = 1;
            // A file that cannot be opened has no position in it.
            if (document.errorLine() > 0)
                std::printf("%s:%d:%d: error: %s\n", file, document.errorLine(),
                            document.errorColumn(), qPrintable(document.errorString()));
            else
                std::printf("%s: error: %s\n", file, qPrintable(document.errorString()));
            continue;
        }
        // Well formed, but a reference to an external entity stands for text that a load
        // leaves out.
        const QStringList skipped = document.skippedEntities();
        for (const QString& entity : skipped)
            std::printf("%s: warning: entity '%s' is external and was not loaded\n", file,
                        qPrintable(entity));
        if (skipped.isEmpty())
            std::printf("%s: ok\n", file);
    }
    return status;
}
