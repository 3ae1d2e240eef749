# SPDX-License-Identifier: Apache-2.0
# Run at install time: installs fipsctl(8) with its FILES section naming where this
# install put the completion and the signing key, whatever --prefix it was given.
if(IS_ABSOLUTE "${FIPS_DATA_DIR}")
  set(data_dir "${FIPS_DATA_DIR}")
else()
  set(data_dir "${CMAKE_INSTALL_PREFIX}/${FIPS_DATA_DIR}")
endif()
# roff prints a plain "-" as a hyphen; paths want the minus sign.
string(REPLACE "-" "\\-" data_dir "${data_dir}")
file(READ "${FIPS_MAN_SOURCE}" page)
string(REPLACE "/usr/share/bash\\-completion/" "${data_dir}/bash\\-completion/" page "${page}")
string(REPLACE "/usr/share/libfips\\-sim/" "${data_dir}/libfips\\-sim/" page "${page}")
get_filename_component(name "${FIPS_MAN_SOURCE}" NAME)
file(WRITE "${FIPS_MAN_WORK}/${name}" "${page}")
file(INSTALL "${FIPS_MAN_WORK}/${name}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${FIPS_MAN_DIR}/man8")
