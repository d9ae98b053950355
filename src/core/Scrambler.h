#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// The database restore script ships beside the program in scrambled form, named with the CRC-16/ARC of
// its plain text between parentheses: "Restore (0xB017).sql.enc". Scrambling XORs each byte with a
// keystream made of the decimal digits of a hash of the key text; the same call scrambles and
// unscrambles. This hides the script from casual reading; it is not encryption.
//
// The key is not built into the program: it is the value of Database/RestoreScriptKey in the global
// settings file "PelmGlobal.xml" (stored scrambled, as every secret there), or, when that holds none,
// the same key of "PelmDefaults.xml" that the install lays beside the executable. The project's script
// tool scrambles a script with the same setting.

// FNV-1 over the bytes, each byte widened as a signed 8-bit value before it is XOR-ed in.
uint32_t FNVHash(const uint8_t* data, uint32_t count);

// Writes length bytes of output: input XOR the keystream. A null key counts as the empty text. Input and
// output may be the same buffer.
void ScrambleBuffer(const char* key, const uint8_t* input, uint8_t* output, uint32_t length);

// Where the script key is kept.
inline constexpr const char* ScriptKeySection = "Database";
inline constexpr const char* ScriptKeyName = "RestoreScriptKey";
// The script key of the settings files in a folder; empty when none is set.
QString ScriptKeyFromSettings(const QString& folder);

// The unscrambled script, or the empty text when the file cannot be opened, no key is set, or the
// checksum in its name does not match. Unscrambles with the key of the program folder's settings.
QString ReadScrambledScriptFile(const QString& path);
QString ReadScrambledScriptFile(const QString& path, const QString& key);

// The number between the first "(" and the first ")" of a file name (decimal, or hexadecimal after
// "0x", "x" or "$"); 0 when there is none or it is not a number.
int ScriptChecksumFromName(const QString& fileName);

// An error while reading a script that could be opened is shown to the user as "Exception " and the
// error's message. The shell routes it to a message box; without a handler it goes to the log.
void SetScriptReadErrorHandler(std::function<void(const QString&)> handler);
