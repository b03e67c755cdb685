// The start-up, the installation directory and the application environment
// are Windows-bound and not part of the native build; the readers consult
// four of their globals, which are defined here.
#include "config/appenv.h"
#include "config/installdir.h"
#include "startup/startup.h"

plist* qmx_list = nullptr;
char* app_path = nullptr;
char* toluma_dir = nullptr;
char* tolumad_dir = nullptr;
