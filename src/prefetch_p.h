// SPDX-License-Identifier: MIT
#ifndef ORNXML_PREFETCH_P_H
#define ORNXML_PREFETCH_P_H

// A hint that address is about to be read: the load starts now, and the work in between
// hides its wait. Never faults, whatever address it is given; a compiler without the
// builtin simply does without.
inline void OrnXmlPrefetch(const void* address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

#endif // ORNXML_PREFETCH_P_H
