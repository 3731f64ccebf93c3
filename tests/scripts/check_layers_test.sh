#!/usr/bin/env bash
# check_layers_test.sh CHECK DESIGN: the layer check on small trees that hold the real layers
# table and one file with one include; each case says whether the check must pass.
set -uo pipefail
check=$1
design=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expected  file                                  includes                               why
# "pending": a climb the table still allows on purpose, to become "fail" once its exception goes
# (telsim reading the host's clock).
cases=(
    "fail sim/far_end.cpp                    teletick/program/call.h                  the far end climbs to the program"
    "fail teletick/drivers/dos/uart.cpp        platform/host/lines/serial_line.h      system code reaches the host"
    "fail teletick/drivers/dos/uart.cpp        platform/pc/machine.h                  only the listed header of the PC"
    "fail platform/host/clock/clock.cpp      platform/host/lines/serial_line.h      a climb inside the host"
    "fail teletick/drivers/comm_driver.h       teletick/drivers/dos/uart.h              the interface climbs to a driver"
    "fail newfolder/piece.cpp                sim/far_end.h                          a folder in no row"
    "fail teletick/program/dos.cpp           platform/pc/services.h                 a program reaches its stand-in past the interfaces"
    "fail teletick/program/main.cpp          platform/host/settings/host_settings.h a program reaches the host"
    "fail teletick/support/timer_os2.cpp     platform/os2/threads.h                 support reaches its stand-in"
    "fail teletick/program/call.cpp          teletick/drivers/comm_driver.h         the program sees only the drivers' port numbers"
    "fail interfaces/dos.h                   platform/pc/machine.h                  an interface includes its stand-in"
    "fail interfaces/os2.h                   teletick/support/types.h               an interface includes a program"
    "fail interfaces/dos.h                   base/file_open.h                       an interface includes the base"
    "fail base/file_open.cpp                 sim/options.h                          the base climbs to the far end"
    "fail base/file_open.cpp                 platform/host/clock/clock.h            the base climbs to the host"
    "fail sim/far_end.cpp                    platform/host/lines/serial_line.h      the far end climbs to the host"
    "fail sim/telsim/telsim.cpp              platform/host/lines/sim_line.h         telsim climbs to the host"
    "fail platform/pc/machine.cpp            teletick/drivers/dos/uart.h            a stand-in includes a program"
    "fail platform/os2/entry/main.cpp        teletick/program/call.h                a runtime's entry includes the program"
    "fail platform/pc/entry/main.cpp         teletick/program/settings.h            a runtime's entry includes the program"
    "fail sim/telsim/telsim.cpp              platform/host/clock/clock.h            telsim reaches the host"
    "pass sim/telsim/telsim.cpp              base/clocks.h                          the time stands below both"
    "pass teletick/drivers/dos/uart.cpp        interfaces/dos.h                      a listed header"
    "pass teletick/program/os2.cpp           interfaces/os2.h                       a program includes its system's interface"
    "pass teletick/program/settings.cpp      teletick/drivers/port_numbers.h        the one header of the drivers the program sees"
    "pass platform/pc/firmware/dos_services.cpp interfaces/dos.h                    a stand-in implements an interface"
    "pass platform/pc/chips/uart_chip.h      platform/host/lines/serial_line.h      a listed folder covers its rows"
    "pass platform/host/lines/sim_line.cpp   sim/far_end.h                          the host stands on the far end"
    "pass sim/script.cpp                     base/file_open.h                       the far end stands on the base"
    "pass teletick/port/serial_port.cpp        teletick/drivers/os2/os2comm.h           the port stands on the drivers"
    "pass tests/area/piece_test.cpp          teletick/program/call.h                  tests may include any"
    "pass sim/far_end.cpp                    sim/options.h                          its own row"
)
failures=0
n=0
pending=0
for c in "${cases[@]}"; do
    read -r expected file include why <<<"$c"
    if [ "$expected" = pending ]; then
        pending=$((pending + 1))
        echo "pending: $file including $include ($why)"
        continue
    fi
    n=$((n + 1))
    tree=$work/$n
    mkdir -p "$tree/docs" "$tree/$(dirname "$file")" "$tree/$(dirname "$include")"
    cp "$design" "$tree/docs/DESIGN.md"
    : >"$tree/$include"
    printf '#include "%s"\n' "$include" >"$tree/$file"
    if python3 "$check" "$tree" 2>"$tree/stderr"; then got=pass; else got=fail; fi
    if [ "$got" != "$expected" ]; then
        echo "FAILED: $file including $include should $expected ($why); the check said:"
        cat "$tree/stderr"
        failures=$((failures + 1))
    elif [ "$got" = fail ] && ! grep -q "$file" "$tree/stderr"; then
        echo "FAILED: $file including $include: the report does not name the file"
        cat "$tree/stderr"
        failures=$((failures + 1))
    fi
done
echo "$n cases, $failures failed, $pending pending"
[ "$failures" = 0 ]
