/* The exported functions of the vokrText library. "W" functions take zero-terminated UTF-16 text,
   "A" functions zero-terminated 8-bit text in the character table's code page. A malformed command
   in a text ends the calling process (message on stderr and in the log, exit code 1). */
#ifndef VOKR_TEXT_H
#define VOKR_TEXT_H

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdbool.h>
#include <stdint.h>
#include <uchar.h>
#endif

#if defined(VOKR_BUILDING_LIBRARY)
#define VOKR_EXPORT __attribute__((visibility("default")))
#else
#define VOKR_EXPORT
#endif

/* In place: the buffer must hold the rewritten text and its terminator. Give the length afterwards
   (bytes; units plus one for the W form), 0 for a null pointer. */
VOKR_EXPORT int32_t vokrParserA(char* text);
VOKR_EXPORT int32_t vokrParserW(char16_t* text);
/* True when src held commands and dst (size in bytes, or length for A) got the result, cut to fit
   and terminated. src and dst may be the same buffer. */
VOKR_EXPORT bool vokrParserExW(const char16_t* src, char16_t* dst, int32_t size);
VOKR_EXPORT bool vokrParserExA(const char* src, char* dst, int32_t length);
/* Parsed once per pointer value: the result is cached under the address, not the text. Give the
   argument itself when it holds no command. Results stay valid until the library is unloaded. */
VOKR_EXPORT const char16_t* vokrCacheShortcutW(const char16_t* text);
VOKR_EXPORT const char* vokrCacheShortcutA(const char* text);
/* The word's dictionary record (key 4 bytes, flags 2, pattern index 1, payload), or null. */
VOKR_EXPORT const void* vokrFindDictionaryEntryW(const char16_t* word);
VOKR_EXPORT const void* vokrFindDictionaryEntryA(const char* word);
/* Gender code 0 (M), 64 (F), 128 (U) or 192 (unknown) from the word's ending; flags bits 4-5 give
   the word kind. */
VOKR_EXPORT int32_t vokrDetectGenderW(const char16_t* word, int32_t flags);
VOKR_EXPORT int32_t vokrDetectGenderA(const char* word, int32_t flags);

#ifdef __cplusplus
}
#endif

#endif
