#!/usr/bin/env bash
# check_layers_test.sh CHECK DESIGN: the layer check on small trees that hold the real layers
# table and one file with one include; each case says whether the check must pass.
set -uo pipefail
check=$1
design=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expected  file                                  includes                               why
cases=(
    "fail sim/far_end.cpp                    teletick/program/call.h                  the far end climbs to the program"
    "fail teletick/drivers/dos/uart.cpp        platform/host/lines/serial_line.h      system code reaches the host"
    "fail teletick/drivers/dos/uart.cpp        platform/pc/machine.h                  only the listed header of the PC"
    "fail platform/host/clock/clock.cpp      platform/host/lines/serial_line.h      a climb inside the host"
    "fail teletick/drivers/comm_driver.h       teletick/drivers/dos/uart.h              the interface climbs to a driver"
    "fail newfolder/piece.cpp                sim/far_end.h                          a folder in no row"
    "fail sim/telsim/telsim.cpp              platform/host/clock/clock.h            telsim reaches the host"
    "pass sim/telsim/telsim.cpp              base/clocks.h                          the time stands below both"
    "pass teletick/drivers/dos/uart.cpp        interfaces/dos.h                      a listed header"
    "pass platform/pc/chips/uart_chip.h      platform/host/lines/serial_line.h      a listed folder covers its rows"
    "pass teletick/port/serial_port.cpp        teletick/drivers/os2/os2comm.h           the port stands on the drivers"
    "pass tests/area/piece_test.cpp          teletick/program/call.h                  tests may include any"
    "pass sim/far_end.cpp                    sim/options.h                          its own row"
)
failures=0
n=0
for c in "${cases[@]}"; do
    read -r expected file include why <<<"$c"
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
echo "$n cases, $failures failed"
[ "$failures" = 0 ]
