#pragma once
// Password digests: the legacy MD5 form and the salted Argon2id form.
#include <QString>

namespace qakb {

// MD5 of the text's 7-bit ASCII bytes (every other character becomes '?'),
// as 32 lower-case hexadecimal digits.
QString MD5(const QString &text);

// True when the stored text has the legacy form (32 hexadecimal digits).
bool isLegacyDigest(const QString &stored);

// A new Argon2id string of the password's UTF-8 bytes (salted, self-describing).
QString hashPassword(const QString &password);

// Checks a password against a stored text of either form.
bool checkPassword(const QString &password, const QString &stored);

// An Argon2id string with the parameters hashPassword() uses, of a random
// text nobody knows: checking a password against it costs what a real check
// costs and never matches. A login for an unknown user checks against it, so
// that it takes as long as a wrong password for a known one.
QString unmatchableHash();

// A random password of the given length from an unambiguous alphabet.
QString generatePassword(int length = 12);

} // namespace qakb
