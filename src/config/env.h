// The environment wrappers shared by the whole library.
#pragma once

// getenv: the name matches without regard to case on Windows. The text
// belongs to the environment.
char* mygetenv(const char* name);

// putenv with a "NAME=value" text, which is handed over and never released.
// 0 on success; a null argument does nothing and gives 1.
int myputenv(char* assignment);

// Puts name=value into the environment through a new xmalloc block, which the
// environment keeps. True on success; false, with the environment unchanged,
// when the block cannot be allocated.
bool myputenv_value(const char* name, const char* value);
