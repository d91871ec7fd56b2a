// The archive probe's writing and extracting modes, through the facade as the console's
// backup and restore use it.
#pragma once

// archive-probe --extract DIR ARCHIVE: every entry into DIR.
// archive-probe --add DIR ARCHIVE [--volume BYTES]: the folder DIR into the archive ("*.*",
// split into volumes of BYTES when given). Both print the facade's failure text and answer 1
// when it answers false; 2 for a wrong command line.
int RunProbeMode(int argc, char** argv);
