// Stands before libjpeg's own jpeglib.h for the framework's JPEG loader under MinGW. The loader includes
// jpeglib.h inside its own namespace and then names that namespace's `boolean`; but <rpcndr.h>, already
// read through <windows.h>, declares a global `boolean`, so libjpeg's Windows configuration (jconfig.h)
// skips its own declaration. The type the library was built with, unsigned char, is declared here in the
// loader's namespace instead.
#pragma once
typedef unsigned char boolean;
#ifndef HAVE_BOOLEAN
 #define HAVE_BOOLEAN
#endif
#include_next <jpeglib.h>
