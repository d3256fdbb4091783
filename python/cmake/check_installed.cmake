# SPDX-License-Identifier: Apache-2.0
# Installs the build into a scratch prefix and runs the installed-package
# tests with nothing but that prefix: the package from its install
# directory, the libraries by their SONAMEs (the stand-in named as the
# platform in TESKROVA_PLATFORM_LIBRARIES), the pytest plugin by its entry
# point.
# Usage: cmake -DBUILD=<build dir> -DTESTS=<test dir> -DWORK=<scratch> -DPYTHON=<python3>
#              -DPYTHON_DIR=<package directory, relative to the prefix> -P check_installed.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
file(GLOB_RECURSE libs ${WORK}/prefix/*/libteskrova.so.1)
list(GET libs 0 lib)
get_filename_component(libdir ${lib} DIRECTORY)
set(ENV{LD_LIBRARY_PATH} ${libdir})
set(ENV{PYTHONPATH} ${WORK}/prefix/${PYTHON_DIR})
set(ENV{TESKROVA_PLATFORM_LIBRARIES} libteskrova_standin.so.1)
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
set(ENV{TESKROVA_PREFIX} ${WORK}/prefix)
unset(ENV{TESKROVA_LIBRARY})
unset(ENV{TESKROVA_STANDIN_LIBRARY})
unset(ENV{PYTEST_DISABLE_PLUGIN_AUTOLOAD})
execute_process(COMMAND ${PYTHON} -m pytest -q -p no:cacheprovider ${TESTS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed-package tests failed (pytest exit status ${rc})")
endif()
