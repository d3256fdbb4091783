#include "demo.h"

void demo_notifications(void) {}
