// The run sequence: start-up in a fixed order, the embedded image, then scan,
// parse, transform and print the one input file. The top of the engine: it
// brings in the option flags and messages for the tools that start it.
#pragma once
#include "../base/messages.h"
#include "../base/options.h"

// Start-up steps 1 to 19 of the run sequence: everything before the image.
void driver_startup();
// The whole run sequence; returns normally only on success.
void driver_run();
// Start-up as a tool does it, without a command line: for the image builder.
void driver_initializeForBuild();
// The entry: run-time initialisation, the run sequence, the exit status.
int zol_main(int argc, char **argv);
