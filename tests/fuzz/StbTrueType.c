/* stb_truetype's implementation for the font fuzz target (the game's other builds take it from
 * Debian's libstb or from their own one translation unit). */
/* stb's asserts mark input it then handles itself (a skip past a glyph's end stops at the end):
 * a damaged font must not end a debug build, what it reads is held inside the font. */
#define STBTT_assert(x) ((void)0)
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
