#include "demo.h"

void demo_queries(void) {}
