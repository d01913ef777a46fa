// How many columns the terminal on standard error has, kept up to date as it is resized.
#pragma once

namespace korvane {

// Makes SIGWINCH mark the width as changed; the CLI calls it once, before any bar is drawn.
void FollowTerminalWidth();

// The columns of the terminal on standard error, asked again (TIOCGWINSZ) after each resize;
// 0 when it does not say.
int TerminalColumns();

}  // namespace korvane
