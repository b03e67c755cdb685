// The reasons for a failed start-up, by failure location.
#include "collector/stopreason.h"

#include "base/console.h"

namespace {

// Turns the number a failed start-up step leaves behind into a sentence for the administrator. One
// constant table pairs each location with its text; stop_reason searches it and print_stop_reason
// prints what it finds, or a general line when it finds nothing. Nothing here changes state, so
// both can be called at any point and in any order. This macro has to stay a string literal,
// because the table joins it to the literals beside it, as in the text for location 61; a pointer
// constant could not be joined that way.
#define REGISTRY_VALUE "the registry value PATH of HKEY_LOCAL_MACHINE\\SOFTWARE\\Toluma\\Toluma\\5.0"

// Shared by several locations, so only the number printed after the text tells them apart: in
// find_install_dir, 60 is the work buffer, 90 the new TOLUMA_DIR assignment and 94 the final copy
// of the directory.
constexpr const char* kMemory = "There was not enough memory to start";
// In setup_appenv the number shows which variable name was being built from the prefix: 159
// APPLIC, 170 ARGV0, 186 DIR, 211 PATH, 248 IMAGE.
constexpr const char* kPrefix = "The program's setting prefix is too long";

struct reason {
  // Must be unique in the table, since the search stops at the first match and a second entry with
  // the same number would never be shown. The number is matched alone, without the step that set
  // it: 151 here means setup_appenv's memory failure, while the registry reader's own 151 is
  // replaced by 61 in find_install_dir before it returns.
  int location;
  const char* text;
};

// Every location the start-up and its steps can leave as the reason.
constexpr reason kReasons[] = {
    // The installation directory.
    {60, kMemory},
    {61, "No installation directory is set: TOLUMA_DIR is not set and " REGISTRY_VALUE
         " cannot be read from the 64-bit or the 32-bit registry view"},
    {88, "The installation directory in " REGISTRY_VALUE " is longer than 253 characters"},
    {90, kMemory},
    {92, "The installation directory in TOLUMA_DIR cannot be made a full path of at most 1024 "
         "characters"},
    {94, kMemory},
    {450, "The installation directory could not be found: set TOLUMA_DIR"},
    {452, "The installation directory named by TOLUMA_DIR (or, when that is not set, by "
          REGISTRY_VALUE ") does not exist or is not a directory"},
    // The daemon directory.
    {285, "The installation directory is 252 characters or longer, too long for its tolumad "
          "directory; set TOLUMAD_DIR to the daemon directory"},
    {297, kMemory},
    {301, kMemory},
    {451, "The daemon directory (the first word of \\etc\\default\\tolumad, or the installation's "
          "tolumad directory) is 252 characters or longer; set TOLUMAD_DIR"},
    {455, kPrefix},
    // The application environment.
    {130, "The user's language cannot be read: a LANG or CHARSET value of the user's entry in the "
          "user profile usrperm (in FSUDIR, else in the installation's toluma directory) is "
          "longer than 30 characters, or that directory is longer than 250 characters"},
    {151, kMemory},
    {159, kPrefix},
    {162, kMemory},
    {170, kPrefix},
    {178, kMemory},
    {186, kPrefix},
    {193, "The application directory, the installation directory followed by the application "
          "name (TOLINFO5APPLIC), would be 256 characters or longer; set TOLINFO5DIR"},
    {195, kMemory},
    {203, "GUIDIR is 259 characters or longer; at most 258 fit"},
    {211, kPrefix},
    {228, "A directory of the application search path, built from TOLINFO5DIR (or the "
          "installation directory), TOLINFO5APPLIC and GUIDIR, would be longer than 258 "
          "characters; set TOLINFO5PATH"},
    {231, kMemory},
    {242, "GUIDIR is 251 characters or longer; at most 250 fit in the image search path"},
    {248, kPrefix},
    {459, "The application environment could not be set up"},
    // The node settings and the search path.
    {327, "The application's configuration file, the daemon directory (TOLUMAD_DIR) followed by "
          "the application name (TOLINFO5APPLIC) and .cfg, would be longer than 259 characters"},
    {343, "A directory of the application search path in TOLINFO5PATH is longer than 258 "
          "characters"},
    {460, "The node settings could not be prepared"},
    // The trace log.
    {172, "The installation directory is too long for its log directory; at most 251 characters "
          "fit"},
    {177, "The installation directory is too long for its log directory; at most 251 characters "
          "fit"},
    {181, "The log directory of the installation cannot be created"},
    {185, "log in the installation directory is not a directory"},
    {316, "The trace file in the installation's log directory cannot be opened for writing: "
          "log must be a directory the user can write in"},
    {464, "The trace file log\\tolinfo5.lg1 cannot be opened: the installation directory must be "
          "at most 236 characters long and its log directory writable"},
    // The daemon configuration.
    {99, kPrefix},
    {103, "TOLINFO5CONF in tolumad.cfg is 260 characters or longer"},
    {113, "ADMINSERVER in tolumad.cfg is 256 characters or longer; at most 255 fit"},
    {129, "The daemon directory is too long to read admin.cfg in it"},
    {139, "The administration server in admin.cfg of the daemon directory is 255 characters or "
          "longer; at most 254 fit"},
    {150, "The daemon directory is too long to read portnum.cfg in it"},
    {468, "The daemon directory (TOLUMAD_DIR) is 248 characters or longer, too long for its "
          "tolumad.cfg"},
    {471, "The daemon configuration cannot be used: look at tolumad.cfg, admin.cfg and "
          "portnum.cfg in the daemon directory"},
    // The network.
    {480, "Windows Sockets cannot be started"},
    {358, "The system gives no local host name, or one of 255 characters or more"},
    {404, "QMX_HOSTNAME is 255 characters or longer; at most 254 fit"},
    {491, "The local host name cannot be found"},
    {497, "The packet trace file log\\tolinfo5.pkt that QMX_PKT_DEBUG asks for cannot be created"},
};

#undef REGISTRY_VALUE

}  // namespace

// The result points to constant text that lasts for the whole process, so the caller must not
// release or change it.
const char* stop_reason(int location) {
  // The entries are grouped by start-up step, not sorted by number, so the whole table is scanned
  // in turn; a new entry can go into whichever group suits it.
  for (const reason& r : kReasons)
    if (r.location == location) return r.text;
  return nullptr;
}

void print_stop_reason(int location) {
  // The text is passed as an argument and not as the format, so a percent sign in a reason would
  // print as it stands. Location 88 gives its sentence followed by "(location 88)"; 500, which has
  // no entry, takes the other branch and still shows its number.
  if (const char* text = stop_reason(location))
    con_printf("%s (location %d)\n", text, location);
  else
    con_printf("The start-up stopped for a reason without a description (location %d)\n",
                location);
}
