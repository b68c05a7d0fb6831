/* stb_truetype's implementation for the font fuzz target (the game's other builds take it from
 * Debian's libstb or from their own one translation unit). */
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
