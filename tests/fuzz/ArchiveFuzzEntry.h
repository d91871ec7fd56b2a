// The fuzz entries: any bytes are opened as an archive and listed and extracted through the
// engine (the extraction road), or a small file is added to them through the facade (the
// update road).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Drive C: of the stand-in, where the entries write their files, lies in memory when the host
// has /dev/shm.

// Opens the bytes as an archive file of the stand-in, lists its entries and closes it. An
// engine or stream error is the expected end for damaged input; anything else escapes.
void FuzzArchiveBytes(const uint8_t* data, size_t size);

// Adds a small file to the bytes as an archive file of the stand-in, through the facade, under
// a name chosen from the input (new, an entry's own or a case variant of it). The promise of
// an update: either the add answers true, a fresh open reads the directory the add wrote (each
// of its entries, in its order), every entry that read whole before reads the same bytes under
// the same name (but the one the added name replaces) and the added file reads back under its
// name, or the archive is byte for byte the input. An archive that reads as damaged (its
// directory rebuilt from the local headers, or not opening at all) takes no add. An add that
// answers true does not make the archive more than twice as large and 64 KiB, nor leave the
// engine's temporary files behind. Answers how the promise was broken, in one line that begins with
// the kind of fault; empty when it held.
std::string FuzzUpdateBytes(const uint8_t* data, size_t size);

// Removes the folders the entries wrote in, before an abort: the program's normal end removes
// them, an abort does not.
void RemoveFuzzFolders();
