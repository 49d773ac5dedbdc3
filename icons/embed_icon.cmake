# Writes OUTPUT, a C++ file defining the default window icon's bytes from
# INPUT (32x32 raw RGBA, 4,096 bytes). Run by the build: cmake -P.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
if(NOT length EQUAL 8192)
  message(FATAL_ERROR "${INPUT} is not 4096 bytes of 32x32 RGBA")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from icons/32x32.rgba at build time.\n#include \"shell/window_icon.h\"\n\nnamespace quorvel::shell {\nconst unsigned char kWindowIconRgba[kWindowIconBytes] = {${bytes}};\n}\n")
