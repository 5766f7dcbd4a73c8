// SPDX-License-Identifier: MIT
#ifndef ORNXML_SAVE_P_H
#define ORNXML_SAVE_P_H

#include <QString>

class TOrnXmlNode;

namespace OrnXmlSave {

// Writes node, indented by indent (0: flat), to the file at path, as
// TOrnXmlDocument::save() describes; false with *error set when any byte did not reach it.
bool saveTo(TOrnXmlNode& node, const QString& path, int indent, QString* error);

} // namespace OrnXmlSave

#endif // ORNXML_SAVE_P_H
