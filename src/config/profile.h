// The user profile usrperm: the LANG and CHARSET of a user's entry.
#pragma once

// Reads the entry of login in the profile at path (a missing or unreadable
// file holds no entry) and points user_lang and user_charset at its values:
// LANG unless it is EN, CHARSET unless it is empty. The values are kept in
// buffers that the next call overwrites. False when a value is longer than
// 30 characters.
bool read_user_profile(const char* path, const char* login);
