// The user profile usrperm: the LANG and CHARSET of a user's entry.
#pragma once

// The user's language code ("EN" until set) and character set name (empty
// until set). Set by the application environment, by the user profile and by
// the language selection.
extern const char* user_lang;
extern const char* user_charset;

// Reads the entry of login in the profile at path (a missing or unreadable
// file holds no entry) and points user_lang and user_charset at its values:
// LANG unless it is EN, CHARSET unless it is empty. The values are kept in
// buffers that the next call overwrites. False when a value is longer than
// 30 characters.
bool read_user_profile(const char* path, const char* login);
