// The installer's main flow and its start-up stage.
#pragma once

namespace installer {

// The title line: the program's name and version, eight blanks and a notice
// of year and maker, 75 characters in all.
extern const char kTitle[];

// The exit code of a run that noted unfinished work (NoteUnfinished).
inline constexpr int kExitUnfinished = 4;

// Runs the installer's stages once each and ends the program: with exit
// code 4 when some work was noted as unfinished, and every such note on its
// way out, however the program ends.
void Run();

// The end of every run: LightGray on Black, the current drive and directory
// changed to TargetDir (without its final "\") when it is known, the screen
// cleared.
void EndRun();

// Records SourceDir, paints the start screen, makes "C:\QUORVANE.CFG" (or
// ends the program with exit code 1), writes the language marker and copies
// the language files there.
void StartUp();

}  // namespace installer
