# On a machine with a library installed for two architectures, the release's dpkg
# queries must name the copy a file came from, with that copy's version alone.
# tests/dpkg holds a dpkg and a dpkg-query that answer as such a machine would.
# Usage: cmake -DDPKG_CMAKE=<packaging/lib/dpkg.cmake> -DFAKE_DPKG=<tests/dpkg> -P dpkg_two_architectures.cmake
set(ENV{PATH} "${FAKE_DPKG}:$ENV{PATH}")
include(${DPKG_CMAKE})

include(${CMAKE_CURRENT_LIST_DIR}/expect.cmake)

dpkg_package(package /usr/lib/x86_64-linux-gnu/liblzma.so.5)
expect("owner of the amd64 library" "${package}" "liblzma5:amd64")
dpkg_field(version ${package} "\${Version}")
expect("its version" "${version}" "5.4.1-0.2")

dpkg_packages_of(packages /usr/lib/x86_64-linux-gnu/liblzma.so.5 /usr/bin/xz /usr/lib/x86_64-linux-gnu/liblzma.so.5)
expect("record of the machine's own copy" "${packages}" "liblzma5 (= 5.4.1-0.2);xz-utils (= 5.4.1-0.2)")

dpkg_packages_of(packages /usr/lib/i386-linux-gnu/liblzma.so.5 /usr/bin/xz /no/such/file)
expect("record of the other architecture's copy" "${packages}" "liblzma5:i386 (= 5.4.1-0.1);xz-utils (= 5.4.1-0.2)")
