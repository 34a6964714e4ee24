#include <stdio.h>

#include "strings.h"

/* Prints a greeting. */
int greet(const char *name) { return printf("hello, %s\n", name) < 0; }
