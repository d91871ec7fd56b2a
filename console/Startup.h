// The console's start-up before its message loop (the localizer with its defaults, the
// application's title and the main window) and its end after the loop.
#pragma once

#include "console/main.h"

// Initialises the localizer (the language choice kept for this user, language files beside
// the program), initialises the application titled "QEL Korvella Maintenance Tools" and
// creates the main window as its main form. Exceptions pass to the caller.
void StartConsole();

// After the message loop: a job that still runs is cancelled and waited for, so that the
// program never ends in the middle of writing an archive.
void EndConsole();
