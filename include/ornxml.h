// SPDX-License-Identifier: MIT
#ifndef ORNXML_ORNXML_H
#define ORNXML_ORNXML_H

// Everything the library offers: the node classes (comments and processing instructions
// among them), the child iterator, the attribute filter, and Expat's own function
// interface, which the library passes on unchanged.

#include <expat.h>

#include "ornxml_version.h"
#include "torndomfilter.h"
#include "tornxmlcomment.h"
#include "tornxmldata.h"
#include "tornxmldocument.h"
#include "tornxmlelement.h"
#include "tornxmlnode.h"
#include "tornxmlnodeiterator.h"
#include "tornxmlprocessinginstruction.h"
#include "tornxmlxpath.h"

#endif // ORNXML_ORNXML_H
