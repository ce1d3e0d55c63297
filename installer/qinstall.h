// The installer's main flow.
#pragma once

namespace installer {

// Runs the installer once; ends through dos::Halt or by returning (exit 0).
void Run();

}  // namespace installer
