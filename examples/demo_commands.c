#include "demo.h"

void demo_commands(void) {}
