// The archive probe's listing: opens an archive read-only through the engine and writes one
// line per entry (name, method, sizes, CRC-32, external attributes), names in UTF-8.
#pragma once

#include <ostream>

#include "classlib/System.h"

class TZipEngine;

// Keeps the engine from asking for disks: a volume that does not exist is cancelled (the
// engine's error 45) instead of being asked for again.
void RefuseMissingVolumes(TZipEngine& engine);

// The stored name in UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf8Of(const WideString& text);

// Opens the archive read-only and lists it to out. Raises what the engine raises. Answers the
// facade's damage text when the directory had to be rebuilt, else an empty text.
AnsiString ListArchive(const WideString& archiveName, std::ostream& out);

// The path given on the command line as the engine takes it (a Windows path).
WideString ArchivePathArgument(const char* argument);
