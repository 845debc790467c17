#pragma once

namespace tessaline::imaging {

// Thumbnails wait for transfers and the window, and a decoder gone wrong cannot eat the memory:
// the decoding child runs at the lowest priority and within limits, and on Windows reads and
// writes its pipes as bytes.
void limitThisProcess();

}  // namespace tessaline::imaging
