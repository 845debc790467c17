#pragma once

#include <string>

namespace tessaline {

// How the layers below the window tell the user of a failure: an entry at level error in the
// activity log. Standard output is not for this; nobody reads it while the window is up.
class FailureReport {
public:
    virtual ~FailureReport() = default;
    // A failure worth telling every time it happens (an upload that failed).
    virtual void reportError(std::string message) = 0;
    // A failure that comes back with every request while its cause lasts (a folder that cannot
    // be listed): told once for the same `cause`, not once per request.
    virtual void reportRepeatedError(std::string cause, std::string message) = 0;
};

}  // namespace tessaline
