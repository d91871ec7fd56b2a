// The fuzz entry: any bytes are opened as an archive and listed through the engine.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the bytes as an archive file of the stand-in, lists its entries and closes it. An
// engine or stream error is the expected end for damaged input; anything else escapes.
void FuzzArchiveBytes(const uint8_t* data, size_t size);
