// The README viewer.
#pragma once

namespace installer {

// Pages the README of the chosen language in a framed box.
void ShowReadme();

}  // namespace installer
