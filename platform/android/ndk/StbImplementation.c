/* The one translation unit that holds stb's picture decoder in the Android build (Debian's libstb
 * carries it ready-built on the desktop). */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
