// The start-up is Windows-bound and not part of the native build; the
// readers consult two of its globals, which are defined here.
#include "config/startup.h"

plist* qmx_list = nullptr;
char* app_path = nullptr;
