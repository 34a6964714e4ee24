/*
 * Copyright (c) 2026 Example Project authors.
 * Licensed under the Apache License, Version 2.0.
 */

#include "util/strings.h"

int main(void) { return greet("world"); }
