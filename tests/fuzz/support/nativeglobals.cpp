// The installation directory and the application environment are
// Windows-bound and not part of the native build; the readers consult two of
// their globals, which are defined here.
#include "config/appenv.h"
#include "config/installdir.h"

char* app_path = nullptr;
char* toluma_dir = nullptr;
