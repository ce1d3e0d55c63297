// The machine's startup configuration: the Windows 95 check and the menu.
#pragma once

namespace installer {

// Looks for the Windows 95 marker in C:\MSDOS.SYS; when it is there, says so
// and installs the game at once.
void DetectWindows95();

// RESTORE.BAT, the two explanation screens and the menu of startup options.
void ConfigureStartup();

}  // namespace installer
