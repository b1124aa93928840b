#pragma once

namespace ombrel {

// Makes the application object, hands links to an already running copy when there is one,
// starts the delegate and runs the event loop. Returns the process exit code.
int runApplication(int argc, char** argv);

} // namespace ombrel
