#pragma once

namespace tessaline {

// The Windows program with the window is built as a window program, so Windows opens no console
// when it is double-clicked. Started from a console it prints there all the same: standard output
// and error that were not redirected go to the console of the process that started it.
void attachParentConsole();

// True when standard output is a console that understands colour escapes (switched on here when
// the console can do it).
bool consoleTakesColours();

}  // namespace tessaline
