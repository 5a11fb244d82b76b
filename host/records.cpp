/*
 * Defines the shared records, initialised before any dynamic initialiser runs.
 */
#include "records.h"

Settings settings;
RunState runState;
// Null pointers until resolved; calling one earlier is undefined.
GlEntryPoints gl;
