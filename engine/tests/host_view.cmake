# What a host gets: a target linking engine sees engine/include and links libengine alone, and the install
# holds libengine, libzal, the exported headers and the codec links, enough to build and run a host.
cmake_minimum_required(VERSION 3.25)
set(failures "")
macro(fail text)
    list(APPEND failures "${text}")
endmacro()

string(RANDOM LENGTH 8 suffix)
set(work /tmp/engine_host_view_${suffix})
file(MAKE_DIRECTORY ${work})

# In the build: the host target's include path, and what its program needs at run time.
list(REMOVE_ITEM HOST_INCLUDES "")
if(NOT HOST_INCLUDES STREQUAL "${SOURCE_DIR}/engine/include")
    fail("a target linking engine sees more than engine/include: ${HOST_INCLUDES}")
endif()
set(include_flags "")
foreach(dir IN LISTS HOST_INCLUDES)
    list(APPEND include_flags -I${dir})
endforeach()
set(internal_header platform/mwin_library.h)
if(NOT EXISTS ${SOURCE_DIR}/engine/${internal_header})
    fail("the probed internal header ${internal_header} is gone")
endif()
file(WRITE ${work}/internal.c "#include \"${internal_header}\"\n")
execute_process(COMMAND ${C_COMPILER} ${include_flags} -fsyntax-only ${work}/internal.c
                RESULT_VARIABLE status ERROR_VARIABLE compiler_errors)
if(status EQUAL 0)
    fail("an internal header is reachable from a target linking engine")
elseif(NOT compiler_errors MATCHES "mwin_library.h: No such file")
    fail("unexpected compiler error: ${compiler_errors}")
endif()
execute_process(COMMAND readelf -d ${HOST_PROGRAM} OUTPUT_VARIABLE dynamic)
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dynamic}")
if(NOT needed MATCHES "libengine.so" OR needed MATCHES "libzal|librtmp|libcurl|libyuv|webrtc|kissfft|lodepng")
    fail("the host program should need libengine and none of its dependencies: ${needed}")
endif()

# The install, and a host built and run against it only.
set(prefix ${work}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE install_errors)
if(NOT status EQUAL 0)
    fail("install failed: ${install_errors}")
endif()
file(GLOB exported RELATIVE ${SOURCE_DIR}/engine/include ${SOURCE_DIR}/engine/include/*)
file(GLOB installed RELATIVE ${prefix}/include/engine ${prefix}/include/engine/*)
file(GLOB include_entries RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT installed STREQUAL exported OR NOT include_entries STREQUAL "engine")
    fail("installed headers ${include_entries}: ${installed}; exported: ${exported}")
endif()
foreach(library libengine.so libzal.so ${CODEC_LINKS})
    if(NOT EXISTS ${prefix}/lib/${library})
        fail("the install lacks lib/${library}")
    endif()
endforeach()

execute_process(COMMAND ${C_COMPILER} ${SANITIZE_FLAGS} -Wall -Wextra -Werror -I${prefix}/include/engine
                        ${SOURCE_DIR}/engine/tests/host_program.c -L${prefix}/lib -lengine -Wl,-rpath,${prefix}/lib
                        -o ${work}/host
                RESULT_VARIABLE status ERROR_VARIABLE build_errors)
if(NOT status EQUAL 0)
    fail("a host does not build against the install: ${build_errors}")
else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=ZAL_WORK_PATH ${work}/host
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        fail("the installed host failed (${status}): ${output}${errors}")
    endif()
endif()

file(REMOVE_RECURSE ${work})
if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "host view:\n  ${text}")
endif()
