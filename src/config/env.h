// The environment wrappers shared by the whole library.
#pragma once

// getenv: the name matches without regard to case on Windows. The text
// belongs to the environment.
char* mygetenv(const char* name);

// putenv with a "NAME=value" text, which is handed over and never released.
// 0 on success; a null argument does nothing and gives 1.
int myputenv(char* assignment);
