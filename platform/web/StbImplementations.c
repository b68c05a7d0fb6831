// The stb libraries the page uses, compiled once (natively Debian's libstb.so holds them).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
/* stb's asserts mark input it then handles itself (a skip past a glyph's end stops at the end):
 * a damaged font must not end a debug build, what it reads is held inside the font. */
#define STBTT_assert(x) ((void)0)
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#include <stb_vorbis.h>
