/* Stand-in for the card maker's signature library: signed files are
 * containers of named sections whose contents are sealed with a 32-bit key.
 * No such library exists on our machines; this one implements the two
 * calls the monitor makes over a container format of our own.
 *
 * Container format (all integers little-endian):
 *
 *   offset 0   8 bytes   magic "ORVSIG1\n"
 *   offset 8   u32       number of sections
 *   then per section:
 *              u16       name length n (1..255)
 *              n bytes   name (no NUL)
 *              u64       content length m
 *              u32       check word: FNV-1a (32 bit) of the plain content
 *              m bytes   content XOR the key stream
 *
 * The key stream is a xorshift32 sequence seeded with the key (a key of 0
 * seeds with 0x9E3779B9 instead); each step gives four bytes, low byte
 * first. A wrong key yields a content whose check word does not match.
 *
 * Usable from C and C++. */
#ifndef ORVSIG_ORVSIG_H
#define ORVSIG_ORVSIG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Size in bytes of the unpacked content of section in the signed file at
 * path; -1 when the file cannot be read, is not a well-formed container or
 * has no such section. */
long long orvsig_off_memsize(const char* section, const char* path);

/* Unpacks the content of section into buffer, which must hold
 * orvsig_off_memsize(section, path) bytes, asked for on the same thread; 0,
 * or -1 when the file cannot be read, is malformed, lacks the section, the
 * key does not open it, no size was asked for, or the section's size is no
 * longer the one given (the file was sealed anew in between). On -1 buffer
 * is left as it was: nothing is ever written past the size given. */
int orvsig_off2mem(unsigned int key, const char* section, const char* path, char* buffer);

#ifdef __cplusplus
}
#endif

#endif
