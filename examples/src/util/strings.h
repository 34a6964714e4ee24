/*
 * Declares the greeting call, whose nonzero result means printing failed.
 */
#ifndef UTIL_STRINGS_H
#define UTIL_STRINGS_H

int greet(const char *name);

#endif
