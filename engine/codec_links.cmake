# The codec libraries are loaded at run time from the engine's folder under the names the loader asks for;
# link those names to the installed libraries.
find_path(X264_INCLUDE_DIR x264.h REQUIRED)
file(STRINGS ${X264_INCLUDE_DIR}/x264.h x264_build_line REGEX "^#define X264_BUILD [0-9]+")
string(REGEX REPLACE "^#define X264_BUILD ([0-9]+).*" "\\1" X264_BUILD "${x264_build_line}")

find_library(OPENH264_LIBRARY openh264 REQUIRED)
find_library(X264_LIBRARY x264 REQUIRED)
find_library(FDK_AAC_LIBRARY fdk-aac REQUIRED)

file(MAKE_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(ENGINE_CODEC_LINKS "")
foreach(pair "OPENH264_LIBRARY;libopenh264.so" "X264_LIBRARY;libx264.so.${X264_BUILD}" "FDK_AAC_LIBRARY;libfdk-aac.so")
    list(GET pair 0 variable)
    list(GET pair 1 name)
    file(REAL_PATH ${${variable}} target)
    file(CREATE_LINK ${target} ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${name} SYMBOLIC)
    list(APPEND ENGINE_CODEC_LINKS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${name})
endforeach()

# The build number names the x264 library file and its open entry point.
target_compile_definitions(engine_objects PRIVATE ENGINE_X264_BUILD="${X264_BUILD}")
