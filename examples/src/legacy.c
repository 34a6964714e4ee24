/*
 * Copyright (C) 1999 Old Owner.
 * All rights reserved. This file is under the Old Licence terms.
 */

int legacy(void) { return 42; }
