/* The programs' version numbers: the Windows version resource (kit.rc) and the Linux
   stand-in's version information are both made from these. Plain macros: windres reads
   this file too. */
#pragma once

#define KIT_VERSION_MAJOR 1
#define KIT_VERSION_MINOR 0
#define KIT_VERSION_RELEASE 0
#define KIT_VERSION_BUILD 0
#define KIT_VERSION_TEXT "1.0.0.0"
