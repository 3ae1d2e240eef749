# SPDX-License-Identifier: Apache-2.0
# fipsctl's error-mode and reboot commands on a fresh simulated unit: each
# command ends (the simulator ends the error mode's wait, the reboot exits 0)
# and the unit records the effects in order. Run with -DFIPSCTL= -DWORK=.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(unit ${WORK}/unit)

function(fipsctl)
  execute_process(COMMAND ${FIPSCTL} --root ${unit} ${ARGN}
                  INPUT_FILE ${WORK}/key RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "fipsctl ${ARGN}: ${rc}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Each of `expected` in `text`, in this order.
function(expect_in_order what text)
  set(from 0)
  foreach(piece IN LISTS ARGN)
    string(SUBSTRING "${text}" ${from} -1 rest)
    string(FIND "${rest}" "${piece}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: \"${piece}\" missing or out of order in:\n${text}")
    endif()
    math(EXPR from "${from} + ${at} + 1")
  endforeach()
endfunction()

file(WRITE ${WORK}/key "y")
fipsctl(init)

fipsctl(error-mode -3 "init PRNG")
file(READ ${unit}/sim/effects.log effects)
expect_in_order(effects "${effects}" "interface port1 down" "interface port2 down" "interface port3 down"
                "interface port4 down" "shutdown")
string(FIND "${effects}" "interface lo" lo)
if(NOT lo EQUAL -1)
  message(FATAL_ERROR "the loopback was changed:\n${effects}")
endif()
file(READ ${unit}/sim/events.log events)
expect_in_order(events "${events}" "id=10000040 level=0 category=system Entering FIPS Error Mode[self-test]: init PRNG")
file(READ ${unit}/dev/console console)
expect_in_order(console "${console}" "Entering FIPS Error Mode due to failures: self-test:init PRNG"
                "You must power cycle the unit to recover.")
fipsctl(status)
expect_in_order(status "${out}" "Interfaces: port1 down port2 down port3 down port4 down")

file(WRITE ${unit}/sim/effects.log "")
fipsctl(reboot --confirm "Press any key to reboot: ")
file(READ ${unit}/sim/effects.log effects)
expect_in_order(reboot "${effects}" "reboot 0x89abcdef" "command /bin/smit umount" "iopl 3"
                "outb 0x2 port 0xcf9" "outb 0x6 port 0xcf9" "outb 0x2 port 0xcf9" "outb 0xe port 0xcf9"
                "reboot 0x1234567")
file(READ ${unit}/dev/console console)
expect_in_order(console "${console}" "Press any key to reboot: \n" "The system is going reboot NOW !!")
file(REMOVE_RECURSE ${WORK})
