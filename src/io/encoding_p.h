// SPDX-License-Identifier: MIT
#ifndef ORNXML_ENCODING_P_H
#define ORNXML_ENCODING_P_H

#include <expat.h>

// Fills in \a info for Expat's unknown-encoding handler from what Qt decodes under
// \a name: a byte that Qt decodes alone maps to its character, one that starts a
// longer sequence to minus that length, with a converter that decodes the sequence.
// False when Qt knows no such encoding or Expat cannot be told it: an ASCII byte that
// starts a longer sequence (UTF-16 and UTF-32 without their own name), or a first
// byte that starts sequences of two lengths (GB18030). Throws nothing.
bool OrnXmlDescribeEncoding(const char* name, XML_Encoding* info) noexcept;

#endif // ORNXML_ENCODING_P_H
