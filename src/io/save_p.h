// SPDX-License-Identifier: MIT
#ifndef ORNXML_SAVE_P_H
#define ORNXML_SAVE_P_H

#include <QByteArray>
#include <QString>

class TOrnXmlNode;

namespace OrnXmlSave {

// Writes node, indented by indent (0: flat), to the file at path, as
// TOrnXmlDocument::save() describes; false with *error set when any byte did not reach it.
bool saveTo(TOrnXmlNode& node, const QString& path, int indent, QString* error);
// As saveTo(), writing \a bytes as they are.
bool saveBytes(const QByteArray& bytes, const QString& path, QString* error);
// The first part of the tree below root that the writer refuses, named for a message; a
// null string when every part writes.
QString unwritablePart(TOrnXmlNode* root);

} // namespace OrnXmlSave

#endif // ORNXML_SAVE_P_H
