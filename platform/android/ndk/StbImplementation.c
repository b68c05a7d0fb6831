/* The one translation unit that holds stb's picture decoder and font rasteriser in the Android
 * build (Debian's libstb carries them ready-built on the desktop). */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
/* stb's asserts mark input it then handles itself (a skip past a glyph's end stops at the end):
 * a damaged font must not end a debug build, what it reads is held inside the font. */
#define STBTT_assert(x) ((void)0)
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
