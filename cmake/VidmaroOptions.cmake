# One INTERFACE target carries the compiler settings every Vidmaro target links.
add_library(vidmaro_options INTERFACE)
target_compile_features(vidmaro_options INTERFACE cxx_std_20)
target_compile_options(vidmaro_options INTERFACE -Wall -Wextra)
# FFmpeg 5.1 deprecates fields we still have to read; those warnings stay warnings.
target_compile_options(vidmaro_options INTERFACE -Wno-error=deprecated-declarations)
if(VIDMARO_WERROR)
  target_compile_options(vidmaro_options INTERFACE -Werror)
endif()
if(VIDMARO_SANITIZE)
  target_compile_options(vidmaro_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vidmaro_options INTERFACE -fsanitize=address,undefined)
  # Option values end up in integer fields: a NaN or 1e300 converted to int is undefined, and
  # "undefined" does not include this check.
  include(CheckCXXCompilerFlag)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=float-cast-overflow)
  check_cxx_compiler_flag(-fsanitize=float-cast-overflow VIDMARO_HAVE_FLOAT_CAST_SANITIZER)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(VIDMARO_HAVE_FLOAT_CAST_SANITIZER)
    target_compile_options(vidmaro_options INTERFACE
      -fsanitize=float-cast-overflow -fno-sanitize-recover=float-cast-overflow)
    target_link_options(vidmaro_options INTERFACE -fsanitize=float-cast-overflow)
  endif()
endif()
if(VIDMARO_SANITIZE_THREAD)
  if(VIDMARO_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  target_compile_options(vidmaro_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vidmaro_options INTERFACE -fsanitize=thread)
endif()
target_compile_definitions(vidmaro_options INTERFACE
  VIDMARO_SUPPORT_MAIL="${VIDMARO_SUPPORT_MAIL}")
target_include_directories(vidmaro_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

# vidmaro_library(NAME folder LIBS ...): one static library from every source file of a folder.
# A folder with no sources yet gives an INTERFACE library, so the others can already link it.
function(vidmaro_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC vidmaro_options ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE vidmaro_options ${ARG_LIBS})
  endif()
endfunction()

# vidmaro_tests(LIBS ...): every tst_*.cpp of the folder becomes a QtTest executable run by CTest.
# Window tests run on the offscreen platform; fixtures go into the test's own build folder.
function(vidmaro_tests)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/helper_*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # One target builds a folder's tests, e.g. "engine_tests" for the sanitizer run.
  add_custom_target(${folder}_tests)
  foreach(test_source ${tests})
    get_filename_component(test_name ${test_source} NAME_WE)
    set(target ${folder}_${test_name})
    add_executable(${target} ${test_source} ${helpers})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${target} PRIVATE vidmaro_options Qt6::Test ${ARG_LIBS})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    add_dependencies(${folder}_tests ${target})
    add_test(NAME ${folder}.${test_name} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${folder}.${test_name} PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VIDMARO_TEST_DATA=${CMAKE_CURRENT_BINARY_DIR}/data")
  endforeach()
endfunction()
