# Libraries come in layers, and the layer rule is checked when the build is
# configured (vorlent_check_layers), so breaking it fails the build:
#   core     a subsystem's core without wx (src/<sub>/), and the base libraries
#            common, service, settings, platform and lazy. A core library depends only
#            on the base libraries.
#   toolkit  the wx toolkit below the features: platform/ui, ui and the shell.
#   window   a subsystem's window library (src/<sub>/ui/): its feature class and
#            dialogs. It depends on core and toolkit libraries, never on another
#            window library.
#   app      start-up and the main window, the only library that sees every
#            feature.
# Sources are every .cpp of the calling folder (`*_windows.cpp` left out on
# Linux); src/ is the include root.
set(VORLENT_BASE_LIBRARIES vorlent_common vorlent_service vorlent_settings vorlent_platform
  vorlent_lazy)

function(_vorlent_add name layer)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*_windows\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    if(layer STREQUAL "core")
      vorlent_use_pch(${name} core)
    else()
      vorlent_use_pch(${name} wx)
    endif()
  else()
    # A folder that later work fills: headers only for now.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VORLENT_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY VORLENT_LAYER_${name} ${layer})
  set_property(GLOBAL PROPERTY VORLENT_DEPS_${name} ${ARG_DEPS})
  if(NOT layer STREQUAL "core" AND sources)
    vorlent_wx(${name})
  endif()
  if(NOT layer STREQUAL "core" AND NOT sources)
    target_include_directories(${name} SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  endif()
endfunction()

function(vorlent_library name)
  _vorlent_add(${name} core ${ARGN})
endfunction()
function(vorlent_toolkit_library name)
  _vorlent_add(${name} toolkit ${ARGN})
endfunction()
function(vorlent_window_library name)
  _vorlent_add(${name} window ${ARGN})
endfunction()
function(vorlent_app_library name)
  _vorlent_add(${name} app ${ARGN})
endfunction()

# vorlent_wx(target): the wx flags, kept in one place.
function(vorlent_wx target)
  include(${wxWidgets_USE_FILE})
  target_include_directories(${target} SYSTEM PUBLIC ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(${target} PUBLIC ${wxWidgets_DEFINITIONS})
  target_compile_options(${target} PUBLIC ${wxWidgets_CXX_FLAGS})
  target_link_libraries(${target} PUBLIC ${wxWidgets_LIBRARIES})
endfunction()

function(vorlent_check_layers)
  get_property(libs GLOBAL PROPERTY VORLENT_LIBRARIES)
  foreach(lib ${libs})
    get_property(layer GLOBAL PROPERTY VORLENT_LAYER_${lib})
    get_property(deps GLOBAL PROPERTY VORLENT_DEPS_${lib})
    foreach(dep ${deps})
      if(NOT dep MATCHES "^vorlent_")
        continue()
      endif()
      get_property(dep_layer GLOBAL PROPERTY VORLENT_LAYER_${dep})
      if(NOT dep_layer)
        message(FATAL_ERROR "${lib} depends on ${dep}, which is no library of the project")
      endif()
      set(bad "")
      if(layer STREQUAL "core")
        list(FIND VORLENT_BASE_LIBRARIES ${dep} base_index)
        if(base_index LESS 0)
          set(bad "a core library depends only on ${VORLENT_BASE_LIBRARIES}")
        endif()
      elseif(layer STREQUAL "toolkit" OR layer STREQUAL "window")
        if(dep_layer STREQUAL "window" OR dep_layer STREQUAL "app")
          set(bad "a ${layer} library depends on core and toolkit libraries only")
        endif()
      endif()
      if(bad)
        message(FATAL_ERROR "Layer rule broken: ${lib} (${layer}) depends on ${dep} (${dep_layer}): ${bad}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Precompiled headers: the standard library, the JSON library, and wx for the
# libraries that see it, each compiled once by a small donor target and
# reused by every library and test program of its kind. They mostly help a
# clean build (CI); with a compiler launcher (ccache) they stay off unless
# asked for, since ccache caches them only with extra sloppiness settings.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(_vorlent_pch_default OFF)
else()
  set(_vorlent_pch_default ON)
endif()
option(VORLENT_PCH "Use precompiled headers" ${_vorlent_pch_default})

set(VORLENT_PCH_STD <algorithm> <atomic> <chrono> <cstdint> <filesystem> <fstream> <functional>
    <map> <memory> <mutex> <optional> <string> <string_view> <thread> <vector>
    <nlohmann/json.hpp>)
set(VORLENT_PCH_WX <wx/wx.h> <wx/dataview.h>)
set(VORLENT_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# One donor per kind; a donor compiles one empty source with the same flags
# as its users, so that its header image is valid for them.
function(_vorlent_pch_donor name)
  cmake_parse_arguments(ARG "WX" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Donor of precompiled headers.\n")
  endif()
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json ${ARG_LIBS})
  if(ARG_WX)
    vorlent_wx(${name})
  endif()
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

if(VORLENT_PCH)
  _vorlent_pch_donor(vorlent_pch_core HEADERS ${VORLENT_PCH_STD})
  _vorlent_pch_donor(vorlent_pch_wx WX HEADERS ${VORLENT_PCH_STD} ${VORLENT_PCH_WX})
endif()

# vorlent_use_pch(target kind): kind is core, wx, test or test_wx.
function(vorlent_use_pch target kind)
  if(NOT VORLENT_PCH)
    return()
  endif()
  if(kind MATCHES "^test" AND NOT TARGET vorlent_pch_test)
    find_package(GTest REQUIRED)
    _vorlent_pch_donor(vorlent_pch_test HEADERS ${VORLENT_PCH_STD} ${VORLENT_PCH_TEST}
                       LIBS GTest::gtest GTest::gmock)
    _vorlent_pch_donor(vorlent_pch_test_wx WX
                       HEADERS ${VORLENT_PCH_STD} ${VORLENT_PCH_WX} ${VORLENT_PCH_TEST}
                       LIBS GTest::gtest GTest::gmock)
  endif()
  target_precompile_headers(${target} REUSE_FROM vorlent_pch_${kind})
endfunction()

# The client's transport core (src/service/internal/) is seen only by the
# service library, its own tests and the fuzz harnesses; everything else goes
# through BiliClient. Checked when the build is configured, like the layers.
function(vorlent_check_service_wall)
  file(GLOB_RECURSE files ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp
       ${CMAKE_SOURCE_DIR}/tests/*.h ${CMAKE_SOURCE_DIR}/tests/*.cpp
       ${CMAKE_SOURCE_DIR}/bench/*.h ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
    if(rel MATCHES "^(src|tests)/service/")
      continue()
    endif()
    file(STRINGS ${f} hits REGEX "#[ \t]*include[ \t]*[<\"]service/internal/")
    if(hits)
      message(FATAL_ERROR "${rel} includes service/internal/, the client's core: "
                          "outside the service library use BiliClient's methods")
    endif()
  endforeach()
endfunction()

# vorlent_web_engine_beside(target): a copy of the web engine module beside a
# program of the calling folder that makes web views (the module is opened
# from beside the executable only).
function(vorlent_web_engine_beside target)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/${VORLENT_WEB_ENGINE_FILE})
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  string(MAKE_C_IDENTIFIER "vorlent_web_engine_copy_${rel}" copy_target)
  if(NOT TARGET ${copy_target})
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vorlent_web_engine> ${copy}
      DEPENDS vorlent_web_engine VERBATIM)
    add_custom_target(${copy_target} DEPENDS ${copy})
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()
