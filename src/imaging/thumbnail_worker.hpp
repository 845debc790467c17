#pragma once

namespace tessaline::imaging {

// The program run as `tessaline --thumbnail-worker`: a child process that makes thumbnails for
// its parent, so that a picture crafted to crash or hang a decoder takes down only this child.
//
// It reads one request per line on standard input, "<edge> <percent-encoded path>", and answers
// each on standard output with "ok <byte count>\n" and the JPEG's bytes, or with
// "fail <unreadable|too-large> <reason>\n". It runs at the lowest priority, with bounded memory,
// and ends when its input ends.
int runThumbnailWorker();

}  // namespace tessaline::imaging
