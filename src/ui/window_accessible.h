// What assistive technology is told of the program's top-level windows: each is a frame.
#pragma once

namespace korvane {

// Once, before a window is made. Without it Qt tells a plain top-level widget as a client
// area, which screen readers announce as a "filler".
void TellWindowsAsFrames();

}  // namespace korvane
