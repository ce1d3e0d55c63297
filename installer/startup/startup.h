// The machine's startup configuration: the Windows 95 check, the HIMEM.SYS
// fetch, the menu of startup options, the boot disk and the rewriting of the
// startup files.
#pragma once

namespace installer {

// Looks for the Windows 95 marker in C:\MSDOS.SYS; when it is there, says so
// and installs the game at once.
void DetectWindows95();

// Finds the first HIMEM.SYS on drive C: (depth first, in directory order) and
// copies it into HimemDestDir; the current drive and directory are SourceDir
// again afterwards.
void FetchHimem();
// The walk below the current directory, and the copy of the file it opened.
void SearchHimem();
void CopyFoundHimem();

// Writes C:\QUORVANE.CFG\RESTORE.BAT, the undo batch file.
void WriteRestoreBat();
// RESTORE.BAT, the two explanation screens and the menu of startup options.
void ConfigureStartup();

// Option 1: a bootable floppy disk in A: with a minimal configuration.
bool MakeBootDisk();
// Option 2: C:\CONFIG.SYS and C:\AUTOEXEC.BAT backed up and changed.
bool PatchStartupFiles();
// Option 3: both backed up and replaced by minimal startup files.
bool WriteMinimalStartupFiles();

}  // namespace installer
