// Runs the built rfcard against the emulators it starts itself.
#include <gtest/gtest.h>
