// The installation of the game to a hard-disk directory.
#pragma once

namespace installer {

// Installs the game from SourceDir into a directory the user accepts (or the
// default without a question when Forced), and records it in
// "C:\QUORVANE.CFG\QUORVANE.SET". When the game is already installed, shows
// the README instead (and ends the program under Windows 95).
void InstallGame(bool Forced);

}  // namespace installer
