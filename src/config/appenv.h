// The application environment: the names and paths a program of the product
// works with, and the user's language, set once by the start-up.
#pragma once

// Owned texts, set by setup_appenv and kept for the whole process; null
// until then.
extern char* app_home;   // NLHOME, else HOME, else "/"
extern char* app_name;   // <prefix>APPLIC, else the application name
extern char* app_argv0;  // <prefix>ARGV0, else the program name after its last backslash
extern char* app_dir;    // <prefix>DIR, else <installation>\<app_name>
// The application search path: a ';'-separated list of directories along
// which the preference files are found; null (the current directory) until
// set. <prefix>PATH, else <app_dir>\<app_name>ctx;<app_dir>;<installation>\gui
// (with GUIDIR as an entry of its own before <installation>\gui when set).
extern char* app_path;
extern char* app_image;  // <prefix>IMAGE, else the image search path
// The language the start-up selects: TOL_LANG, else LANG, else
// get_user_lang's text, when that is EN, FR or DE; otherwise EN. Set by
// setup_appenv.
extern const char* app_lang;
// The user's login name: LOGNAME, or "xxxxxxx" when it is not set. Taken
// once by get_login_name; null until then.
extern char* login_name;

// Sets the application texts for a program (prefix, application and program
// name as given to the start-up), switches the allocators' check mode on
// when MCHK is set, and chooses the user's language (app_lang). Traces
// nothing.
// -1, or 0 on failure with the location in log_errloc.
int setup_appenv(const char* prefix, const char* appname, const char* progname);

// The user's language code, with "." and the character set name when one is
// known (FR.ISO8859-1), from lang.default in the installation's lang
// directory and the user's entry in the profile usrperm (FSUDIR, else
// <installation>\toluma). Sets user_lang and user_charset. The text is in a
// buffer that the next call overwrites; null on failure.
char* get_user_lang();

// login_name, taken from the environment on the first call.
char* get_login_name();
