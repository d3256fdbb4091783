# SPDX-License-Identifier: Apache-2.0
# Installs the build twice, as docs/install.md describes it, and uses each
# tree as a daemon's build would:
#   - a custom prefix (cmake --install --prefix <dir>): the tools start with
#     no LD_LIBRARY_PATH (RUNPATH $ORIGIN/../<libdir>); pkg-config finds the
#     files in <prefix>/<libdir>/pkgconfig; a program linked with the
#     documented line (pkg-config flags and -Wl,-rpath,<prefix>/<libdir>)
#     runs as it is;
#   - /usr (DESTDIR=<dir> cmake --install --prefix /usr, as the packages are
#     made): the tools carry no RUNPATH.
# In both, a CMake consumer finds the packages with find_package and
# pkg-config and runs.
# Usage: cmake -DBUILD=<build dir> -DSOURCE=<consumer dir> -DWORK=<scratch>
#              -DLIBDIR=<CMAKE_INSTALL_LIBDIR> -DCC=<C compiler> -P check_install.cmake
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)
function(runpath_of file out)
  execute_process(COMMAND readelf -d ${file} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
  set(path "")
  if(dynamic MATCHES "\\((RUNPATH|RPATH)\\)[^[]*\\[([^]]*)\\]")
    set(path "${CMAKE_MATCH_2}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()
set(tools teskrova teskrova-load)
if(NOT EXISTS ${BUILD}/tools/teskrova)
  set(tools "")
endif()

# The consumer project, against the tree under <root> (the prefix as
# installed).
function(check_consumer name root)
  set(pc_dir ${root}/${LIBDIR}/pkgconfig)
  if(NOT EXISTS ${pc_dir}/teskrova.pc OR NOT EXISTS ${pc_dir}/teskrova_standin.pc)
    message(FATAL_ERROR "${name}: no teskrova.pc and teskrova_standin.pc in ${pc_dir}")
  endif()
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/${name}-build -DCMAKE_PREFIX_PATH=${root})
  run(${CMAKE_COMMAND} --build ${WORK}/${name}-build)
  foreach(prog consumer consumer_pc consumer_cpp)
    run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK}/${name}-build/${prog})
  endforeach()
endfunction()

# ---- a custom prefix -------------------------------------------------------
set(prefix ${WORK}/custom)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(tool IN LISTS tools)
  runpath_of(${prefix}/bin/${tool} path)
  if(NOT path STREQUAL "$ORIGIN/../${LIBDIR}")
    message(FATAL_ERROR "${prefix}/bin/${tool}: RUNPATH '${path}', expected '$ORIGIN/../${LIBDIR}'")
  endif()
  run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${prefix}/bin/${tool} --version)
endforeach()
check_consumer(custom ${prefix})
# The link line of docs/install.md.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(pkg-config --cflags --libs teskrova_standin)
separate_arguments(flags UNIX_COMMAND "${out}")
run(${CC} -o ${WORK}/portd ${SOURCE}/main.c ${flags} -Wl,-rpath,${prefix}/${LIBDIR})
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${WORK}/portd)

# ---- /usr, into a staging directory ----------------------------------------
set(ENV{DESTDIR} ${WORK}/destdir)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix /usr)
unset(ENV{DESTDIR})
foreach(tool IN LISTS tools)
  runpath_of(${WORK}/destdir/usr/bin/${tool} path)
  if(NOT path STREQUAL "")
    message(FATAL_ERROR "/usr/bin/${tool}: RUNPATH '${path}', expected none")
  endif()
endforeach()
check_consumer(usr ${WORK}/destdir/usr)
