/* The one translation unit that holds stb's picture decoder and font rasteriser in the Android
 * build (Debian's libstb carries them ready-built on the desktop). */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
